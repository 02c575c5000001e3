// Test support shared by every test program: the per-process temporary
// tree, the captured log and bounded waiting.
#pragma once

#include <functional>
#include <string>

namespace tw_test {

// Creates /tmp/tw-test-<pid>-XXXXXX with bin/ (the working directory from then
// on) and res -> <source>/res, tools -> <source>/tools beside it; installs
// the log capture sink and the manual idle dispatcher. The tree goes at exit
// unless TW_KEEP_TREE=1; trees left by processes that died are swept here.
// A second call does nothing.
void setup_tree();
// The tree's root folder ("" before setup_tree).
std::string tree_root();

// Everything the log sink received since the last clear, all levels and
// log_printf lines included. With TW_VERBOSE=1 the lines go to stdout too.
std::string log_text();
void log_clear();
bool log_contains(const std::string& text);
// The capture sink itself, for a test that replaced the sink and restores it.
void log_capture_sink(int level, const char* text);

// Polls pred every millisecond until it holds or timeout_ms passed; the
// result is pred's last answer.
bool wait_until(std::function<bool()> pred, int timeout_ms);

// Threads of this process whose kernel name (the first 15 characters of
// the name a thread was given) is `name`.
int threads_named(const char* name);

// The whole file at path, read through os_fs(); "<missing>" when it cannot
// be opened.
std::string read_file(const char* path);

}  // namespace tw_test
