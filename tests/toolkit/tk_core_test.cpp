/*
 * Exercises the toolkit's base layer through its C-style calls: property objects, locks,
 * semaphores, threads, the idle queue, files, the log and small text helpers. Threads report
 * through atomics or through fields read after a join, and the waits on their progress are
 * bounded, so a broken build fails instead of hanging in most places. The idle tests share one
 * manual dispatcher, which a test that removes it must install again. The log's level, console
 * switch and sink are shared too, and the log fixture puts them back. The file tests use relative
 * names and count on running in the bin/ folder of a scratch tree, so "../x" lands in that tree's
 * root.
 */
#include "toolkit/tk_core.h"
#include "tw_test.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- objects

struct ObjectTest : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so each starts with an empty object and one
  // reference, which the destructor gives up. A test that takes more references must release them
  // itself.
  tk_object_t* obj = object_default_create();
  ~ObjectTest() override { tk_object_unref(obj); }
};

// The default comes back unchanged in the type asked for. The plain text getter takes no default
// here and answers null, which is how a caller tells an absent text from an empty one.
TEST_F(ObjectTest, AbsentKeysGiveTheDefaults) {
  EXPECT_EQ(tk_object_get_prop_uint8(obj, "x", 7), 7);
  EXPECT_EQ(tk_object_get_prop_uint32(obj, "x", 70000u), 70000u);
  EXPECT_EQ(tk_object_get_prop_int(obj, "x", -5), -5);
  EXPECT_TRUE(tk_object_get_prop_bool(obj, "x", true));
  EXPECT_EQ(tk_object_get_prop_str(obj, "x"), nullptr);
  EXPECT_EQ(tk_object_get_prop_string(obj, "x", "dflt"), "dflt");
  EXPECT_EQ(tk_object_get_prop_pointer(obj, "x"), nullptr);
  EXPECT_FALSE(tk_object_has_prop(obj, "x"));
  // A null object reads like an empty one.
  EXPECT_EQ(tk_object_get_prop_uint8(nullptr, "x", 9), 9);
  EXPECT_EQ(tk_object_get_prop_int(obj, nullptr, 3), 3);
}

TEST_F(ObjectTest, NumericGetsConvertLikeCCasts) {
  ASSERT_EQ(tk_object_set_prop_uint32(obj, "u32", 300), RET_OK);
  ASSERT_EQ(tk_object_set_prop_uint32(obj, "max", UINT32_MAX), RET_OK);
  ASSERT_EQ(tk_object_set_prop_int(obj, "neg", -2), RET_OK);
  ASSERT_EQ(tk_object_set_prop_uint8(obj, "u8", 200), RET_OK);
  ASSERT_EQ(tk_object_set_prop_bool(obj, "b", true), RET_OK);
  ASSERT_EQ(tk_object_set_prop_uint8(obj, "zero", 0), RET_OK);

  // 300 is 256 + 44, so the low byte gives 44. The value wraps and is not held at 255.
  EXPECT_EQ(tk_object_get_prop_uint8(obj, "u32", 0), static_cast<uint8_t>(300));
  EXPECT_EQ(tk_object_get_prop_int(obj, "u32", 0), 300);
  // UINT32_MAX has all 32 bits set, which reads as -1 when signed; the opposite way, -2 becomes
  // 4294967294.
  EXPECT_EQ(tk_object_get_prop_int(obj, "max", 0), -1);
  EXPECT_EQ(tk_object_get_prop_uint32(obj, "neg", 0), static_cast<uint32_t>(-2));
  // -2 wraps to 256 - 2 = 254.
  EXPECT_EQ(tk_object_get_prop_uint8(obj, "neg", 0), 254);
  EXPECT_EQ(tk_object_get_prop_uint32(obj, "u8", 0), 200u);
  EXPECT_EQ(tk_object_get_prop_uint8(obj, "b", 0), 1);
  // Any number but zero is true, negative ones too. A stored zero is a real value and wins over
  // the default true below.
  EXPECT_TRUE(tk_object_get_prop_bool(obj, "u32", false));
  EXPECT_TRUE(tk_object_get_prop_bool(obj, "neg", false));
  EXPECT_FALSE(tk_object_get_prop_bool(obj, "zero", true));
  // Setting a key again replaces its kind and value, not its place.
  ASSERT_EQ(tk_object_set_prop_str(obj, "u32", "text"), RET_OK);
  EXPECT_STREQ(tk_object_get_prop_str(obj, "u32"), "text");
  // Six keys were set above. Setting "u32" again as a text must not add a seventh.
  EXPECT_EQ(tk_object_get_prop_count(obj), 6u);
}

TEST_F(ObjectTest, TextsAndPointers) {
  int target = 0;
  ASSERT_EQ(tk_object_set_prop_str(obj, "s", "串口号有误"), RET_OK);
  ASSERT_EQ(tk_object_set_prop_pointer(obj, "p", &target), RET_OK);
  ASSERT_EQ(tk_object_set_prop_uint32(obj, "n", 42), RET_OK);
  EXPECT_STREQ(tk_object_get_prop_str(obj, "s"), "串口号有误");
  EXPECT_EQ(tk_object_get_prop_string(obj, "s"), "串口号有误");
  EXPECT_EQ(tk_object_get_prop_pointer(obj, "p"), &target);
  // Texts and pointers do not convert into each other: asking for the wrong one of the two gives
  // null. A number does have a text form, its decimal digits.
  EXPECT_EQ(tk_object_get_prop_pointer(obj, "s"), nullptr);
  EXPECT_EQ(tk_object_get_prop_str(obj, "p"), nullptr);
  EXPECT_STREQ(tk_object_get_prop_str(obj, "n"), "42");
  EXPECT_EQ(tk_object_get_prop_uint32(obj, "p", 5), 5u);  // a pointer has no number
  // Texts are parsed when read as a number or a truth value, and only one that parses hides the
  // default.
  tk_object_set_prop_str(obj, "t123", "123");
  tk_object_set_prop_str(obj, "ttrue", "true");
  tk_object_set_prop_str(obj, "tword", "abc");
  EXPECT_EQ(tk_object_get_prop_uint32(obj, "t123", 0), 123u);
  EXPECT_TRUE(tk_object_get_prop_bool(obj, "ttrue", false));
  EXPECT_EQ(tk_object_get_prop_int(obj, "tword", -7), -7);  // no number in it: the default
  tk_object_set_prop_bool(obj, "b", false);
  EXPECT_STREQ(tk_object_get_prop_str(obj, "b"), "false");

  // The text pointer survives other keys coming and going (short texts
  // included, which a moved string would not keep in place).
  const char* s = tk_object_get_prop_str(obj, "s");
  // 200 new keys make the storage grow while s is held. The text is five characters of three UTF-8
  // bytes, 15 in all, which libstdc++ keeps inside the string object itself; moving that object
  // would leave s pointing at the old place.
  for (int i = 0; i < 200; ++i) tk_object_set_prop_str(obj, tk_format("k%d", i).c_str(), "v");
  ASSERT_EQ(tk_object_remove_prop(obj, "p"), RET_OK);
  EXPECT_STREQ(s, "串口号有误");
  // Removing twice is told apart from success, so a caller can see whether the key was there.
  EXPECT_EQ(tk_object_remove_prop(obj, "p"), RET_NOT_FOUND);
  EXPECT_FALSE(tk_object_has_prop(obj, "p"));
}

TEST_F(ObjectTest, SetsFailOnNullObjectNameOrText) {
  EXPECT_NE(tk_object_set_prop_uint8(nullptr, "a", 1), RET_OK);
  EXPECT_NE(tk_object_set_prop_uint32(nullptr, "a", 1), RET_OK);
  EXPECT_NE(tk_object_set_prop_int(nullptr, "a", 1), RET_OK);
  EXPECT_NE(tk_object_set_prop_bool(nullptr, "a", true), RET_OK);
  EXPECT_NE(tk_object_set_prop_str(nullptr, "a", "x"), RET_OK);
  EXPECT_NE(tk_object_set_prop_pointer(nullptr, "a", nullptr), RET_OK);
  EXPECT_NE(tk_object_set_prop_uint8(obj, nullptr, 1), RET_OK);
  EXPECT_NE(tk_object_set_prop_str(obj, nullptr, "x"), RET_OK);
  EXPECT_NE(tk_object_set_prop_str(obj, "a", nullptr), RET_OK);
  // A refused set must leave nothing behind, not even an empty entry under the name.
  EXPECT_EQ(tk_object_get_prop_count(obj), 0u);
  EXPECT_NE(tk_object_unref(nullptr), RET_OK);
}

TEST_F(ObjectTest, ReferenceCountKeepsItAlive) {
  tk_object_set_prop_uint8(obj, "a", 3);
  // The count goes to two, back to one here, and to zero in the fixture's destructor.
  ASSERT_EQ(tk_object_ref(obj), obj);
  ASSERT_EQ(tk_object_unref(obj), RET_OK);  // back to one: still usable (ASan checks)
  EXPECT_EQ(tk_object_get_prop_uint8(obj, "a", 0), 3);
}

TEST_F(ObjectTest, ConcurrentSetsAndGetsAreSafe) {
  constexpr int kThreads = 8, kKeys = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kKeys; ++i) {
        std::string key = tk_format("t%d_%d", t, i);
        tk_object_set_prop_uint32(obj, key.c_str(), static_cast<uint32_t>(i));
        // All threads write this one key, so sets of the same entry collide with each other and
        // with the reads below, while the keys named after the thread make the table grow at the
        // same time.
        tk_object_set_prop_str(obj, "shared", key.c_str());
        (void)tk_object_get_prop_string(obj, "shared");
        (void)tk_object_get_prop_count(obj);
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads with 200 keys each, plus "shared" counted once: 1601. A lost insert or a doubled key
  // changes the sum.
  EXPECT_EQ(tk_object_get_prop_count(obj), static_cast<uint32_t>(kThreads * kKeys + 1));
  EXPECT_EQ(tk_object_get_prop_uint32(obj, "t7_199", 0), 199u);
}

// ---------------------------------------------------------------- locks

TEST(MutexTest, ReentrantForItsHolderExclusiveForOthers) {
  tk_mutex_t* m = tk_mutex_create();
  ASSERT_EQ(tk_mutex_lock(m), RET_OK);
  ASSERT_EQ(tk_mutex_lock(m), RET_OK);  // same thread: no deadlock
  // A successful try also counts as a hold, so the lock is now held three times and needs three
  // unlocks.
  ASSERT_EQ(tk_mutex_try_lock(m), RET_OK);
  // The question has to come from a second thread, as the holder itself would succeed. That thread
  // releases what it got before it ends, or the mutex would stay locked by a thread that is gone.
  auto other_try = [m] {
    ret_t r = RET_FAIL;
    std::thread th([&] {
      r = tk_mutex_try_lock(m);
      if (r == RET_OK) tk_mutex_unlock(m);
    });
    th.join();
    return r;
  };
  EXPECT_EQ(other_try(), RET_BUSY);
  // Two of the three holds are undone, which must not yet let another thread in.
  tk_mutex_unlock(m);
  tk_mutex_unlock(m);
  EXPECT_EQ(other_try(), RET_BUSY);  // still held once
  tk_mutex_unlock(m);
  EXPECT_EQ(other_try(), RET_OK);
  EXPECT_EQ(tk_mutex_destroy(m), RET_OK);
}

TEST(SemaphoreTest, CountsAndTimesOut) {
  tk_semaphore_t* s = tk_semaphore_create(2, "s");
  // A timeout of 0 does not wait: it takes a count if there is one. The two counts from the create
  // go here, and the third call finds none.
  EXPECT_EQ(tk_semaphore_wait(s, 0), RET_OK);
  EXPECT_EQ(tk_semaphore_wait(s, 0), RET_OK);
  EXPECT_EQ(tk_semaphore_wait(s, 0), RET_TIMEOUT);
  // Only the lower bound is checked; on a busy machine the wait may well end later than 30 ms.
  uint64_t t0 = time_now_ms();
  EXPECT_EQ(tk_semaphore_wait(s, 30), RET_TIMEOUT);
  EXPECT_GE(time_now_ms() - t0, 30u);  // never returns early
  tk_semaphore_post(s);
  EXPECT_EQ(tk_semaphore_wait(s, 30), RET_OK);
  tk_semaphore_destroy(s);
}

TEST(SemaphoreTest, PostFromAnotherThreadWakesAnEndlessWait) {
  tk_semaphore_t* s = tk_semaphore_create(0, "s");
  std::thread poster([s] {
    // The pause gives the other thread time to be waiting before the post. If it is late the test
    // still passes, because the post is kept as a count.
    sleep_ms(20);
    tk_semaphore_post(s);
  });
  // UINT32_MAX waits without a limit. The poster is joined before the semaphore is destroyed,
  // since it may still be inside the post when this returns.
  EXPECT_EQ(tk_semaphore_wait(s, UINT32_MAX), RET_OK);
  poster.join();
  tk_semaphore_destroy(s);
}

// ---------------------------------------------------------------- threads

struct stack_probe_t {
  // Set last by the thread. The plain fields beside it need no lock, because the test reads them
  // only after the join.
  std::atomic<bool> done{false};
  size_t stack_size = 0;
  // The name as the kernel reports it, which may be cut; self_name is the toolkit's own, in full.
  char name[32] = {0};
  std::string self_name;
  uint32_t sum = 0;
};

void* stack_entry(void* arg) {
  auto* probe = static_cast<stack_probe_t*>(arg);
  // 64 KiB of locals, touched, on a thread that asked for 4096 bytes.
  volatile unsigned char buf[64 * 1024];
  // The buffer is volatile, so these writes cannot be optimised away and each page of it is really
  // used. On a stack of the 4096 bytes asked for, this would crash.
  for (size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<unsigned char>(i);
  uint32_t sum = 0;
  for (size_t i = 0; i < sizeof buf; i += 4096) sum += buf[i];
  probe->sum = sum;
  pthread_attr_t attr;
  // This asks for the attributes of the running thread, so the size is the one it really got, not
  // the one requested. If the call fails, stack_size stays 0 and the test's lower bound fails.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &probe->stack_size);
    pthread_attr_destroy(&attr);
  }
  pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
  probe->self_name = tk_thread_self_name();
  probe->done = true;
  return nullptr;
}

TEST(ThreadTest, SmallStackRequestIsRaisedAndTheNameIsSeen) {
  stack_probe_t probe;
  // Creating only prepares the thread. Name, priority and stack size are set before the start, so
  // the entry sees them from its first line.
  tk_thread_t* t = tk_thread_create(stack_entry, &probe);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(tk_thread_set_name(t, "thread_qrn260f_read"), RET_OK);
  EXPECT_EQ(tk_thread_set_priority(t, 4), RET_OK);
  EXPECT_EQ(tk_thread_set_stack_size(t, 4096), RET_OK);
  ASSERT_EQ(tk_thread_start(t), RET_OK);
  // The entry may already have returned by now, so the refusal must not depend on it still
  // running: a started thread cannot be started again before it is joined.
  EXPECT_EQ(tk_thread_start(t), RET_BUSY);
  ASSERT_EQ(tk_thread_join(t), RET_OK);
  EXPECT_TRUE(probe.done);
  EXPECT_FALSE(tk_thread_is_running(t));
  // The 4096 bytes were accepted above without an error, yet the thread got at least the minimum.
  EXPECT_GE(probe.stack_size, TK_THREAD_MIN_STACK);
  EXPECT_EQ(probe.self_name, "thread_qrn260f_read");
  EXPECT_STREQ(probe.name, "thread_qrn260f_");  // the kernel keeps 15 characters
  EXPECT_STREQ(tk_thread_get_name(t), "thread_qrn260f_read");
  EXPECT_STREQ(tk_thread_self_name(), "");  // the test's own thread has none
  EXPECT_EQ(tk_thread_destroy(t), RET_OK);
}

// Holds a thread at a known point: stage 1 says it has entered, go lets it on, and stage 2 says it
// is done. The gate lives on the test's stack, so a test must see stage 2, by join or by polling,
// before it returns.
struct gate_t {
  tk_semaphore_t* go = tk_semaphore_create(0, "go");
  std::atomic<int> stage{0};
};

void* gated_entry(void* arg) {
  auto* g = static_cast<gate_t*>(arg);
  g->stage = 1;
  // The limit keeps the thread from blocking for good when a test fails before it posts.
  tk_semaphore_wait(g->go, 5000);
  sleep_ms(5);  // still running after the handle is gone
  g->stage = 2;
  return nullptr;
}

TEST(ThreadTest, JoinWaitsForTheEntry) {
  gate_t g;
  tk_thread_t* t = tk_thread_create(gated_entry, &g);
  ASSERT_EQ(tk_thread_start(t), RET_OK);
  ASSERT_TRUE(tw_test::wait_until([&] { return g.stage == 1; }, 5000));
  EXPECT_TRUE(tk_thread_is_running(t));
  tk_semaphore_post(g.go);
  ASSERT_EQ(tk_thread_join(t), RET_OK);
  // Read without polling. The entry sleeps 5 ms after it is let go, so a join that returned early
  // would most likely find stage 1 here.
  EXPECT_EQ(g.stage, 2);
  EXPECT_EQ(tk_thread_join(t), RET_OK);  // a second join has nothing to wait for
  tk_thread_destroy(t);
  tk_semaphore_destroy(g.go);
}

TEST(ThreadTest, DestroyReleasesWithoutWaiting) {
  gate_t g;
  tk_thread_t* t = tk_thread_create(gated_entry, &g);
  tk_thread_set_name(t, "connect_entry");
  ASSERT_EQ(tk_thread_start(t), RET_OK);
  ASSERT_TRUE(tw_test::wait_until([&] { return g.stage == 1; }, 5000));
  ASSERT_EQ(tk_thread_destroy(t), RET_OK);  // returns while the thread is blocked
  // The thread still sits at the gate, which shows that destroy did not wait for it. From here on
  // there is no handle to join, so the end can only be seen through the stage.
  EXPECT_EQ(g.stage, 1);
  tk_semaphore_post(g.go);
  // Its last touch of the gate is the stage it sets.
  EXPECT_TRUE(tw_test::wait_until([&] { return g.stage == 2; }, 5000));
  // Reached after stage 2, when the thread's wait has long returned, so nothing uses the semaphore
  // any more.
  tk_semaphore_destroy(g.go);
}

TEST(ThreadTest, BadCallsFail) {
  EXPECT_EQ(tk_thread_create(nullptr, nullptr), nullptr);
  EXPECT_NE(tk_thread_start(nullptr), RET_OK);
  EXPECT_NE(tk_thread_join(nullptr), RET_OK);
  EXPECT_NE(tk_thread_destroy(nullptr), RET_OK);
  EXPECT_FALSE(tk_thread_is_running(nullptr));
  // A thread never started is released cleanly.
  tk_thread_t* t = tk_thread_create(stack_entry, nullptr);
  // With nothing started there is nothing to wait for, and that counts as success. The entry does
  // not run, so its null argument is never touched.
  EXPECT_EQ(tk_thread_join(t), RET_OK);
  EXPECT_EQ(tk_thread_destroy(t), RET_OK);
}

// ---------------------------------------------------------------- idle queue

struct idle_rec_t {
  // Shared by all records of one test. The queue gets pointers to the records, so they must stay
  // alive and in place until the pump has run.
  std::vector<int>* order;
  int value;
  std::vector<idle_rec_t>* more;  // queued from inside the call
};

ret_t record_call(void* ctx) {
  auto* r = static_cast<idle_rec_t*>(ctx);
  // The record notes its own value before it queues others, so the order seen is the order in
  // which calls begin.
  r->order->push_back(r->value);
  if (r->more != nullptr)
    for (auto& m : *r->more) idle_queue(record_call, &m);
  return RET_OK;
}

TEST(IdleTest, ManualPumpRunsInOrderIncludingWhatCallsQueue) {
  std::vector<int> order;
  std::vector<idle_rec_t> nested{{&order, 10, nullptr}, {&order, 11, nullptr}};
  idle_rec_t a{&order, 1, &nested}, b{&order, 2, nullptr};
  ASSERT_EQ(idle_queue(record_call, &a), RET_OK);
  ASSERT_EQ(idle_queue(record_call, &b), RET_OK);
  EXPECT_TRUE(order.empty());  // nothing runs until pumped
  // One pump goes on until the queue is empty, calls queued meanwhile included: a and b, then the
  // two that a adds, makes 4. Those join at the end, behind b, hence 1, 2, 10, 11.
  EXPECT_EQ(idle_manual_pump(), 4u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 10, 11}));
  EXPECT_EQ(idle_manual_pump(), 0u);
  EXPECT_EQ(idle_queue(nullptr, nullptr), RET_BAD_PARAMS);
}

TEST(IdleTest, WithoutDispatcherQueueFails) {
  // With no dispatcher the call is refused, and the caller keeps its context: since it will not
  // run, nobody else would release it.
  idle_set_dispatcher(nullptr);
  int dummy = 0;
  EXPECT_EQ(idle_queue([](void*) { return RET_OK; }, &dummy), RET_FAIL);
  // Puts the manual dispatcher back for the tests that follow, and lets the pump show that it
  // starts out empty.
  idle_manual_install();
  EXPECT_EQ(idle_manual_pump(), 0u) << "the refused call was kept";
}

struct worker_call_t {
  int thread;
  int seq;
  std::vector<std::vector<int>>* seen;  // touched only on the pumping thread
};

// Runs on the thread that pumps, not on the worker that queued it. That is why the shared lists
// need no lock.
ret_t worker_call(void* ctx) {
  auto* c = static_cast<worker_call_t*>(ctx);
  (*c->seen)[c->thread].push_back(c->seq);
  return RET_OK;
}

TEST(IdleTest, EightWorkersEveryCallOnceInPerThreadOrder) {
  constexpr int kThreads = 8, kCalls = 500;
  std::vector<std::vector<int>> seen(kThreads);
  // All records are made before the first worker starts. The workers queue pointers to them, and a
  // list still growing would move its elements.
  std::vector<std::vector<worker_call_t>> calls(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kCalls; ++i) calls[t].push_back({t, i, &seen});
  std::atomic<int> finished{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on to change it while the
    // worker runs.
    workers.emplace_back([&, t] {
      for (auto& c : calls[t])
        if (idle_queue(worker_call, &c) != RET_OK) ++failures;
      ++finished;
    });
  }
  // Pump while the workers still queue.
  uint32_t ran = 0;
  // Ten seconds bound the loop in case a worker never finishes queueing.
  uint64_t deadline = time_now_ms() + 10000;
  while (finished < kThreads && time_now_ms() < deadline) ran += idle_manual_pump();
  for (auto& w : workers) w.join();
  // Picks up calls queued after the loop's last pump. After the joins nobody queues any more, so
  // this one pump gets the rest.
  ran += idle_manual_pump();
  EXPECT_EQ(failures, 0);
  // 8 workers with 500 calls each: 4000. A lost call lowers the count and one run twice raises it.
  EXPECT_EQ(ran, static_cast<uint32_t>(kThreads * kCalls));
  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i) expected[i] = i;
  // Order is checked within one thread only; how the threads interleave is left open.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
}

// ---------------------------------------------------------------- files

void put(const char* path, const char* mode, const std::string& text) {
  // Each call opens, writes and closes, so the text has left any buffer before the test reads the
  // file by other means. The fatal check ends this helper only, not the test that called it.
  fs_file_t* f = fs_open_file(os_fs(), path, mode);
  ASSERT_NE(f, nullptr) << path;
  EXPECT_EQ(fs_file_write(f, text.data(), static_cast<uint32_t>(text.size())), static_cast<int32_t>(text.size()));
  EXPECT_EQ(fs_file_close(f), RET_OK);
}

TEST(FsTest, AppendAndTruncateModes) {
  // "a+" makes the file when it is missing and otherwise keeps what it holds, while "w+" below
  // starts from empty.
  put("f.txt", "a+", "one\n");
  put("f.txt", "a+", "two\n");
  EXPECT_EQ(tw_test::read_file("f.txt"), "one\ntwo\n");
  put("f.txt", "w+", "new\n");
  EXPECT_EQ(tw_test::read_file("f.txt"), "new\n");
  EXPECT_TRUE(fs_file_exist(os_fs(), "f.txt"));
  EXPECT_FALSE(fs_dir_exist(os_fs(), "f.txt"));
  EXPECT_EQ(fs_remove_file(os_fs(), "f.txt"), RET_OK);
  EXPECT_FALSE(fs_file_exist(os_fs(), "f.txt"));
  EXPECT_EQ(fs_open_file(os_fs(), "missing.txt", "rb"), nullptr);
  // "w+" makes a file but not the folder above it.
  EXPECT_EQ(fs_open_file(os_fs(), "nodir/x.txt", "w+"), nullptr);
}

// Each line of the file as read into a buffer of `size`, to the end (-1).
TEST(FsTest, ReadLineStripsLineEndsAndCutsLongLinesKeepingTheNext) {
  // The length excludes the line end, "\r\n" as well as "\n", so an empty line gives 0 and only
  // the end of the file gives -1. With a buffer of 5, "abcdefghij" gives four characters and the
  // terminator; the rest, "efghij", is dropped and the next read starts at "xy".
  const struct {
    const char* text;
    size_t size;
    std::vector<std::pair<int, std::string>> lines;
  } cases[] = {
      {"/dev/ttyUSB0\r\n\nsecond\nlast without end", 64,
       {{12, "/dev/ttyUSB0"}, {0, ""}, {6, "second"}, {16, "last without end"}}},
      {"abcdefghij\nxy\n", 5, {{4, "abcd"}, {2, "xy"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // "wb+" empties the file, so the text of the case before does not show through.
    put("l.txt", "wb+", c.text);
    fs_file_t* f = fs_open_file(os_fs(), "l.txt", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<char> buf(c.size);
    for (const auto& [length, line] : c.lines) {
      EXPECT_EQ(fs_file_read_line(f, buf.data(), uint32_t(buf.size())), length);
      EXPECT_STREQ(buf.data(), line.c_str());
    }
    EXPECT_EQ(fs_file_read_line(f, buf.data(), uint32_t(buf.size())), -1);
    fs_file_close(f);
  }
}

TEST(FsTest, CreateDirMakesIntermediateFolders) {
  const std::string abs = tw_test::tree_root() + "/x/y/";
  // Deepest first, because rmdir removes only empty folders. On a first run the folders are
  // missing and the calls simply fail.
  for (const char* d : {"../made/a/b", "../made/a", "../made", "../x/y", "../x"}) rmdir(d);  // --gtest_repeat
  unlink("../plain");
  EXPECT_FALSE(fs_dir_exist(os_fs(), "../made"));
  EXPECT_EQ(fs_create_dir(os_fs(), "../made/a/b"), RET_OK);
  EXPECT_TRUE(fs_dir_exist(os_fs(), "../made"));
  EXPECT_TRUE(fs_dir_exist(os_fs(), "../made/a/b"));
  EXPECT_EQ(fs_create_dir(os_fs(), "../made/a/b"), RET_OK);  // already there
  // An absolute path with a separator at its end works too, and the last, empty part is no error.
  EXPECT_EQ(fs_create_dir(os_fs(), abs.c_str()), RET_OK);
  EXPECT_TRUE(fs_dir_exist(os_fs(), abs.c_str()));
  put("../plain", "w+", "");
  EXPECT_NE(fs_create_dir(os_fs(), "../plain/sub"), RET_OK);  // a file is in the way
  EXPECT_NE(fs_create_dir(os_fs(), ""), RET_OK);
}

// ---------------------------------------------------------------- log

struct LogTest : ::testing::Test {
  // Clears what earlier tests logged, since the checks compare the whole captured text.
  void SetUp() override { tw_test::log_clear(); }
  void TearDown() override {
    log_set_log_level(LOG_LEVEL_DEBUG);
    log_set_console(false);
    log_set_sink(tw_test::log_capture_sink);
  }
};

TEST_F(LogTest, LevelsFilterAllButPrintf) {
  // Debug is the lowest level, 0, so at the start nothing is held back.
  EXPECT_EQ(log_get_log_level(), 0);  // all are emitted from start
  log_debug("d%d\n", 1);
  log_info("i%d\n", 2);
  log_warn("w%s\n", "3");
  log_error("e\n");
  log_printf("p\n");
  EXPECT_EQ(tw_test::log_text(), "d1\ni2\nw3\ne\np\n");
  tw_test::log_clear();
  log_set_log_level(LOG_LEVEL_WARN);
  log_debug("d\n");
  log_info("i\n");
  log_warn("w\n");
  log_error("e\n");
  log_printf("p\n");
  // The plain print has no level to compare, so it passes while debug and info are dropped.
  EXPECT_EQ(tw_test::log_text(), "w\ne\np\n");
}

TEST_F(LogTest, ArgumentCheckLine) {
  // The macro returns from the function around it, so it needs one that returns a value; a test
  // body returns nothing.
  auto check = [](void* win) -> int {
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    return RET_OK;
  };
  EXPECT_EQ(check(nullptr), RET_BAD_PARAMS);
  // The condition is logged as it is spelled in the source, with NULL not expanded.
  EXPECT_TRUE(tw_test::log_contains("condition(win != NULL) failed!\n"));
}

// A sink is a plain function without a context argument, so the list it fills has to be reached
// through a global.
std::vector<std::pair<int, std::string>>* g_lines;
void list_sink(int level, const char* text) { g_lines->emplace_back(level, text); }

TEST_F(LogTest, SinkReplacementAndDefaultConsole) {
  std::vector<std::pair<int, std::string>> lines;
  g_lines = &lines;
  // Setting a sink hands back the one before it, so a caller can restore it later.
  EXPECT_EQ(log_set_sink(list_sink), tw_test::log_capture_sink);
  // Longer than a typical fixed line buffer. The text must reach the sink whole and in one call.
  std::string big(2000, 'x');
  log_warn("%s\n", big.c_str());
  log_printf("p\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(static_cast<int>(LOG_LEVEL_WARN), big + "\n"));
  EXPECT_EQ(lines[1].first, LOG_LEVEL_PRINT);
  EXPECT_EQ(log_set_sink(nullptr), list_sink);

  // Default sink: standard output only with the console on.
  testing::internal::CaptureStdout();
  // The console is off at this point, so the default sink writes nothing.
  log_printf("hidden\n");
  log_set_console(true);
  EXPECT_TRUE(log_get_console());
  log_info("shown %d\n", 1);
  log_printf("printed\n");
  log_set_console(false);
  log_info("hidden again\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 1\nprinted\n");
  // The capture sink was cleared in SetUp and replaced before the first line, so it must have
  // heard nothing.
  EXPECT_TRUE(tw_test::log_text().empty());
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) log_info("line %d %d end\n", t, i);
    });
  for (auto& th : threads) th.join();
  std::string text = tw_test::log_text();
  for (int t = 0; t < kThreads; ++t)
    for (int i : {0, kLines / 2, kLines - 1})
      EXPECT_NE(text.find(tk_format("line %d %d end\n", t, i)), std::string::npos);
  // 8 threads with 300 lines each: 2400 line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads * kLines);
}

// ---------------------------------------------------------------- helpers

TEST(HelpersTest, NumberAndTruthTexts) {
  // The number skips leading spaces and stops at the first character that does not fit: " 17abc"
  // gives 17. 99999999999 is held at INT32_MAX instead of wrapping. Truth is not simply a number
  // other than zero: "true" and "0.5" both have the number 0 and still count as true.
  struct {
    const char* s;
    int32_t i;
    bool b;
  } cases[] = {
      {nullptr, 0, false}, {"", 0, false},     {"0", 0, false},       {"false", 0, false},
      {"1", 1, true},      {"true", 0, true},  {"42", 42, true},      {" 17abc", 17, true},
      {"-3", -3, true},    {"abc", 0, false},  {"99999999999", INT32_MAX, true},
      {"0.5", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s ? c.s : "(null)");
    EXPECT_EQ(tk_atoi(c.s), c.i);
    EXPECT_EQ(tk_atob(c.s), c.b);
  }
  EXPECT_EQ(tk_format("%s-%03d", "COM", 7), "COM-007");
  std::string big(1000, 'y');
  // A long result comes back whole, not cut to a fixed buffer.
  EXPECT_EQ(tk_format("%s", big.c_str()), big);
  EXPECT_EQ(tk_format("%s", ""), "");
}

TEST(HelpersTest, DateTimeIsLocalNow) {
  date_time_t dt{};
  // The clock may pass midnight, or the hour, between the calls. Taking the time on both sides
  // lets each field match either one.
  time_t before = time(nullptr);
  ASSERT_EQ(date_time_init(&dt), RET_OK);
  time_t after = time(nullptr);
  struct tm tb, ta;
  localtime_r(&before, &tb);
  localtime_r(&after, &ta);
  // struct tm counts years from 1900 and months from 0, while date_time_t holds the calendar
  // numbers.
  EXPECT_TRUE(dt.year == tb.tm_year + 1900 || dt.year == ta.tm_year + 1900);
  EXPECT_TRUE(dt.month == tb.tm_mon + 1 || dt.month == ta.tm_mon + 1);
  EXPECT_TRUE(dt.day == tb.tm_mday || dt.day == ta.tm_mday);
  EXPECT_TRUE(dt.hour == tb.tm_hour || dt.hour == ta.tm_hour);
  EXPECT_GE(dt.ms, 0);
  EXPECT_LT(dt.ms, 1000);
  EXPECT_EQ(date_time_init(nullptr), RET_BAD_PARAMS);
}

// ---------------------------------------------------------------- support

TEST(TestSupportTest, FreshTreeWithResourcesBeside) {
  std::string root = tw_test::tree_root();
  // The process id in the name lets a later run sweep the tree if this one dies.
  ASSERT_EQ(root.rfind(tk_format("/tmp/tw-test-%d-", static_cast<int>(getpid())), 0), 0u) << root;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), root + "/bin");
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the folder behind it.
  ASSERT_EQ(lstat("../res", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat("../tools", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // This one does follow the link, so it also shows that the target exists.
  EXPECT_TRUE(fs_dir_exist(os_fs(), "../res"));
}

TEST(TestSupportTest, WaitUntilIsBounded) {
  std::atomic<bool> flag{false};
  std::thread th([&] {
    sleep_ms(10);
    flag = true;
  });
  EXPECT_TRUE(tw_test::wait_until([&] { return flag.load(); }, 5000));
  // The thread writes to a local of this test, so it has to be finished before the test returns.
  th.join();
  uint64_t t0 = time_now_ms();
  EXPECT_FALSE(tw_test::wait_until([] { return false; }, 20));
  // A condition that never holds is given the full 20 ms before the answer is false.
  EXPECT_GE(time_now_ms() - t0, 20u);
}

}  // namespace
