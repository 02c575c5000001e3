// The family table: descriptions, live-state views onto the records and
// holders, and the inputs a worker takes when it starts.
#include "device/family.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/exchange_workers.h"
#include "device/page_framework.h"
#include "device/report.h"
#include "serial/com_channel.h"

namespace {

// What each description holds (names of threads, widgets and texts) is
// checked where it shows: the workers the buttons start, the pages, the logs.
TEST(FamilyTable, DescribesEachFamilyOnce) {
  const std::set<family_t> want = {FAMILY_QRN260F, FAMILY_QRN120E, FAMILY_QRN151E};
  std::set<family_t> seen;
  ASSERT_EQ(family_count(), 3);
  for (int i = 0; i < family_count(); i++) {
    const family_desc_t* d = family_desc(family_at(i));
    ASSERT_NE(d, nullptr) << i;
    EXPECT_EQ(d->family, family_at(i));
    seen.insert(d->family);
  }
  EXPECT_EQ(seen, want);
  EXPECT_EQ(family_desc(FAMILY_NONE), nullptr);
  EXPECT_EQ(family_desc(static_cast<family_t>(17)), nullptr);
  EXPECT_EQ(family_at(3), FAMILY_NONE);

  EXPECT_EQ(family_set_workers(FAMILY_NONE, nullptr, nullptr, nullptr), RET_BAD_PARAMS);
  EXPECT_EQ(family_set_page(FAMILY_QRN151E, PAGE_TAB_COUNT, nullptr, nullptr), RET_BAD_PARAMS);
}

void* fake_entry(void*) { return nullptr; }

TEST(FamilyState, ViewsOntoTheRecordsAndHolders) {
  // Another test of this process may have made the record and registered
  // workers: both are put back at the end.
  dev_info_t* const kept = family_record(FAMILY_QRN120E);
  const family_desc_t* desc = family_desc(FAMILY_QRN120E);
  const worker_entry_t kept_entries[FAMILY_OP_COUNT] = {desc->entries[0], desc->entries[1], desc->entries[2]};
  family_record(FAMILY_QRN120E) = nullptr;

  // No record yet: nothing to point at, nothing to lock.
  family_state_t before = family_state(FAMILY_QRN120E);
  EXPECT_FALSE(before.exists());
  EXPECT_EQ(before.record, &family_record(FAMILY_QRN120E));
  EXPECT_EQ(before.port, nullptr);
  EXPECT_EQ(before.threads[FAMILY_OP_READ], nullptr);

  // Entries registered before the record is made reach its slots, and a
  // record that exists gets later ones too.
  family_set_workers(FAMILY_QRN120E, fake_entry, nullptr, nullptr);
  family_record(FAMILY_QRN120E) = dev_open("QRN120E");
  EXPECT_EQ(family_record(FAMILY_QRN120E)->connect_worker, &fake_entry);
  family_set_workers(FAMILY_QRN120E, nullptr, nullptr, fake_entry);
  EXPECT_EQ(family_record(FAMILY_QRN120E)->connect_worker, nullptr);
  EXPECT_EQ(family_record(FAMILY_QRN120E)->read_worker, &fake_entry);

  dev_info_t* dev = family_record(FAMILY_QRN120E);
  family_state_t s = family_state(FAMILY_QRN120E);
  EXPECT_TRUE(s.exists());
  EXPECT_EQ(s.dev, dev);
  EXPECT_EQ(s.lock, dev->lock);
  EXPECT_EQ(s.props, dev->props);
  EXPECT_EQ(s.refresh, &dev->refresh);
  EXPECT_EQ(s.port, &dev->com_handle);
  EXPECT_EQ(s.port_open, &dev->port_open);
  EXPECT_EQ(s.threads[FAMILY_OP_CONNECT], &dev->connect_thread);
  EXPECT_EQ(s.threads[FAMILY_OP_WRITE], &dev->write_thread);
  EXPECT_EQ(s.threads[FAMILY_OP_READ], &dev->read_thread);

  ASSERT_EQ(qrn151e_holders_init(), RET_OK);
  family_state_t q = family_state(FAMILY_QRN151E);
  EXPECT_EQ(q.dev, nullptr);
  EXPECT_EQ(q.record, &family_record(FAMILY_QRN151E));
  EXPECT_EQ(q.lock, family_holders(FAMILY_QRN151E).lock);
  EXPECT_EQ(q.props, family_holders(FAMILY_QRN151E).props);
  EXPECT_EQ(q.port, &family_holders(FAMILY_QRN151E).com_handle);
  EXPECT_EQ(q.port_open, &family_holders(FAMILY_QRN151E).port_open);
  EXPECT_EQ(q.threads[FAMILY_OP_WRITE], &family_holders(FAMILY_QRN151E).write_thread);

  EXPECT_EQ(family_state(FAMILY_NONE).record, nullptr);
  EXPECT_EQ(dev_family(dev), FAMILY_QRN120E);
  dev_info_t empty{};
  EXPECT_EQ(dev_family(&empty), FAMILY_QRN151E);
  EXPECT_EQ(dev_family(nullptr), FAMILY_NONE);

  dev_release(dev);
  family_record(FAMILY_QRN120E) = kept;
  family_set_workers(FAMILY_QRN120E, kept_entries[0], kept_entries[1], kept_entries[2]);
}

// ---------------------------------------------------------------- page context

TEST(PageContext, OneTableServesEveryChannel) {
  const page_row_t rows[] = {
      {.widget = "combo_box_ex_bps_qrn260f_canfd{n}",
       .key = "canfd{n}_speed_zc_qrn260f",
       .range_message = "canfd{n}_bps_zc_value is error\n",
       .store_message = "set canfd{n}_speed_zc_qrn260f failed!\n"},
      {.widget = "fixed_name"},
  };
  uint8_t bound1 = 0, bound2 = 0;
  const page_ctx_t one = {"1", 0}, two = {"2", 1};
  const page_t p1 = {"page_qrn260f_canfd_{n}_init", nullptr, rows, 2, &bound1, &one};
  const page_t p2 = {"page_qrn260f_canfd_{n}_init", nullptr, rows, 2, &bound2, &two};

  const page_row_t* r1 = page_rows(&p1);
  const page_row_t* r2 = page_rows(&p2);
  EXPECT_STREQ(page_name(&p1), "page_qrn260f_canfd_1_init");
  EXPECT_STREQ(page_name(&p2), "page_qrn260f_canfd_2_init");
  EXPECT_STREQ(r1[0].widget, "combo_box_ex_bps_qrn260f_canfd1");
  EXPECT_STREQ(r2[0].widget, "combo_box_ex_bps_qrn260f_canfd2");
  EXPECT_STREQ(r2[0].key, "canfd2_speed_zc_qrn260f");
  EXPECT_STREQ(r2[0].range_message, "canfd2_bps_zc_value is error\n");
  EXPECT_STREQ(r2[0].store_message, "set canfd2_speed_zc_qrn260f failed!\n");
  EXPECT_STREQ(r1[1].widget, "fixed_name");
  EXPECT_EQ(r1[1].key, nullptr);
  // Made once: handlers keep these pointers for the run.
  EXPECT_EQ(page_rows(&p1), r1);

  const page_t plain = {"page_x_init", nullptr, rows, 2, &bound1};
  EXPECT_EQ(page_rows(&plain), rows);
  EXPECT_STREQ(page_name(&plain), "page_x_init");

  EXPECT_EQ(page_text(&two, "{n}{n}_{n}"), "22_2");
  EXPECT_EQ(page_text(&two, nullptr), "");
  const page_ctx_t longer = {"10", 9};
  EXPECT_EQ(page_text(&longer, "a{n}b{n}"), "a10b10");
}

// ---------------------------------------------------------------- worker inputs

// The worker's inputs are the arguments it was started with: the GUI thread
// switching the model and the port meanwhile changes nothing it sees, and
// the arguments outlive whoever made them (run under TSan).
TEST(WorkerInputs, TheArgumentsTheRunWasStartedWith) {
  current_model_set("QRN260F");
  std::atomic<bool> stop{false};
  std::thread gui([&] {
    for (int i = 0; !stop.load(); i++) current_model_set(i % 2 ? "QRN291F" : "QRN120E");
  });
  std::atomic<int> wrong{0};
  std::vector<tk_thread_t*> threads;
  static std::atomic<int>* seen_wrong = &wrong;
  for (int i = 0; i < 50; i++) {
    worker_args_t args{nullptr, i % 2 ? "QRN290F" : "QRN260F", i % 2 ? "ttyUSB1" : "ttyACM0", com_timing_base()};
    threads.push_back(worker_thread_start(
        [](void* arg) -> void* {
          const worker_args_t args = worker_args_take(arg);
          worker_run run(FAMILY_QRN260F, args, OP_READ, PROGRESS_READ);
          const bool odd = run.model() == "QRN290F";
          if (!odd && run.model() != "QRN260F") (*seen_wrong)++;
          if (run.port_text() != (odd ? "ttyUSB1" : "ttyACM0")) (*seen_wrong)++;
          return nullptr;
        },
        "worker_inputs", args));
  }
  for (tk_thread_t* t : threads) {
    ASSERT_NE(t, nullptr);
    tk_thread_join(t);
    tk_thread_destroy(t);
  }
  stop = true;
  gui.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(worker_args_take(nullptr).port_text, "");
}

}  // namespace
