#include "device/report.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "device/dev_info.h"
#include "toolkit/lang.h"
#include "toolkit/program_paths.h"

namespace {

std::mutex g_steps_mutex;
report_steps_t g_steps{};

report_steps_t steps() {
  std::lock_guard<std::mutex> guard(g_steps_mutex);
  return g_steps;
}

std::mutex g_path_mutex;
std::string g_err_log_name;  // set once, then never changed

const char* const kPvInfoName = "p_v_info.txt";

// A report on its way to its step: the step is the one installed when it
// was queued, and the queue owns the copy until the step has run.
template <typename R>
struct queued_t {
  void (*step)(const R&);
  R report;
};

template <typename R>
ret_t run_queued(void* ctx) {
  std::unique_ptr<queued_t<R>> q(static_cast<queued_t<R>*>(ctx));
  q->step(q->report);
  return RET_OK;
}

template <typename R>
ret_t queue_report(void (*step)(const R&), R report) {
  if (step == nullptr) return RET_FAIL;
  auto* q = new (std::nothrow) queued_t<R>{step, std::move(report)};
  if (q == nullptr) return RET_OOM;
  const ret_t ret = idle_queue(run_queued<R>, q);
  if (ret != RET_OK) delete q;
  return ret;
}

ret_t run_buttons_ready(void* ctx) {
  auto* q = static_cast<std::pair<void (*)(widget_t*), widget_t*>*>(ctx);
  q->first(q->second);
  delete q;
  return RET_OK;
}

std::optional<std::string> text_of(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Appends text to the file at path; a file that cannot be opened is logged
// as "open <path> failed<what_lost>".
ret_t append_to(const char* path, const char* text, const char* what_lost) {
  fs_file_t* f = fs_open_file(os_fs(), path, "a+");
  if (!f) {
    log_warn("open %s failed%s\n", path, what_lost);
    return RET_FAIL;
  }
  uint32_t size = static_cast<uint32_t>(std::strlen(text));
  int32_t written = fs_file_write(f, text, size);
  fs_file_close(f);
  return written == static_cast<int32_t>(size) ? RET_OK : RET_FAIL;
}

struct kind_texts_t {
  uint8_t kind;
  const char* running;
  const char* finished;  // nullptr: stays as while running
};

const kind_texts_t kKindTexts[] = {
    {PROGRESS_CONNECT, TR_NOOP("   连接设备状态"), nullptr},
    {PROGRESS_FAIL, TR_NOOP("   连接设备状态"), TR_NOOP("   连接失败")},
    {PROGRESS_WRITE, TR_NOOP("   写配置状态"), TR_NOOP("   写配置结束")},
    {PROGRESS_READ, TR_NOOP("   读取配置状态"), TR_NOOP("   读取配置结束")},
    {PROGRESS_MODE, TR_NOOP("   模式转换状态"), TR_NOOP("   模式转换结束")},
};

}  // namespace

const char* progress_status_text(uint8_t kind, bool finished) {
  for (const kind_texts_t& k : kKindTexts)
    if (k.kind == kind) return finished && k.finished != nullptr ? k.finished : k.running;
  return nullptr;
}

void report_set_steps(const report_steps_t& s) {
  std::lock_guard<std::mutex> guard(g_steps_mutex);
  g_steps = s;
}

ret_t progress_report(progress_report_t report) { return queue_report(steps().progress_step, std::move(report)); }

ret_t progress_report(family_t family, uint8_t operation, uint32_t value, const char* text, uint8_t kind) {
  return progress_report(progress_report_t{family, operation, value, text_of(text), kind});
}

ret_t progress_report(uint32_t value, const char* text, uint8_t kind) {
  return progress_report(FAMILY_NONE, OP_NONE, value, text, kind);
}

int fail_report(family_t family, tk_mutex_t* held, widget_t* win, const char* log_entry, const char* step_text,
                uint8_t operation) {
  if (held) tk_mutex_unlock(held);

  // The clean-up follows only a failure step that will run.
  report_steps_t s = steps();
  if (queue_report(s.fail_step, fail_report_t{family, operation, win, text_of(log_entry), text_of(step_text)}) != RET_OK)
    return 1;
  if (queue_report(s.cleanup_step, report_end_t{family, operation}) != RET_OK) log_warn("queue clean-up step failed!\n");
  return 1;
}

ret_t report_buttons_ready(widget_t* win) {
  void (*step)(widget_t*) = steps().buttons_ready_step;
  if (step == nullptr) return RET_FAIL;
  auto* q = new (std::nothrow) std::pair<void (*)(widget_t*), widget_t*>(step, win);
  if (q == nullptr) return RET_OOM;
  const ret_t ret = idle_queue(run_buttons_ready, q);
  if (ret != RET_OK) delete q;
  return ret;
}

ret_t report_cleanup(family_t family, uint8_t operation) {
  return queue_report(steps().cleanup_step, report_end_t{family, operation});
}

// ---------------------------------------------------------------- log files

ret_t log_dir_ensure() {
  if (place_dir_make(place_t::log)) return RET_OK;
  log_warn("create %s failed!\n", place_dir(place_t::log).c_str());
  return RET_FAIL;
}

namespace {

// The name is taken from the date and hour once per run, even across midnight.
void err_log_name_make() {
  std::lock_guard<std::mutex> guard(g_path_mutex);
  if (!g_err_log_name.empty()) return;
  date_time_t dt{};
  date_time_init(&dt);
  g_err_log_name = tk_format("err-%d-%d-%d-%d.txt", dt.year, dt.month, dt.day, dt.hour);
}

}  // namespace

ret_t err_log_init() {
  err_log_name_make();
  return log_dir_ensure();
}

std::string err_log_path() {
  err_log_name_make();
  std::lock_guard<std::mutex> guard(g_path_mutex);
  return path_normalised(place_path(place_t::log, g_err_log_name));
}

ret_t err_log_append(const char* entry) {
  if (!entry) return RET_BAD_PARAMS;
  return append_to(err_log_path().c_str(), entry, ", log entry lost!");
}

std::string p_v_info_path() { return place_path(place_t::log, kPvInfoName); }

ret_t p_v_info_append(const char* text) {
  if (!text) return RET_BAD_PARAMS;
  return append_to(p_v_info_path().c_str(), text, "!");
}

ret_t p_v_info_clear() {
  // "w+" creates the file too: after a normal exit it exists and is empty,
  // whether or not a connect ever wrote to it.
  const std::string path = p_v_info_path();
  fs_file_t* f = fs_open_file(os_fs(), path.c_str(), "w+");
  if (!f) {
    log_warn("open %s failed!\n", path.c_str());
    return RET_FAIL;
  }
  fs_file_close(f);
  return RET_OK;
}

std::string log_entry_make_at(const char* format, const char* model, int hour, int minute, int second) {
  const int numbers[3] = {hour, minute, second};
  return log_entry_fill(format, model, numbers, 3);
}

std::string log_entry_fill(const char* format, const char* model, const int* numbers, size_t count) {
  // The worker texts are fixed formats, but they are walked here conversion
  // by conversion so that a text with a conversion we do not fill (or a
  // missing model) can never read arguments that are not there.
  std::string out;
  if (!format) return out;
  size_t next_number = 0;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (!*p) {
      out.append(start);
      break;
    }
    std::string conv(start, p + 1);
    char buf[256];
    switch (*p) {
      case 's':
        std::snprintf(buf, sizeof(buf), conv.c_str(), model ? model : "");
        out += buf;
        break;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': {
        int v = next_number < count ? numbers[next_number] : 0;
        ++next_number;
        std::snprintf(buf, sizeof(buf), conv.c_str(), v);
        out += buf;
        break;
      }
      default:
        out.append(conv);  // not one of ours: kept as written
        break;
    }
    ++p;
  }
  return out;
}

std::string log_entry_make(const char* format, const char* model) {
  date_time_t dt{};
  date_time_init(&dt);
  return log_entry_make_at(format, model, dt.hour, dt.minute, dt.second);
}
