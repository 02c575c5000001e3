// QRN151E / QRN150E in configuration files: what each key may hold, as the
// pages let it (choice lists, spin box bounds, the byte and word texts).
// The keys the block carries with a fixed value, or not at all, hold only
// that value: the module never holds another.
#include "device/config_file.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "toolkit/lang.h"

namespace {

const config_rule_t RULES[] = {
    {"change_mode", CHECK_LIST, 0, 0, "1|2|3|4", false},
    {"change_dir", CHECK_LIST, 0, 0, "0|1|2", false},
    {"change_err_check", CHECK_LIST, 0, 0, "否|是", false},
    {"change_can_serial", CHECK_ANY, 0, 0, nullptr, false},
    {"change_id_serial", CHECK_ANY, 0, 0, nullptr, false},
    {"change_star", CHECK_RANGE, 0, 7, nullptr, false},
    {"change_len", CHECK_RANGE, 0, 4, nullptr, false},
    {"change_fh", CHECK_BYTE_TEXT, 0, 0, nullptr, false},
    {"change_fe", CHECK_BYTE_TEXT, 0, 0, nullptr, false},
    {"spi_ff_fnum", CHECK_RANGE, 0, 255, nullptr, false},
    {"spi_ff_time", CHECK_RANGE, 0, 255, nullptr, false},
    {"spi_data_len", CHECK_LIST, 0, 0, "8", false},
    {"spi_bit_tran", CHECK_LIST, 0, 0, "MSB", false},
    {"spi_cpol", CHECK_LIST, 0, 0, "1", false},
    {"spi_cpha", CHECK_LIST, 0, 0, "1", false},
    {"uart_baud_rate", CHECK_RANGE, 1, 19, nullptr, false},
    {"uart_f_distance", CHECK_RANGE, 0, 255, nullptr, false},
    {"uart_bit_num", CHECK_LIST, 0, 0, "8", false},
    {"uart_check", CHECK_LIST, 0, 0, TR_NOOP("无校验"), false},
    {"uart_stop", CHECK_LIST, 0, 0, "1", false},
    {"uart_control", CHECK_LIST, 0, 0, TR_NOOP("无"), false},
    {"can_baud_rate", CHECK_RANGE, 1, 16, nullptr, false},
    {"can_check", CHECK_ANY, 0, 0, nullptr, false},
    {"can_filtration", CHECK_LIST, 0, 0, "0|8", false},
    {"can_sendf_kind", CHECK_LIST, 0, 0, "0|8", false},
    {"can_sendf_flage", CHECK_WORD_TEXT, 0, 0, nullptr, false},
    {"can_scherm", CHECK_WORD_TEXT, 0, 0, nullptr, false},
    {"can_check0", CHECK_WORD_TEXT, 0, 0, nullptr, false},
    {"can_check1", CHECK_WORD_TEXT, 0, 0, nullptr, false},
    {"can_check2", CHECK_WORD_TEXT, 0, 0, nullptr, false},
    {"can_check3", CHECK_WORD_TEXT, 0, 0, nullptr, false},
    {"can_check4", CHECK_WORD_TEXT, 0, 0, nullptr, false},
    {"can_check5", CHECK_WORD_TEXT, 0, 0, nullptr, false},
};

// The change page allows an identifier of at most 2 bytes with standard frames.
std::string cross_check(tk_object_t* props) {
  uint32_t kind = tk_object_get_prop_uint32(props, "can_sendf_kind", 0);
  uint32_t len = tk_object_get_prop_uint32(props, "change_len", 0);
  if (kind == 0 && len > 2)
    return "\"change_len\": " + std::to_string(len) + " is more than 2, the most for standard frames (\"can_sendf_kind\" 0)";
  return "";
}

// What the code view shows: the whole block packed, in the chosen form.
std::string code_text(tk_object_t* props, int32_t code_mode) {
  uint8_t block[QRN151E_BLOCK_SIZE] = {};
  qrn151e_block_pack(props, block);
  uint8_t frame[QRN151E_FRAME_SIZE];
  qrn120e_frame_write_config(block, frame);
  return qrn120e_code_text(frame, code_mode);
}

}  // namespace

const config_family_t QRN151E_CONFIG = {
    FAMILY_QRN151E, QRN151E_DEFAULTS, QRN151E_DEFAULT_COUNT, RULES, sizeof(RULES) / sizeof(RULES[0]),
    cross_check,    code_text,        {"hex", "array"},
};
