// main() of the Qt-free test programs: each process (ctest runs one test
// case per process) gets a fresh temporary tree, the log capture and the
// hand-pumped idle queue. Run as one process, each test also ends with the
// current model back at the start model, as the next test would find it in
// a process of its own.
#include "tw_test.h"

#include <gtest/gtest.h>

#include "device/dev_info.h"

namespace {

struct start_model_keeper : testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { current_model_set(MODEL_AT_START); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tw_test::setup_tree();
  testing::UnitTest::GetInstance()->listeners().Append(new start_model_keeper);
  return RUN_ALL_TESTS();
}
