#include "report_recorder.h"

#include <mutex>

#include "app/report.h"

namespace tw_test {

namespace {

struct recorder_t {
  std::mutex m;
  std::vector<report_step_t> steps;
};

// Leaked: a worker released without waiting may still report at exit.
recorder_t& rec() {
  static auto* r = new recorder_t;
  return *r;
}

void add(report_step_t step) {
  std::lock_guard<std::mutex> g(rec().m);
  rec().steps.push_back(std::move(step));
}

ret_t on_progress(void* ctx) {
  auto* o = static_cast<tk_object_t*>(ctx);
  report_step_t s;
  s.what = "progress";
  s.value = tk_object_get_prop_uint32(o, "propgress_value", 0xFFFFFFFF);
  s.text = tk_object_get_prop_string(o, "text_name");
  s.kind = tk_object_get_prop_uint8(o, "flage", 255);
  add(s);
  tk_object_unref(o);
  return RET_OK;
}

// The clean-up step gets the same context and releases it.
ret_t on_fail(void* ctx) {
  auto* o = static_cast<tk_object_t*>(ctx);
  report_step_t s;
  s.what = "fail";
  s.text = tk_object_get_prop_string(o, "progress_text");
  s.kind = tk_object_get_prop_uint8(o, "flage_state", 255);
  s.log = tk_object_get_prop_string(o, "char_log");
  s.family = tk_object_get_prop_int(o, "family", -1);
  s.win = tk_object_get_prop_pointer(o, "win");
  add(s);
  return RET_OK;
}

ret_t on_cleanup(void* ctx) {
  auto* o = static_cast<tk_object_t*>(ctx);
  report_step_t s;
  s.what = "cleanup";
  s.family = o != nullptr ? tk_object_get_prop_int(o, "family", -1) : -1;
  add(s);
  if (o != nullptr) tk_object_unref(o);
  return RET_OK;
}

ret_t on_buttons(void* ctx) {
  report_step_t s;
  s.what = "buttons";
  s.win = ctx;
  add(s);
  return RET_OK;
}

}  // namespace

void report_recorder_install() {
  report_set_steps({on_progress, on_fail, on_cleanup, on_buttons});
  idle_manual_pump();
  report_steps_clear();
}

std::vector<report_step_t> report_steps() {
  idle_manual_pump();
  std::lock_guard<std::mutex> g(rec().m);
  return rec().steps;
}

std::vector<report_step_t> report_steps(const std::string& what) {
  std::vector<report_step_t> out;
  for (report_step_t& s : report_steps())
    if (s.what == what) out.push_back(std::move(s));
  return out;
}

void report_steps_clear() {
  std::lock_guard<std::mutex> g(rec().m);
  rec().steps.clear();
}

std::vector<uint32_t> progress_values(const std::vector<report_step_t>& steps) {
  std::vector<uint32_t> out;
  for (const report_step_t& s : steps)
    if (s.what == "progress") out.push_back(s.value);
  return out;
}

const report_step_t* find_step(const std::vector<report_step_t>& steps, const std::string& what) {
  for (const report_step_t& s : steps)
    if (s.what == what) return &s;
  return nullptr;
}

}  // namespace tw_test
