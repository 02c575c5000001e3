// main() of the GUI test programs: the per-process temporary tree, then the
// Qt application (offscreen unless a platform is chosen) and the adapter with
// the real theme from ../res.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "toolkit/tk_gui.h"
#include "tw_test.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tw_test::setup_tree();
  // No display is needed, whoever runs the program.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tk_app_config_t config;
  config.res_root = "../res";
  tk_init(config, &argc, argv);
  return RUN_ALL_TESTS();
}
