// The layouts compiled into the program: each Designer file of res/ui is
// built by a function generated from it at build time (uic), found by the
// layout's name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <QString>

class QWidget;

namespace tkq {

using layout_builder_t = QWidget* (*)(QWidget* parent);
struct layout_t {
  const char* name;  // the file's base name: "home_page", "page_qrn260f_uart", ...
  layout_builder_t build;
};
struct layout_set_t {
  const layout_t* items;
  size_t count;
};

// The program's layouts (res/ui).
const layout_set_t& program_layouts();
// The tests' and benchmarks' (tests/fixtures/ui), compiled into them.
const layout_set_t& fixture_layouts();
// nullptr when the set has no layout of that name.
const layout_t* find_layout(const layout_set_t& set, const QString& name);
// From now on the ui root `root` (tk_set_ui_root) stands for these layouts;
// used by the tests to show their own.
void register_layouts(const std::string& root, std::vector<layout_t> layouts);
// The layouts of the current ui root: the program's when it is unset.
const layout_t* current_layout(const QString& name);

}  // namespace tkq
