/*
 * Translates between the record's properties and the configuration block exchanged with the
 * device, and makes the texts of the code view. Properties are packed into the block, the block is
 * wrapped in a write frame, and the frame is turned into a hexadecimal and a list text, one of
 * which is shown. Unpacking goes the other way, from block to properties. Block, frame and texts
 * live in one state object per family, which the record-level functions use under a record_hold.
 */
#include "family_qrn120e/qrn120e_regs.h"

#include "device/code_view.h"
#include "device/mutex_hold.h"

// The types must agree with the field tables below: keys in BYTE_FIELDS are PROP_U8, keys in
// WORD_FIELDS PROP_U32.
const prop_default_t QRN120E_DEFAULTS[] = {
    {"change_mode_qrn120e", PROP_U8, 2, nullptr},
    {"change_dir_qrn120e", PROP_U8, 0, nullptr},
    {"change_can_c_qrn120e", PROP_U8, 0, nullptr},
    {"change_can_id_qrn120e", PROP_U8, 0, nullptr},
    {"change_can_star_qrn120e", PROP_U8, 0, nullptr},
    {"change_can_len_qrn120e", PROP_U8, 4, nullptr},
    {"change_f_h_qrn120e", PROP_U8, 64, nullptr},
    {"change_f_e_qrn120e", PROP_U8, 26, nullptr},
    {"spi_number_qrn120e", PROP_U8, 15, nullptr},
    {"spi_time_qrn120e", PROP_U8, 5, nullptr},
    {"uart_bps_qrn120e", PROP_U8, 1, nullptr},
    {"uart_distance_qrn120e", PROP_U8, 2, nullptr},
    {"can_bps_qrn120e", PROP_U8, 8, nullptr},
    {"can_filtration_mode_qrn120e", PROP_U8, 8, nullptr},
    {"can_filtration_en_qrn120e", PROP_U8, 0, nullptr},
    {"can_send_kind_qrn120e", PROP_U8, 8, nullptr},
    {"can_send_data_qrn120e", PROP_U32, 0, nullptr},
    {"can_send_shield_qrn120e", PROP_U32, 0xFFFFFFFF, nullptr},
    {"can_send_check0_qrn120e", PROP_U32, 0, nullptr},
    {"can_send_check1_qrn120e", PROP_U32, 0, nullptr},
    {"can_send_check2_qrn120e", PROP_U32, 0, nullptr},
    {"can_send_check3_qrn120e", PROP_U32, 0, nullptr},
    {"can_send_check4_qrn120e", PROP_U32, 0, nullptr},
    {"can_send_check5_qrn120e", PROP_U32, 0, nullptr},
};
const size_t QRN120E_DEFAULT_COUNT = sizeof(QRN120E_DEFAULTS) / sizeof(QRN120E_DEFAULTS[0]);

ret_t qrn120e_write_defaults(tk_object_t* props) {
  return prop_defaults_write(props, QRN120E_DEFAULTS, QRN120E_DEFAULT_COUNT);
}

namespace {

// A packed field: its key, its block offset and the fall-back (equal to the
// created value for this family).
struct field_t {
  const char* key;
  // For a word, the position of its most significant byte; it takes this byte and the next three.
  size_t offset;
  uint32_t fallback;
};

const field_t BYTE_FIELDS[] = {
    {"uart_bps_qrn120e", 0, 1},
    {"can_bps_qrn120e", 4, 8},
    {"can_filtration_en_qrn120e", 8, 0},
    {"can_filtration_mode_qrn120e", 9, 8},
    {"change_mode_qrn120e", 42, 2},
    {"change_dir_qrn120e", 43, 0},
    {"uart_distance_qrn120e", 44, 2},
    {"change_can_c_qrn120e", 45, 0},
    {"change_can_id_qrn120e", 46, 0},
    {"can_send_kind_qrn120e", 47, 8},
    {"change_can_len_qrn120e", 52, 4},  // length before start
    {"change_can_star_qrn120e", 53, 0},
    {"change_f_h_qrn120e", 54, 64},
    {"change_f_e_qrn120e", 55, 26},
    {"spi_number_qrn120e", 56, 15},
    {"spi_time_qrn120e", 57, 5},
};

// Check words 1 and 2 are not adjacent: word 1 ends at offset 21 and word 2 starts at 26.
const field_t WORD_FIELDS[] = {
    {"can_send_shield_qrn120e", 10, 0xFFFFFFFF},
    {"can_send_check0_qrn120e", 14, 0},
    {"can_send_check1_qrn120e", 18, 0},
    {"can_send_check2_qrn120e", 26, 0},
    {"can_send_check3_qrn120e", 30, 0},
    {"can_send_check4_qrn120e", 34, 0},
    {"can_send_check5_qrn120e", 38, 0},
    {"can_send_data_qrn120e", 48, 0},
};

// Most significant byte first, whatever the host's byte order: 0x12345678 is stored as 12 34 56
// 78.
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t get_be32(const uint8_t* p) {
  // The casts come before the shifts because a uint8_t promotes to signed int, where a byte of
  // 0x80 or more shifted by 24 would reach the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

}  // namespace

// Offsets 5 to 7 and 22 to 25 are not written and keep what the block held before. The caller must
// therefore pass an initialised block: the family state or a zeroed one.
void qrn120e_block_pack(tk_object_t* props, uint8_t block[QRN120E_BLOCK_SIZE]) {
  for (const field_t& f : BYTE_FIELDS) {
    block[f.offset] = tk_object_get_prop_uint8(props, f.key, static_cast<uint8_t>(f.fallback));
  }
  // Offsets 1 to 3, 58 and 59 have no property. They are set on each pack, so values read from a
  // device do not survive there.
  block[1] = 8;  // UART data bits
  block[2] = 1;  // UART stop bits
  block[3] = 0;
  block[58] = 1;  // SPI clock polarity
  block[59] = 1;  // SPI clock phase
  for (const field_t& f : WORD_FIELDS) {
    put_be32(block + f.offset, tk_object_get_prop_uint32(props, f.key, f.fallback));
  }
}

// Stores the bytes as they come, without range checks, and skips offsets that have no field.
void qrn120e_block_unpack(const uint8_t block[QRN120E_BLOCK_SIZE], tk_object_t* props) {
  for (const field_t& f : BYTE_FIELDS) tk_object_set_prop_uint8(props, f.key, block[f.offset]);
  for (const field_t& f : WORD_FIELDS) tk_object_set_prop_uint32(props, f.key, get_be32(block + f.offset));
}

// ------------------------------------------------------------ family state

family_codec_t* qrn120e_state_make() { return new qrn120e_state_t; }

// Needs the family's codec to exist already. The cast holds because the family row names
// qrn120e_state_make as its maker.
qrn120e_state_t& qrn120e_state() { return *static_cast<qrn120e_state_t*>(family_codec(FAMILY_QRN120E)); }

// Each step reads the result of the one before, so the order is fixed. Both texts are made, so
// changing the display form needs no repacking.
void qrn120e_state_rebuild(tk_object_t* props, qrn120e_state_t& state) {
  qrn120e_block_pack(props, state.qrn120e_block);
  qrn120e_frame_write_config(state.qrn120e_block, state.code_frame);
  state.hex_text = qrn120e_hex_form(state.code_frame, sizeof(state.code_frame));
  state.list_text = qrn120e_list_form(state.code_frame, sizeof(state.code_frame));
}

// Returns a reference into the state, which the next rebuild overwrites; use it while the record
// is held.
const std::string& qrn120e_state_text(const qrn120e_state_t& state, int32_t code_mode) {
  return code_mode != 0 ? state.list_text : state.hex_text;
}

ret_t qrn120e_pack(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  qrn120e_block_pack(dev->props, qrn120e_state().qrn120e_block);
  return RET_OK;
}

ret_t qrn120e_unpack(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  qrn120e_block_unpack(qrn120e_state().qrn120e_block, dev->props);
  return RET_OK;
}

ret_t qrn120e_rebuild(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  qrn120e_state_rebuild(dev->props, qrn120e_state());
  return RET_OK;
}

ret_t qrn120e_render_show_step(void* ctx) {
  auto* dev = static_cast<dev_info_t*>(ctx);
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  // A missing widget reads as 0: the hexadecimal form.
  const std::string& text = qrn120e_state_text(qrn120e_state(), code_view_value("code_mode_qrn120e"));
  // A failed text update is only logged; the step still returns RET_OK.
  if (code_view_set_text(text.c_str()) != 0) log_printf("set mledit_text failed!\n");
  return RET_OK;
}

ret_t qrn120e_render(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  // Held across both steps so the text shown belongs to the properties just packed. Both callees
  // take the hold again, so it must allow nesting on one thread.
  record_hold hold(dev);
  qrn120e_rebuild(dev);
  qrn120e_render_show_step(dev);
  return RET_OK;
}

// Changes properties only; block, frame and texts stay as they were until the next rebuild.
ret_t qrn120e_restore_defaults(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  return qrn120e_write_defaults(dev->props);
}
