/*
 * Lets several threads share a serial port and close it under each other without a call touching a
 * freed device. com_open resolves a text, opens it through the current backend and enters the port
 * into a set; transfers then go through port_call, which counts the calls inside and turns them
 * away once the port is closed. Two counts rule a port's life: references decide when it is freed,
 * calls inside decide when the device is given back. share.m guards the closed flag and the call
 * and mode command counts, and share.idle announces that either count reached zero.
 */
#include "serial/com_channel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>


// ---------------------------------------------------------------- timing

const com_timing_t& com_timing_base() {
  static const com_timing_t real{};
  return real;
}

namespace {
// Widened before the multiplication: in 32 bits anything above 4294967 ms would wrap.
uint64_t us_of(uint32_t ms) { return uint64_t(ms) * 1000; }
}  // namespace

// ---------------------------------------------------------------- backend

namespace {
std::atomic<serial_backend_t*> g_backend{nullptr};
}  // namespace

// Loads the pointer once, so the value tested is the value returned even if another thread
// installs a backend in between.
serial_backend_t* serial_backend() {
  serial_backend_t* b = g_backend.load();
  return b ? b : serial_backend_native();
}

// nullptr brings the native backend back. Ports already open keep the backend that opened them,
// see com_port_unref.
void serial_backend_install(serial_backend_t* backend) { g_backend.store(backend); }

// ---------------------------------------------------------------- port-path map

namespace {
std::mutex g_map_mutex;
// Call with g_map_mutex held, and keep it while the returned reference or an iterator is in use.
std::map<std::string, std::string>& port_map() {
  static auto* m = new std::map<std::string, std::string>;  // outlives released threads
  return *m;
}
}  // namespace

void com_port_map_set(const char* name, const char* path) {
  if (!name || !path) return;
  std::lock_guard<std::mutex> guard(g_map_mutex);
  port_map()[name] = path;
}

// path may be nullptr to ask only whether the name is known. On a miss *path stays as it was.
bool com_port_map_get(const char* name, std::string* path) {
  if (!name) return false;
  std::lock_guard<std::mutex> guard(g_map_mutex);
  auto it = port_map().find(name);
  if (it == port_map().end()) return false;
  if (path) *path = it->second;
  return true;
}

void com_port_map_clear() {
  std::lock_guard<std::mutex> guard(g_map_mutex);
  port_map().clear();
}

// Clear and fill happen under one lock, so a lookup sees the old map or the new one, never a
// half-filled one. If a name occurs twice, the later entry wins.
void com_port_map_replace(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::lock_guard<std::mutex> guard(g_map_mutex);
  port_map().clear();
  for (const auto& e : entries) port_map()[e.first] = e.second;
}

uint32_t com_port_map_size() {
  std::lock_guard<std::mutex> guard(g_map_mutex);
  return uint32_t(port_map().size());
}

// Adds to the map without clearing it. The longest entry, COM499, needs 7 bytes as a name and 11
// as a path with their zeros, well within the buffers.
void com_port_map_fill_com_names() {
  std::lock_guard<std::mutex> guard(g_map_mutex);
  char name[16], path[24];
  for (int i = 0; i < 500; i++) {
    std::snprintf(name, sizeof(name), "COM%d", i);
    std::snprintf(path, sizeof(path), "\\\\.\\COM%d", i);
    port_map()[name] = path;
  }
}

// The map goes first, so an entry can redirect any name. Without one, "ttyS0" becomes
// "/dev/ttyS0". path must not be null, as the fallback writes through it.
com_resolve_t com_resolve_posix(const std::string& text, std::string* path) {
  if (text.empty()) return COM_RESOLVE_BAD_NAME;
  if (com_port_map_get(text.c_str(), path)) return COM_RESOLVE_OK;
  *path = text.find('/') != std::string::npos ? text : "/dev/" + text;
  return COM_RESOLVE_OK;
}

// Only a capital 'C' leads to the map; "com3" is passed on unchanged. With the map filled up to
// COM499, "COM500" is a bad name when strict and is used as it stands otherwise.
com_resolve_t com_resolve_windows(const std::string& text, bool strict_com_names, std::string* path) {
  if (!text.empty() && text[0] == 'C') {
    if (com_port_map_get(text.c_str(), path)) return COM_RESOLVE_OK;
    if (strict_com_names) return COM_RESOLVE_BAD_NAME;
    *path = text;
    return COM_RESOLVE_OK;
  }
  if (text.empty()) return COM_RESOLVE_BAD_NAME;
  *path = text;
  return COM_RESOLVE_OK;
}

// ---------------------------------------------------------------- channel

namespace {

// The switch has no default, so a compiler can warn about a new status; a value outside the enum
// counts as a broken transfer.
com_fail_t fail_of(serial_status_t s) {
  switch (s) {
    case SERIAL_OK: return COM_OK;
    case SERIAL_WAIT: return COM_FAIL_WAIT;
    case SERIAL_START: return COM_FAIL_START;
    case SERIAL_BROKEN: return COM_FAIL_RESULT;
    case SERIAL_EVENT: return COM_FAIL_EVENT;
  }
  return COM_FAIL_RESULT;
}

com_io_t io_of(const serial_io_t& s) {
  com_io_t io;
  io.fail = fail_of(s.status);
  io.count = s.count;
  io.os_error = s.os_error;
  return io;
}

// The result of a transfer that never began: count stays 0. Also used for a null buffer with a
// non-zero length.
com_io_t no_port() {
  com_io_t io;
  io.fail = COM_FAIL_START;
  io.os_error = EBADF;
  return io;
}

// One call inside a port: the close waits for it before it gives the device
// back, and no call enters a closed port.
class port_call {
 public:
  // The closed flag is tested and the call counted under one lock. Otherwise shut could find no
  // calls inside and release the device just before this one went in. The caller must already hold
  // a reference, because the port is touched before anything is counted.
  explicit port_call(serial_port_t* port) : port_(port) {
    if (port_ == nullptr) return;
    std::lock_guard<std::mutex> g(port_->share.m);
    entered_ = !port_->share.closed;
    if (entered_) port_->share.calls++;
  }
  // A call that was turned away was never counted, so it must not count down either.
  ~port_call() {
    if (!entered_) return;
    std::lock_guard<std::mutex> g(port_->share.m);
    if (--port_->share.calls == 0) port_->share.idle.notify_all();
  }
  // A copy would count the same call down twice.
  port_call(const port_call&) = delete;
  port_call& operator=(const port_call&) = delete;
  bool entered() const { return entered_; }

 private:
  serial_port_t* port_;
  bool entered_ = false;
};

// How long a close waits for the calls inside the port; they return at once
// after the hang-up, so this only bounds a backend that fails to wake.
constexpr auto kCloseWait = std::chrono::seconds(10);

}  // namespace

// Relaxed is enough: the caller already holds a reference, so the count cannot reach zero
// meanwhile.
serial_port_t* com_port_ref(serial_port_t* port) {
  if (port) port->share.refs.fetch_add(1, std::memory_order_relaxed);
  return port;
}

uint32_t com_port_refs(serial_port_t* port) { return port ? port->share.refs.load() : 0; }

bool com_port_closed(serial_port_t* port) {
  if (!port) return true;
  std::lock_guard<std::mutex> g(port->share.m);
  return port->share.closed;
}

namespace {

// Closed (once): no call enters any more, the ones inside wake, the device
// goes back once they have left. false when it was closed already.
bool shut(serial_port_t* port) {
  {
    std::lock_guard<std::mutex> g(port->share.m);
    // The flag is set once under the lock, so of several threads closing at the same time just one
    // goes on to hang up and release.
    if (port->share.closed) return false;
    port->share.closed = true;
  }
  // Called without the lock, since the calls it wakes need share.m to leave.
  port->hang_up();
  std::unique_lock<std::mutex> g(port->share.m);
  // idle is also signalled for mode commands, so the condition looks at the call count itself
  // after each wake-up.
  if (!port->share.idle.wait_for(g, kCloseWait, [&] { return port->share.calls == 0; })) {
    // Left to the last release rather than pulled from under a call.
    log_warn("close %s: %u calls did not return\n", port->path(), port->share.calls);
    return true;
  }
  // The lock can go before the release: closed stays set, so no new call gets in.
  g.unlock();
  port->release_device();
  return true;
}

// The ports com_open handed out and not yet freed, for com_ports_interrupt.
struct open_ports_t {
  std::mutex m;
  std::set<serial_port_t*> ports;
};

open_ports_t& open_ports() {
  static auto* p = new open_ports_t;  // never destroyed: a port may be freed at exit
  return *p;
}

// A reference unless the port is already on its way out (no references left).
bool try_ref(serial_port_t* port) {
  // A plain increment could revive a port whose count had reached zero and is being freed. A
  // failed exchange reloads n, so the loop either wins with a non-zero count or ends at zero.
  uint32_t n = port->share.refs.load();
  while (n != 0)
    if (port->share.refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  return false;
}

}  // namespace

void com_port_unref(serial_port_t* port) {
  if (!port) return;
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  if (port->share.refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    open_ports_t& open = open_ports();
    // Taken out of the set before the port is freed, so com_ports_interrupt cannot come upon a
    // dangling pointer. If it looks just before this, try_ref fails on the zero count.
    std::lock_guard<std::mutex> g(open.m);
    open.ports.erase(port);
  }
  // Does nothing after com_close; it matters when the last reference goes without one.
  shut(port);
  // The backend that opened the port has to free it, even if another was installed since.
  serial_backend_t* backend = port->share.backend ? port->share.backend : serial_backend();
  backend->close(port);
}

int com_clear_errors(serial_port_t* port, uint32_t* in_queued, uint32_t* out_queued) {
  port_call call(port);
  if (!call.entered()) return EBADF;
  return port->clear_errors(in_queued, out_queued);
}

com_open_t com_open(const std::string& port_text, bool strict_com_names, const com_timing_t& timing) {
  com_open_t r;
  serial_backend_t* backend = serial_backend();
  if (backend->resolve(port_text, strict_com_names, &r.path) != COM_RESOLVE_OK) {
    r.status = COM_OPEN_BAD_NAME;
    return r;
  }
  // Back to back: a port that is busy for a moment is usually free again
  // within the attempts.
  for (int i = 0; i < COM_OPEN_ATTEMPTS && !r.port; i++) r.port = backend->open(r.path.c_str(), &r.os_error);
  if (!r.port) {
    log_debug("open %s failed: %s\n", r.path.c_str(), std::strerror(r.os_error));
    r.status = COM_OPEN_FAILED;
    return r;
  }
  // Backend and timing are set before the port enters the set, because from then on an interrupt
  // on another thread can reach it.
  r.port->share.backend = backend;
  r.port->timing = timing;
  {
    open_ports_t& open = open_ports();
    std::lock_guard<std::mutex> g(open.m);
    open.ports.insert(r.port);
  }
  r.status = COM_OPEN_OK;
  // Earlier attempts may have left an error behind although a later one succeeded.
  r.os_error = 0;
  return r;
}

int com_drain(serial_port_t* port) {
  port_call call(port);
  if (!call.entered()) return -1;
  uint8_t scratch[COM_DRAIN_CHUNK];
  uint32_t queued = 0;
  int err = port->clear_errors(&queued, nullptr);
  if (err) {
    log_printf("ClearCommError failed with error %d\n", err);
    return -1;
  }
  // Bounded: a module that keeps sending cannot hold the worker here.
  const uint64_t deadline = time_now_ms() * 1000 + us_of(port->timing.drain_wait_ms);
  // The queue is measured again after each chunk, so bytes that arrive meanwhile are discarded
  // too. With 600 bytes queued, full reads and nothing new, the chunks are 256, 256 and 88.
  while (queued > 0) {
    serial_io_t io = port->read_available(scratch, sizeof(scratch));
    if (io.status != SERIAL_OK) {
      log_printf("ReadFile failed with error %d\n", io.os_error);
      return -1;
    }
    // Tested after the read, so a chunk that ends past the deadline gives -1 even if it emptied
    // the queue.
    if (time_now_ms() * 1000 > deadline) {
      log_printf("WaitForSingleObject failed with error %d\n", ETIMEDOUT);
      return -1;
    }
    err = port->clear_errors(&queued, nullptr);
    if (err) {
      log_printf("ClearCommError failed with error %d\n", err);
      return -1;
    }
  }
  return 0;
}

com_io_t com_write(serial_port_t* port, const void* data, uint32_t length) {
  port_call call(port);
  if (!call.entered() || (!data && length)) return no_port();
  const com_timing_t& t = port->timing;
  // With the real values the 7 bytes of "config" get 7 * 500 + 1000 = 4500 ms, passed on as
  // 4500000 microseconds.
  uint64_t bound = us_of(t.write_per_byte_ms) * length + us_of(t.write_constant_ms);
  return io_of(port->write(static_cast<const uint8_t*>(data), length, bound));
}

serial_read_timeouts_t com_read_timeouts(const com_timing_t& timing, uint32_t length) {
  serial_read_timeouts_t t;
  t.interval_us = us_of(timing.read_interval_ms);
  t.per_byte_us = us_of(timing.read_per_byte_ms);
  t.constant_us = us_of(timing.read_constant_ms);
  // The total grows with the length asked for; a length of 0 leaves only the constant part.
  t.total_us = t.per_byte_us * length + t.constant_us;
  t.wait_us = us_of(timing.read_wait_ms);
  return t;
}

com_io_t com_read(serial_port_t* port, void* buffer, uint32_t length) {
  // Needed here although com_read_timed checks too, because port->timing is read before that call.
  if (port == nullptr) return no_port();
  return com_read_timed(port, buffer, length, com_read_timeouts(port->timing, length));
}

com_io_t com_read_timed(serial_port_t* port, void* buffer, uint32_t length, const serial_read_timeouts_t& t) {
  port_call call(port);
  if (!call.entered() || (!buffer && length)) return no_port();
  // Either limit alone is enough to go on; only a read with neither is turned away.
  if (!t.total_us && !t.wait_us) {
    com_io_t io = no_port();
    io.os_error = EINVAL;  // an unbounded read is refused
    return io;
  }
  return io_of(port->read(static_cast<uint8_t*>(buffer), length, t));
}

namespace {
// Mode commands still being sent on a port: the close lets them finish first
// (their write is bounded), so "transfer" still reaches the module.
void mode_command_begin(serial_port_t* port) {
  if (!port) return;
  std::lock_guard<std::mutex> g(port->share.m);
  port->share.mode_commands++;
}
void mode_command_end(serial_port_t* port) {
  if (!port) return;
  std::lock_guard<std::mutex> g(port->share.m);
  // Shares idle with the call count, which is harmless as each waiter tests its own count.
  if (--port->share.mode_commands == 0) port->share.idle.notify_all();
}
}  // namespace

bool com_mode_commands_wait(serial_port_t* port, uint32_t timeout_ms) {
  if (!port) return true;
  std::unique_lock<std::mutex> g(port->share.m);
  // On a time-out wait_for returns the condition's last value, so a command that ends just in time
  // still gives true.
  return port->share.idle.wait_for(g, std::chrono::milliseconds(timeout_ms),
                                   [&] { return port->share.mode_commands == 0; });
}

void com_close(serial_port_t* port) {
  if (!port) return;
  // The result is not looked at: after 10 seconds the port is closed anyway. With the real timing
  // the longer command, 9 bytes, is bounded by 5500 ms and so fits.
  com_mode_commands_wait(port, std::chrono::duration_cast<std::chrono::milliseconds>(kCloseWait).count());
  // Shut before the reference is dropped: other holders may keep the port alive, and their calls
  // must end now. The other way round, the port might be freed already.
  shut(port);
  com_port_unref(port);
}

// ---------------------------------------------------------------- mode commands

const uint8_t COM_CMD_CONFIG[7] = {'c', 'o', 'n', 'f', 'i', 'g', 0};
// The terminating zero counts in sizeof, which is how com_send_mode comes to send it.
const uint8_t COM_CMD_TRANSFER[9] = {'t', 'r', 'a', 'n', 's', 'f', 'e', 'r', 0};

uint32_t com_ports_interrupt() {
  std::vector<serial_port_t*> held;
  {
    open_ports_t& open = open_ports();
    std::lock_guard<std::mutex> g(open.m);
    // Only references are collected under open.m. Shutting here could block for up to 10 seconds
    // per port, and com_port_unref locks the same mutex, which would deadlock.
    for (serial_port_t* port : open.ports)
      if (try_ref(port)) held.push_back(port);
  }
  uint32_t woken = 0;
  for (serial_port_t* port : held) {
    // A port that someone else had closed already is not counted.
    woken += shut(port) ? 1 : 0;
    com_port_unref(port);
  }
  return woken;
}

// Any value other than COM_MODE_TRANSFER sends "config".
com_io_t com_send_mode(serial_port_t* port, uint8_t mode) {
  if (mode == COM_MODE_TRANSFER) return com_write(port, COM_CMD_TRANSFER, sizeof(COM_CMD_TRANSFER));
  return com_write(port, COM_CMD_CONFIG, sizeof(COM_CMD_CONFIG));
}

namespace {

// Owns one reference to the port and belongs to the thread, which deletes it; if no thread starts,
// set_work_mode does.
struct work_mode_job_t {
  serial_port_t* port;
  uint8_t mode;
};

void* work_mode_entry(void* arg) {
  auto* job = static_cast<work_mode_job_t*>(arg);
  com_io_t io = com_send_mode(job->port, job->mode);
  switch (io.fail) {
    case COM_OK: break;
    case COM_FAIL_EVENT: log_printf("Create event for async write failed\n"); break;
    case COM_FAIL_START: log_printf("Async write operation failed with error code: %lu\n", (unsigned long)io.os_error); break;
    case COM_FAIL_WAIT: log_printf("Wait for async write operation failed\n"); break;
    case COM_FAIL_RESULT: log_printf("Get overlapped result for async write failed\n"); break;
  }
  // Before the unref, which may free the port whose count this changes.
  mode_command_end(job->port);
  com_port_unref(job->port);
  delete job;
  return nullptr;
}

}  // namespace

ret_t set_work_mode(work_mode_ctx_t* ctx, uint8_t mode) {
  if (!ctx) return RET_BAD_PARAMS;
  // Stored before the thread is tried, so it stays changed even when RET_FAIL is returned.
  ctx->mode = mode;
  // The thread gets its own copy and its own reference: the caller may
  // change the context, and close the port, at once.
  auto* job = new work_mode_job_t{com_port_ref(ctx->port), mode};
  // Undoes the count, the reference and the allocation in the order the thread would.
  auto forget = [job] {
    mode_command_end(job->port);
    com_port_unref(job->port);
    delete job;
  };
  // Counted here and not in the thread: a com_close right after this function returns must already
  // see the command, even if the thread has not run yet.
  mode_command_begin(job->port);
  tk_thread_t* thread = tk_thread_spawn(work_mode_entry, job, "work_mode_entry", 4, 4096);
  if (!thread) {
    forget();
    return RET_FAIL;
  }
  tk_thread_destroy(thread);  // not kept: released without waiting
  return RET_OK;
}
