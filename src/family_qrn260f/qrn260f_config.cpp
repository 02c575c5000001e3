// QRN260F family in configuration files: what each key may hold, as the
// pages let it (choice lists, spin box bounds, filter word widths).
#include "device/config_file.h"
#include "family_qrn260f/qrn260f_regs.h"

namespace {

// All 11 bits set, 2047 in decimal; the largest value accepted for the standard filter words.
constexpr uint32_t STD_ID_MAX = 0x7FF;
// All 29 bits set; the bound for the keys with _e_ in their names.
constexpr uint32_t EXT_ID_MAX = 0x1FFFFFFF;
// With 0 as the lower bound this admits every 32-bit value, so such a rule limits nothing.
constexpr uint32_t WORD_MAX = 0xFFFFFFFF;

// Each row names a key with its lowest and highest value, both allowed. Keys that exist for both
// channels have the same bounds in their canfd1 and canfd2 rows; change these in pairs, because
// one page table serves both channels. The canfd_bps_do keys carry no channel number and have one
// row each.
const config_rule_t RULES[] = {
    {"change_mode_qrn260f", CHECK_RANGE, 0, 1, nullptr, false},
    {"change_can_channel_qrn260f", CHECK_RANGE, 0, 1, nullptr, false},
    {"change_protcol_qrn260f", CHECK_RANGE, 0, 2, nullptr, false},
    {"uart1_bps_qrn260f", CHECK_RANGE, 0, 24, nullptr, false},
    {"uart2_bps_qrn260f", CHECK_RANGE, 0, 24, nullptr, false},
    {"spi_picture_qrn260f", CHECK_RANGE, 0, 99, nullptr, false},
    {"spi_time_qrn260f", CHECK_RANGE, 0, 255, nullptr, false},
    {"canfd1_speed_zc_qrn260f", CHECK_RANGE, 0, 10, nullptr, false},
    {"canfd2_speed_zc_qrn260f", CHECK_RANGE, 0, 10, nullptr, false},
    {"canfd1_speed_data_qrn260f", CHECK_RANGE, 0, 6, nullptr, false},
    {"canfd2_speed_data_qrn260f", CHECK_RANGE, 0, 6, nullptr, false},
    {"canfd1_mode_qrn260f", CHECK_RANGE, 0, 2, nullptr, false},
    {"canfd2_mode_qrn260f", CHECK_RANGE, 0, 2, nullptr, false},
    {"canfd1_leach_mode_qrn260f", CHECK_RANGE, 0, 2, nullptr, false},
    {"canfd2_leach_mode_qrn260f", CHECK_RANGE, 0, 2, nullptr, false},
    {"canfd1_brs_qrn260f", CHECK_RANGE, 0, 1, nullptr, false},
    {"canfd2_brs_qrn260f", CHECK_RANGE, 0, 1, nullptr, false},
    {"canfd1_brs_do_button_qrn260f", CHECK_RANGE, 0, 1, nullptr, false},
    {"canfd2_brs_do_button_qrn260f", CHECK_RANGE, 0, 1, nullptr, false},
    {"canfd1_scherm_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd1_check0_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd1_check1_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd1_check2_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd1_check3_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd1_scherm_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd1_check0_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd1_check1_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd1_check2_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd1_check3_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd2_scherm_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd2_check0_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd2_check1_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd2_check2_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd2_check3_qrn260f", CHECK_RANGE, 0, STD_ID_MAX, nullptr, false},
    {"canfd2_scherm_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd2_check0_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd2_check1_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd2_check2_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    {"canfd2_check3_e_qrn260f", CHECK_RANGE, 0, EXT_ID_MAX, nullptr, false},
    // The calculator's packed halves: its confirmation may store any 16-bit values.
    {"canfd_bps_do_div_qrn260f", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"canfd_bps_do_brp_z_qrn260f", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"canfd_bps_do_tseg1_z_qrn260f", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"canfd_bps_do_tseg2_z_qrn260f", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"canfd_bps_do_brp_c_qrn260f", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"canfd_bps_do_tseg1_c_qrn260f", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"canfd_bps_do_tseg2_c_qrn260f", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"version", CHECK_RANGE, 0, WORD_MAX, nullptr, true},
};

// Makes the code text directly from a property object: the keys are packed into register words,
// the words are put into frames, and the frames are printed. The words and frames are locals, so
// each call starts afresh and keeps nothing for the next. code_mode is cut to its low byte before
// it selects the lead, so 256 acts like 0.
std::string code_text(tk_object_t* props, int32_t code_mode) {
  // Zeroed so that a word the pack does not fill has a defined value instead of whatever was on
  // the stack.
  uint32_t regs[QRN260F_IMAGE_WORDS] = {};
  qrn260f_regs_pack(props, regs);
  qrn260f_frame_t frames[QRN260F_REG_COUNT];
  // The record keeps the choice as a byte.
  qrn260f_frames_build(regs, qrn260f_lead(static_cast<uint8_t>(code_mode)), frames);
  // Comes last because it reads the frames that qrn260f_frames_build has just filled from the
  // packed words.
  return qrn260f_code_text(frames);
}

}  // namespace

// Hands the rules and code_text, both local to this namespace, to the configuration code. The
// initialisers are matched by position, so their order must follow the fields of config_family_t.
// The rule count is computed from RULES and follows added rows. Being const, the object is visible
// to other sources only if an included header declares it extern first.
const config_family_t QRN260F_CONFIG = {
    FAMILY_QRN260F, QRN260F_DEFAULTS, QRN260F_DEFAULT_COUNT, RULES, sizeof(RULES) / sizeof(RULES[0]),
    nullptr,        code_text,        {"uart", "spi"},
};
