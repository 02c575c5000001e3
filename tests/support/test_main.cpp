// main() of the Qt-free test programs: each process (ctest runs one test
// case per process) gets a fresh temporary tree, the log capture and the
// hand-pumped idle queue.
#include "tw_test.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tw_test::setup_tree();
  return RUN_ALL_TESTS();
}
