#include "app/report.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/program_paths.h"
#include "device/dev_info.h"

namespace {

std::mutex g_steps_mutex;
report_steps_t g_steps{};

report_steps_t steps() {
  std::lock_guard<std::mutex> guard(g_steps_mutex);
  return g_steps;
}

std::mutex g_path_mutex;
std::string g_err_log_name;  // set once, then never changed

const char* const kLogDir = "../log";
const char* const kPvInfoPath = "../log/p_v_info.txt";

// Queues fn(ctx); a context that will never reach its step is released here.
ret_t queue_or_release(idle_func_t fn, tk_object_t* ctx) {
  ret_t ret = fn ? idle_queue(fn, ctx) : RET_FAIL;
  if (ret != RET_OK) tk_object_unref(ctx);
  return ret;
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
    {PROGRESS_CONNECT, "   连接设备状态", nullptr},
    {PROGRESS_FAIL, "   连接设备状态", "   连接失败"},
    {PROGRESS_WRITE, "   写配置状态", "   写配置结束"},
    {PROGRESS_READ, "   读取配置状态", "   读取配置结束"},
    {PROGRESS_MODE, "   模式转换状态", "   模式转换结束"},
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

ret_t progress_report(uint32_t value, const char* text, uint8_t kind) {
  tk_object_t* ctx = object_default_create();
  if (!ctx) return RET_OOM;
  tk_object_set_prop_uint32(ctx, "propgress_value", value);
  if (text) tk_object_set_prop_str(ctx, "text_name", text);
  tk_object_set_prop_uint8(ctx, "flage", kind);
  return queue_or_release(steps().progress_step, ctx);
}

int fail_report(family_t family, tk_mutex_t* held, widget_t* win, const char* log_entry, const char* step_text,
                uint8_t operation) {
  if (held) tk_mutex_unlock(held);

  tk_object_t* ctx = object_default_create();
  if (!ctx) return 1;
  tk_object_set_prop_pointer(ctx, "win", win);
  if (log_entry) tk_object_set_prop_str(ctx, "char_log", log_entry);
  if (step_text) tk_object_set_prop_str(ctx, "progress_text", step_text);
  tk_object_set_prop_uint8(ctx, "flage_state", operation);
  tk_object_set_prop_int(ctx, "family", family);

  // One context for both steps: the failure step leaves it to the clean-up
  // step, which releases it.
  report_steps_t s = steps();
  if (queue_or_release(s.fail_step, ctx) != RET_OK) return 1;
  if (!s.cleanup_step || idle_queue(s.cleanup_step, ctx) != RET_OK) {
    // The failure step still holds it; it is left to that step (a leak of
    // one small object in a failure of the queue itself).
    log_warn("queue clean-up step failed!\n");
  }
  return 1;
}

ret_t report_buttons_ready(widget_t* win) {
  idle_func_t fn = steps().buttons_ready_step;
  return fn ? idle_queue(fn, win) : RET_FAIL;
}

ret_t report_cleanup(family_t family) {
  tk_object_t* ctx = object_default_create();
  if (!ctx) return RET_OOM;
  tk_object_set_prop_int(ctx, "family", family);
  return queue_or_release(steps().cleanup_step, ctx);
}

// ---------------------------------------------------------------- log files

ret_t log_dir_ensure() {
  fs_t* fs = os_fs();
  if (fs_dir_exist(fs, kLogDir)) return RET_OK;
  if (fs_create_dir(fs, kLogDir) == RET_OK && fs_dir_exist(fs, kLogDir)) return RET_OK;
  log_warn("create %s failed!\n", kLogDir);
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
  return path_normalised(std::string(kLogDir) + "/" + g_err_log_name);
}

ret_t err_log_append(const char* entry) {
  if (!entry) return RET_BAD_PARAMS;
  return append_to(err_log_path().c_str(), entry, ", log entry lost!");
}

const char* p_v_info_path() { return kPvInfoPath; }

ret_t p_v_info_append(const char* text) {
  if (!text) return RET_BAD_PARAMS;
  return append_to(kPvInfoPath, text, "!");
}

ret_t p_v_info_clear() {
  // "w+" creates the file too: after a normal exit it exists and is empty,
  // whether or not a connect ever wrote to it.
  fs_file_t* f = fs_open_file(os_fs(), kPvInfoPath, "w+");
  if (!f) {
    log_warn("open %s failed!\n", kPvInfoPath);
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
