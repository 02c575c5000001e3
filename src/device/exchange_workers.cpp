#include "device/exchange_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "toolkit/lang.h"

namespace {

// A family without a description still opens a port; its texts are the plain ones.
const family_open_texts_t kPlainOpen = {"\n %s \n[%d-%d-%d]open: open serial failed!\n\n", TR_NOOP("串口参数配置....."), false,
                                        false, false};

const xfer_texts_t kConfigSend = {
    {"\n %s \n[%d-%d-%d]open: create event for async write failed!\n\n", TR_NOOP("创建异步写事件失败")},
    {"\n %s \nsend: write config info\n[%d-%d-%d]write: config failed!\n\n", TR_NOOP("转换为配置模式失败")},
    {"\n %s \nsend: wait for write operation failed\n[%d-%d-%d]write: wait failed!\n\n", TR_NOOP("等待写操作完成失败")},
    {"\n %s \nsend: get overlapped result failed\n[%d-%d-%d]write: get result failed!\n\n", TR_NOOP("获取写操作结果失败")},
};

const family_open_texts_t& open_texts(family_t family) {
  const family_desc_t* d = family_desc(family);
  return d != nullptr && d->open.open_log != nullptr ? d->open : kPlainOpen;
}

}  // namespace

tk_thread_t* worker_thread_start(worker_entry_t entry, const char* name, const worker_args_t& args) {
  auto* arg = new worker_args_t(args);
  tk_thread_t* t = tk_thread_spawn(entry, arg, name, WORKER_PRIORITY, WORKER_STACK_SIZE);
  if (t == nullptr) delete arg;  // no entry ran to take it
  return t;
}

worker_args_t worker_args_take(void* arg) {
  std::unique_ptr<worker_args_t> args(static_cast<worker_args_t*>(arg));
  return args ? std::move(*args) : worker_args_t{};
}

const fail_text_t& xfer_texts_t::at(com_fail_t point) const {
  switch (point) {
    case COM_FAIL_EVENT: return event;
    case COM_FAIL_START: return start;
    case COM_FAIL_WAIT: return wait;
    default: return result;
  }
}

time_of_day_t worker_time_now() {
  date_time_t dt{};
  date_time_init(&dt);
  return {dt.hour, dt.minute, dt.second};
}

worker_run::worker_run(family_t family, const worker_args_t& args, uint8_t operation, uint8_t kind)
    : family_(family),
      win_(args.win),
      operation_(operation),
      kind_(kind),
      lock_(family_lock(family)),
      model_(args.model),
      port_text_(args.port_text),
      timing_(args.timing) {}

worker_run::~worker_run() { release(); }

void worker_run::hold() {
  if (lock_ == nullptr || holding_) return;
  tk_mutex_lock(lock_);
  holding_ = true;
}

void worker_run::release() {
  if (!holding_) return;
  holding_ = false;
  tk_mutex_unlock(lock_);
}

ret_t worker_run::progress(uint32_t value, const char* text) const {
  return progress_report(family_, operation_, value, text, kind_);
}

int worker_run::fail_entry(const std::string& entry, const char* step) {
  // The report releases exactly the lock this run holds, and only if it does.
  tk_mutex_t* held = holding_ ? lock_ : nullptr;
  holding_ = false;
  return fail_report(family_, held, win_, entry.c_str(), step, operation_);
}

int worker_run::fail(const fail_text_t& text) { return fail_entry(log_entry_make(text.log, model_.c_str()), text.step); }

ret_t worker_run::prepare_open() {
  ret_t ret = log_dir_ensure();
  if (open_texts(family_).info_header) p_v_info_append((model_ + ":\n").c_str());
  return ret;
}

serial_port_t* worker_run::com_open() {
  const family_open_texts_t& texts = open_texts(family_);
  // A handle still stored is a port nobody closed: the connect controls are
  // only given back with the port closed, so it is stale. Closed first, so
  // that an exclusive open of the same device can succeed, and never lost.
  const family_state_t before = state();
  if (before.port != nullptr && *before.port != nullptr) {
    serial_port_t* stale = *before.port;
    *before.port = nullptr;
    com_close(stale);
  }
  com_open_t opened = ::com_open(port_text_, texts.strict_com_names, timing_);
  if (opened.port == nullptr) {
    fail({texts.open_log, opened.status == COM_OPEN_BAD_NAME ? TR_NOOP("串口号有误") : TR_NOOP("串口打开失败")});
    return nullptr;
  }
  serial_port_t* port = opened.port;
  const family_state_t s = state();
  if (s.port != nullptr) *s.port = port;
  if (s.port_open != nullptr) *s.port_open = 1;

  const bool steps = texts.setup_steps;
  progress_report(family_, operation_, 20, texts.configuring, PROGRESS_CONNECT);
  // Failures of the set-up calls are ignored: a port that really does not
  // work fails its first exchange.
  if (steps) progress_report(family_, operation_, 20, "SetupComm.....", PROGRESS_CONNECT);
  (void)port->set_queue_sizes(COM_QUEUE_SIZE, COM_QUEUE_SIZE);
  // The time-outs are applied per call by com_read and com_write.
  if (steps) progress_report(family_, operation_, 21, "SetCommTimeouts.....", PROGRESS_CONNECT);
  if (steps) progress_report(family_, operation_, 22, "SetCommState.....", PROGRESS_CONNECT);
  (void)port->configure(serial_line_t{});
  if (steps) progress_report(family_, operation_, 23, "PurgeComm.....", PROGRESS_CONNECT);
  (void)port->purge(true, true);
  if (steps) {
    progress_report(family_, operation_, 24, "ClearCommError.....", PROGRESS_CONNECT);
    (void)port->clear_errors(nullptr, nullptr);
  } else {
    com_drain(port);
  }
  return port;
}

namespace {
std::atomic<bool (*)()> g_interrupted{nullptr};
bool interrupted() {
  bool (*check)() = g_interrupted.load();
  return check != nullptr && check();
}
}  // namespace

const fail_text_t WORKER_INTERRUPTED = {"\n %s \n[%d-%d-%d]interrupt: operation interrupted!\n\n", TR_NOOP("操作已中断")};

int worker_run::config_mode(serial_port_t* port) {
  com_io_t io = com_send_mode(port, COM_MODE_CONFIG);
  if (!io.ok()) return fail(kConfigSend.at(io.fail));
  // The module needs about a second to switch. An interrupt is not kept
  // waiting for it: the pauses are slept in slices.
  constexpr auto kSlice = std::chrono::milliseconds(10);
  for (uint32_t i = 0; i < 5; i++) {
    progress_report(family_, operation_, 20 + i, TR_NOOP("转换为配置模式....."), PROGRESS_WRITE);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.mode_pause_ms);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
      if (interrupted()) return fail(WORKER_INTERRUPTED);
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
    }
  }
  return 0;
}

void worker_set_interrupt_check(bool (*check)()) { g_interrupted.store(check); }

int worker_run::send(serial_port_t* port, const void* data, uint32_t length, const xfer_texts_t& texts) {
  if (interrupted()) return fail(WORKER_INTERRUPTED);
  // Whatever is queued now answers nothing this request asks (a reply that
  // came after its wait, bytes a module sent after its acknowledgement): the
  // reply read next must be the one to this request.
  if (port != nullptr) com_drain(port);
  // Only clears the line's error flags; what it says is of no use here.
  (void)com_clear_errors(port, nullptr, nullptr);
  com_io_t io = com_write(port, data, length);
  if (io.ok()) return 0;
  // An interrupt wakes a blocked call by closing the port: that is why it failed.
  if (interrupted()) return fail(WORKER_INTERRUPTED);
  return fail(texts.at(io.fail));
}

int worker_run::receive(serial_port_t* port, void* buffer, uint32_t length, const xfer_texts_t& texts) {
  // A reply that comes short must never show the bytes of an earlier one.
  std::memset(buffer, 0, length);
  if (interrupted()) return fail(WORKER_INTERRUPTED);
  com_io_t io = com_read(port, buffer, length);
  if (io.ok()) return 0;
  if (interrupted()) return fail(WORKER_INTERRUPTED);
  return fail(texts.at(io.fail));
}

int worker_run::receive_reply(serial_port_t* port, uint8_t* buffer, uint32_t expected, uint32_t length,
                              const xfer_texts_t& texts) {
  std::memset(buffer, 0, length);
  if (port == nullptr) return fail(texts.at(COM_FAIL_START));
  if (expected > length) expected = length;
  com_io_t io = com_read_timed(port, buffer, expected, com_read_timeouts(port->timing, length));
  if (!io.ok()) return fail(texts.at(io.fail));
  if (io.count == expected && expected < length) {
    // Only what is there now; a hang-up right behind the reply shows at the next exchange.
    (void)port->read_available(buffer + expected, length - expected);
  }
  return 0;
}

void worker_run::progress(const progress_step_t& step) const {
  if (step.value != 0) progress(step.value, step.text);
}

std::string worker_run::entry_with_bytes(const char* format, const uint8_t* bytes, size_t count) const {
  const time_of_day_t t = worker_time_now();
  std::vector<int> numbers = {t.hour, t.minute, t.second};
  for (size_t i = 0; i < count; i++) numbers.push_back(bytes[i]);
  return log_entry_fill(format, model_.c_str(), numbers.data(), numbers.size());
}

int worker_run::exchange(serial_port_t* port, const uint8_t* request, uint32_t size, uint8_t* reply,
                         const exchange_t& x) {
  progress(x.sending);
  if (send(port, request, size, x.send) != 0) return -1;
  progress(x.receiving);
  if (receive_reply(port, reply, x.reply_expected, x.reply_size, x.receive) != 0) return -1;
  const frame_check_t verdict = x.check(reply);
  progress(x.checking);
  const reply_fail_t* failed = nullptr;
  if (verdict == FRAME_BAD_CHECK) {
    failed = &x.bad_check;
  } else {
    progress(x.checking_header);
    if (verdict != FRAME_OK) failed = &x.bad_header;
  }
  if (failed == nullptr || failed->step == nullptr) return verdict;
  fail_entry(entry_with_bytes(failed->log, reply, failed->bytes), failed->step);
  return -1;
}

void worker_run::succeed(uint32_t tail_value, const char* text, bool cleanup) {
  release();
  progress_report(family_, operation_, tail_value, TR_NOOP("按键初始化....."), kind_);
  report_buttons_ready(win_);
  progress_report(family_, operation_, 100, text, kind_);
  if (cleanup) report_cleanup(family_, operation_);
}
