// Texts the Qt-free layers build for showing: today's Chinese under zh, the
// catalogue's English under en, with the numbers of the same arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bit_timing/bit_timing.h"
#include "device/report.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "toolkit/lang.h"

namespace {

struct shown_case_t {
  const char* name;
  // A function rather than a finished string, because the text must be built after lang_set has
  // chosen the language.
  std::function<std::string()> text;
  const char* zh;
  const char* en;
};

const shown_case_t kShown[] = {
    {"bit timing read-out",
     [] {
       // 32 and 8 make up the 40 tq per bit, with the sample point at 32/40 = 80 %.
       const bt_timing_t t{1, 32, 8};
       return bt_readout_text(t, bt_readout(5, t, 1000));
     },
     "实际速率 1000.000 kbit/s  误差 +0.00%  采样点 80.00%  每位 40 tq",
     "Bit rate 1000.000 kbit/s  error +0.00%  sample point 80.00%  40 tq per bit"},
    {"bit timing without a timing", [] { return bt_readout_text(bt_timing_t{}, bt_readout(2, bt_timing_t{}, 1000)); },
     "请填写非零的 BRP、TSEG1、TSEG2", "Enter a BRP, TSEG1 and TSEG2 other than 0"},
    {"code line",
     [] {
       uint8_t frame[QRN260F_WRITE_FRAME_SIZE];
       qrn260f_frame_write(QRN260F_LEAD_UART, 0, 0x00000100, frame);
       return qrn260f_code_line(0, frame);
     },
     "寄存器 00 的配置指令: AA0702FF00000100007A6A\n", "Register 00 command: AA0702FF00000100007A6A\n"},
    {"module version", [] { return qrn260f_version_text(0x0C170201); }, "V1.2.0 23年12月", "V1.2.0 2023-12"},
    {"progress status", [] { return std::string(lang_text(progress_status_text(PROGRESS_WRITE, true))); },
     "   写配置结束", "   Write finished"},
};

class LangTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The English texts are looked up in this catalogue, so a failed load ends the test here
    // instead of failing each comparison.
    ASSERT_TRUE(lang_catalogue_load(TARNWICK_SOURCE_DIR "/res/locale/en/LC_MESSAGES/tarnwick.mo", &error)) << error;
  }
  // The language holds for the whole process, so it goes back to zh for the tests that follow.
  void TearDown() override { lang_set(ui_lang_t::zh); }
};

TEST_F(LangTexts, BuiltForShowingInTheChosenLanguage) {
  for (const shown_case_t& c : kShown) {
    SCOPED_TRACE(c.name);
    // Each case is built twice from the same arguments, so a text that kept the language of its
    // first build would fail under en.
    lang_set(ui_lang_t::zh);
    EXPECT_EQ(c.text(), c.zh);
    lang_set(ui_lang_t::en);
    EXPECT_EQ(c.text(), c.en);
  }
}

}  // namespace
