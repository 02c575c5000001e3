// The theme and the CJK font: a fixture window drawn for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>

#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"

namespace {

std::string cell(void*, int32_t row, int32_t col) {
  static const char* kCols[] = {"", "10:24:05.118", "发送", "0x123", "11 22 33 44 55 66 77 88"};
  return col == 0 ? std::to_string(row + 1) : kCols[col % 5];
}

TEST(TkTheme, FixtureWindowRendersWithThemeAndChineseFont) {
  tw_test::fixture_ui_scope ui;
  // The theme comes from ../res of the test tree, as in the program.
  EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("TabButton")));
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans CJK SC"));

  widget_t* win = window_open("tk_theme");
  ASSERT_NE(win, nullptr);
  widget_t* dev = widget_lookup(win, "combo_box_ex_dev", true);
  combo_box_append_option(dev, 2, "QRN260F");
  widget_t* port = widget_lookup(win, "combo_box_ex_serial", true);
  combo_box_append_option(port, 0, "ttyUSB0");
  widget_t* table = widget_lookup(win, "table", true);
  table_client_set_loader(table, cell, nullptr);
  table_client_set_rows(table, 200);
  tw_test::pump(50);

  const std::string path = tw_test::save_screenshot(window_manager(), "tk_theme");
  ASSERT_FALSE(path.empty());
  const QImage shot(QString::fromStdString(path));
  EXPECT_EQ(shot.size(), QSize(1280, 750));
}

}  // namespace
