/*
 * Stores each report callback as one report_step_t in a single process-wide list, which tests read
 * back as copies. report_recorder_install() must come first, since it hands the callbacks to the
 * report layer; from then on steps travel from the idle queue through add() into the list. Reading
 * pumps that queue first, so a step still waiting in it is not missed. worker_start() and
 * worker_finish() wrap one worker's run around this.
 */
#include "report_recorder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "device/exchange_workers.h"
#include "device/report.h"
#include "tw_test.h"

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

void on_progress(const progress_report_t& r) {
  report_step_t s;
  s.what = "progress";
  s.value = r.value;
  s.text = r.text.value_or("");
  s.kind = r.kind;
  s.family = r.family;
  s.operation = r.operation;
  add(s);
}

void on_fail(const fail_report_t& r) {
  report_step_t s;
  s.what = "fail";
  s.text = r.step_text.value_or("");
  s.kind = r.operation;
  s.operation = r.operation;
  s.log = r.log_entry.value_or("");
  s.family = r.family;
  s.win = r.win;
  add(s);
}

void on_cleanup(const report_end_t& end) {
  report_step_t s;
  s.what = "cleanup";
  s.family = end.family;
  s.operation = end.operation;
  add(s);
}

void on_buttons(widget_t* win) {
  report_step_t s;
  s.what = "buttons";
  s.win = win;
  add(s);
}

}  // namespace

void report_recorder_install() {
  report_set_steps({on_progress, on_fail, on_cleanup, on_buttons});
  // Steps left in the queue by earlier work run here, into the recorder, so the clear below drops
  // them too.
  idle_manual_pump();
  report_steps_clear();
}

std::vector<report_step_t> report_steps() {
  // Pumped before the lock is taken: the recorders that run here lock the same non-recursive mutex
  // in add(), and would deadlock under it.
  idle_manual_pump();
  std::lock_guard<std::mutex> g(rec().m);
  return rec().steps;
}

std::vector<report_step_t> report_steps(const std::string& what) {
  std::vector<report_step_t> out;
  // The steps come from a copy, so moving them out leaves the record itself whole.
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

// The result points into the caller's vector, so it must not be used once that vector is changed
// or gone.
const report_step_t* find_step(const std::vector<report_step_t>& steps, const std::string& what) {
  for (const report_step_t& s : steps)
    if (s.what == what) return &s;
  return nullptr;
}

namespace {
std::mutex g_port_m;
std::string g_port;
}  // namespace

void worker_port_set(const char* text) {
  std::lock_guard<std::mutex> g(g_port_m);
  g_port = text != nullptr ? text : "";
}

std::string worker_port() {
  std::lock_guard<std::mutex> g(g_port_m);
  return g_port;
}

tk_thread_t* worker_start(worker_entry_t entry, const char* name, widget_t* home, const com_timing_t& timing) {
  // Cleared before the thread exists; a clear after the start could drop the new worker's first
  // steps.
  report_steps_clear();
  tk_thread_t* t = worker_thread_start(entry, name, worker_args_t{home, current_model_get(), worker_port(), timing});
  EXPECT_NE(t, nullptr) << name;
  return t;
}

std::vector<report_step_t> worker_finish(tk_thread_t* t, tk_mutex_t* lock, int bound_ms) {
  if (t == nullptr) return {};
  const bool ended = wait_until([t] { return !tk_thread_is_running(t); }, bound_ms);
  EXPECT_TRUE(ended) << "worker still running after " << bound_ms << " ms";
  if (ended) tk_thread_join(t);
  tk_thread_destroy(t);
  idle_manual_pump();
  // Released on every path: a page handler on the GUI thread could go on.
  EXPECT_EQ(tk_mutex_try_lock(lock), RET_OK) << "lock still held";
  tk_mutex_unlock(lock);
  return report_steps();
}

void expect_entry(const std::string& entry, const std::string& before, const std::string& after) {
  // Keeps the subtractions below from wrapping and the two ends from overlapping. With before "a["
  // and after "]b", the ten characters of "a[9-5-30]b" leave 10 - 2 - 2 = 6 for the time,
  // "9-5-30".
  ASSERT_GE(entry.size(), before.size() + after.size()) << entry;
  EXPECT_EQ(entry.substr(0, before.size()), before) << entry;
  EXPECT_EQ(entry.substr(entry.size() - after.size()), after) << entry;
  const std::string time = entry.substr(before.size(), entry.size() - before.size() - after.size());
  EXPECT_TRUE(std::regex_match(time, std::regex("[0-9]{1,2}-[0-9]{1,2}-[0-9]{1,2}"))) << entry;
}

}  // namespace tw_test
