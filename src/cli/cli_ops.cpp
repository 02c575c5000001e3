#include "cli/cli_ops.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "device/code_view.h"
#include "device/dev_info.h"
#include "device/exchange_workers.h"
#include "device/launch.h"
#include "device/mutex_hold.h"
#include "device/report.h"
#include "serial/com_channel.h"
#include "toolkit/lang.h"

namespace {

// ---------------------------------------------------------------- idle queue

struct queue_t {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<idle_func_t, void*>> calls;
};

queue_t& queue() {
  static auto* q = new queue_t;  // never destroyed: a released worker may still queue
  return *q;
}

void dispatch(idle_func_t fn, void* ctx) {
  queue_t& q = queue();
  {
    std::lock_guard<std::mutex> g(q.m);
    q.calls.emplace_back(fn, ctx);
  }
  q.cv.notify_one();
}

// Runs what is queued, waiting at most wait_ms for the first call.
void pump(uint32_t wait_ms) {
  queue_t& q = queue();
  std::deque<std::pair<idle_func_t, void*>> batch;
  {
    std::unique_lock<std::mutex> lock(q.m);
    q.cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return !q.calls.empty(); });
    batch.swap(q.calls);
  }
  for (auto& call : batch) call.first(call.second);
}

// ---------------------------------------------------------------- state of the run

std::atomic<bool> g_interrupt{false};
cli_console_t g_console;
std::atomic<int32_t> g_code_mode{0};


// One operation at a time; written and read on the main thread only.
struct run_t {
  bool done = false;
  cli_outcome_t outcome;
} g_run;

bool interrupted() { return g_interrupt.load(); }

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first);
}

// Reports carry the source texts; the console shows them in the chosen language.
void print_progress(uint32_t value, const std::string& text, uint8_t kind) {
  if (!g_console.progress) return;
  const uint32_t shown = value > 100 ? 100 : value;
  std::string status = value >= 100 ? trimmed(lang_text(progress_status_text(kind, true))) : "";
  std::string line = lang_text(text) + (status.empty() ? "" : "  (" + status + ")");
  if (g_console.bar) {
    char bar[21];
    for (uint32_t i = 0; i < 20; i++) bar[i] = i < shown / 5 ? '#' : '.';
    bar[20] = '\0';
    std::fprintf(stderr, "\r\033[K[%s] %3u%% %s%s", bar, shown, line.c_str(), value >= 100 ? "\n" : "");
  } else {
    std::fprintf(stderr, "[%3u%%] %s\n", shown, line.c_str());
  }
  std::fflush(stderr);
}

// ---------------------------------------------------------------- report steps

void progress_step(const progress_report_t& r) {
  if (r.text) print_progress(r.value, *r.text, r.kind);
}

// As the window's failure step, without the buttons: the entry goes to the
// error log, a failed connect's port is closed, the run ends at 100 with
// the failure text.
void fail_step(const fail_report_t& r) {
  const std::string entry = r.log_entry.value_or("");
  const std::string text = r.step_text.value_or("");
  g_run.outcome.fail_text = text;
  g_run.outcome.log_entry = entry;
  if (r.operation == OP_CONNECT) {
    const family_state_t state = family_state(r.family);
    {
      mutex_hold hold(state.lock);
      g_run.outcome.port_opened = state.port != nullptr && *state.port != nullptr;
    }
    family_port_close_failed_connect(r.family);
  }
  err_log_append(entry.c_str());
  progress_report(r.family, r.operation, 100, text.c_str(), PROGRESS_FAIL);
}

void cleanup_step(const report_end_t& end) {
  family_threads_join(end.family);
  g_run.done = true;
}

void buttons_ready_step(widget_t*) {}

// ---------------------------------------------------------------- code view

bool code_view_value_hook(const char* name, int32_t* value) {
  // Only the families' code-mode switches are read through the code view.
  if (std::strncmp(name, "code_mode", 9) != 0) return false;
  *value = g_code_mode.load();
  return true;
}

// The console shows no code view: the text is taken (the codecs log a
// refused one) and dropped.
int code_view_text_hook(const char* /*text*/) { return 0; }

// The launchers' first steps, before the worker starts.
struct first_step_t {
  uint32_t value;
  const char* text;
  uint8_t kind;
};
const first_step_t FIRST_STEPS[FAMILY_OP_COUNT][2] = {
    {{10, LAUNCH_TEXT_CONNECT, PROGRESS_CONNECT}, {0, nullptr, 0}},
    {{10, LAUNCH_TEXT_FETCH, PROGRESS_WRITE}, {0, nullptr, 0}},
    {{10, LAUNCH_TEXT_READ, PROGRESS_READ}, {10, LAUNCH_TEXT_FETCH, PROGRESS_READ}},
};

// The holder is written by launcher_start and the clean-up step, both on
// this thread: no lock (the worker holds the family's for its whole run).
bool worker_running(tk_thread_t** holder) {
  return holder != nullptr && *holder != nullptr && tk_thread_is_running(*holder);
}

}  // namespace

void cli_console_install(const cli_console_t& console) {
  g_console = console;
  idle_set_dispatcher(dispatch);
  report_set_steps({progress_step, fail_step, cleanup_step, buttons_ready_step});
  code_view_hooks_t hooks{code_view_value_hook, code_view_text_hook};
  code_view_set_hooks(&hooks);
  worker_set_interrupt_check(interrupted);
}

void cli_pump(uint32_t wait_ms) { pump(wait_ms); }

void cli_request_interrupt() { g_interrupt.store(true); }
bool cli_interrupt_requested() { return g_interrupt.load(); }

void cli_set_code_mode(int32_t mode) { g_code_mode.store(mode); }

bool cli_family_ready(family_t family) {
  const family_desc_t* desc = family_desc(family);
  if (desc == nullptr) return false;
  if (family_holders_init(family) != RET_OK) return false;
  family_state_t state = family_state(family);
  if (state.record != nullptr && *state.record == nullptr) *state.record = dev_open(desc->record_model);
  return family_state(family).exists();
}

cli_outcome_t cli_run(family_t family, family_op_t op, const worker_args_t& args, uint32_t timeout_ms) {
  g_run = run_t{};
  for (const first_step_t& step : FIRST_STEPS[op])
    if (step.text != nullptr) progress_report(step.value, step.text, step.kind);
  if (launcher_start(family, op, args) != RET_OK) {
    pump(0);
    g_run.outcome.fail_text = "no worker for this model";
    return g_run.outcome;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  tk_thread_t** holder = family_state(family).threads[op];
  bool woken = false;
  while (!g_run.done) {
    // The worker may be blocked in a read for seconds: closing the port
    // wakes it, and it ends as interrupted.
    if (!woken && interrupted()) {
      woken = true;
      com_ports_interrupt();
    }
    if (std::chrono::steady_clock::now() > end) {
      g_run.outcome.timed_out = true;
      return g_run.outcome;
    }
    pump(50);
    // A worker may end without a clean-up step (the QRN151E read): once it
    // has returned, what it queued is all there is.
    if (!g_run.done && !worker_running(holder)) {
      pump(0);
      family_threads_join(family);
      g_run.done = true;
    }
  }
  pump(0);  // what the worker queued after its clean-up step
  g_run.outcome.ok = g_run.outcome.fail_text.empty() && g_run.outcome.log_entry.empty();
  g_run.outcome.interrupted = !g_run.outcome.ok && interrupted();
  return g_run.outcome;
}
