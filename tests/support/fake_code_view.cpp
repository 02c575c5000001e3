/*
 * Connects the code-view hooks and the log sink to the one live fake. The hooks are plain
 * functions without a context argument, so they reach it through g_fake, set before they are
 * installed. Log lines are recorded and also passed to the earlier sink.
 */
#include "fake_code_view.h"

#include <algorithm>

#include "device/code_view.h"
#include "toolkit/tk_core.h"

namespace {

fake_code_view* g_fake = nullptr;
log_sink_t g_previous_sink = nullptr;

bool read_value(const char* name, int32_t* value) {
  auto it = g_fake->values.find(name);
  if (it == g_fake->values.end()) return false;
  *value = it->second;
  return true;
}

int set_text(const char* text) {
  g_fake->set_calls++;
  if (!g_fake->has_mledit) return 1;
  g_fake->text = text;
  return 0;
}

void sink(int level, const char* text) {
  if (g_fake != nullptr) g_fake->log.emplace_back(text);
  if (g_previous_sink != nullptr) g_previous_sink(level, text);
}

}  // namespace

fake_code_view::fake_code_view() {
  g_fake = this;
  static const code_view_hooks_t hooks = {read_value, set_text};
  code_view_set_hooks(&hooks);
  g_previous_sink = log_set_sink(sink);
}

// The hooks are removed before g_fake is cleared, because read_value and set_text use it without a
// null check.
fake_code_view::~fake_code_view() {
  code_view_set_hooks(nullptr);
  log_set_sink(g_previous_sink);
  g_previous_sink = nullptr;
  g_fake = nullptr;
}

bool fake_code_view::logged(const std::string& line) const {
  return std::find(log.begin(), log.end(), line) != log.end();
}
