// QRN120E in configuration files: what each key may hold, as the pages let
// it (choice lists, range checks, spin box clamps).
#include "device/config_file.h"
#include "family_qrn120e/qrn120e_regs.h"

namespace {

constexpr uint32_t WORD_MAX = 0xFFFFFFFF;

const config_rule_t RULES[] = {
    {"change_mode_qrn120e", CHECK_LIST, 0, 0, "1|2|3", false},
    {"change_dir_qrn120e", CHECK_LIST, 0, 0, "0|1|2", false},
    {"change_can_c_qrn120e", CHECK_RANGE, 0, 1, nullptr, false},
    {"change_can_id_qrn120e", CHECK_RANGE, 0, 1, nullptr, false},
    {"change_can_star_qrn120e", CHECK_RANGE, 0, 7, nullptr, false},
    {"change_can_len_qrn120e", CHECK_RANGE, 0, 4, nullptr, false},
    {"change_f_h_qrn120e", CHECK_RANGE, 0, 255, nullptr, false},
    {"change_f_e_qrn120e", CHECK_RANGE, 0, 255, nullptr, false},
    {"spi_number_qrn120e", CHECK_RANGE, 0, 254, nullptr, false},
    {"spi_time_qrn120e", CHECK_RANGE, 0, 254, nullptr, false},
    {"uart_bps_qrn120e", CHECK_RANGE, 1, 16, nullptr, false},
    {"uart_distance_qrn120e", CHECK_RANGE, 0, 16, nullptr, false},
    {"can_bps_qrn120e", CHECK_RANGE, 1, 15, nullptr, false},
    {"can_filtration_mode_qrn120e", CHECK_LIST, 0, 0, "0|8", false},
    {"can_filtration_en_qrn120e", CHECK_RANGE, 0, 1, nullptr, false},
    {"can_send_kind_qrn120e", CHECK_LIST, 0, 0, "0|8", false},
    {"can_send_data_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"can_send_shield_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"can_send_check0_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"can_send_check1_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"can_send_check2_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"can_send_check3_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"can_send_check4_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
    {"can_send_check5_qrn120e", CHECK_RANGE, 0, WORD_MAX, nullptr, false},
};

// The bytes a write keeps from the last read are 0 in a file's frame, as in
// a window that has read nothing yet.
std::string code_text(tk_object_t* props, int32_t code_mode) {
  uint8_t block[QRN120E_BLOCK_SIZE] = {};
  qrn120e_block_pack(props, block);
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(block, frame);
  return qrn120e_code_text(frame, code_mode);
}

}  // namespace

const config_family_t QRN120E_CONFIG = {
    FAMILY_QRN120E, QRN120E_DEFAULTS, QRN120E_DEFAULT_COUNT, RULES, sizeof(RULES) / sizeof(RULES[0]),
    nullptr,        code_text,        {"hex", "array"},
};
