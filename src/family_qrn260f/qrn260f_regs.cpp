/*
 * Converts the record's properties to a 35-word register image and back, wraps registers in
 * CRC-protected frames and prints those frames as the code text. A rebuild packs the properties,
 * then builds the UART and SPI frame sets and their texts from the same image. In the other
 * direction a reply is checked, its words are copied into an image, and that image is unpacked
 * into properties. The record operations share one family state and hold the record's lock while
 * they use it.
 */
#include "family_qrn260f/qrn260f_regs.h"

#include <cstdio>
#include <cstring>

#include "device/code_view.h"
#include "device/mutex_hold.h"
#include "toolkit/lang.h"

// Small values are mostly list indexes: UART rate 10 is "115.2k", and host 1 with channels 1 is
// choice 2, both UARTs to both CAN FD channels. These are written values; the fall-backs used in
// packing apply to absent keys and can differ, as 0 against 0xFFFFFFFF for canfd1_scherm_qrn260f.
const prop_default_t QRN260F_DEFAULTS[] = {
    {"change_mode_qrn260f", PROP_U8, 1, nullptr},
    {"change_can_channel_qrn260f", PROP_U8, 1, nullptr},
    {"change_protcol_qrn260f", PROP_U8, 1, nullptr},
    {"uart1_bps_qrn260f", PROP_U8, 10, nullptr},
    {"uart2_bps_qrn260f", PROP_U8, 10, nullptr},
    {"spi_picture_qrn260f", PROP_U8, 9, nullptr},
    {"spi_time_qrn260f", PROP_U8, 9, nullptr},
    {"canfd1_speed_zc_qrn260f", PROP_U8, 10, nullptr},
    {"canfd2_speed_zc_qrn260f", PROP_U8, 10, nullptr},
    {"canfd1_speed_data_qrn260f", PROP_U8, 6, nullptr},
    {"canfd2_speed_data_qrn260f", PROP_U8, 6, nullptr},
    {"canfd1_mode_qrn260f", PROP_U8, 2, nullptr},
    {"canfd2_mode_qrn260f", PROP_U8, 2, nullptr},
    {"canfd1_leach_mode_qrn260f", PROP_U8, 2, nullptr},
    {"canfd2_leach_mode_qrn260f", PROP_U8, 2, nullptr},
    {"canfd1_brs_qrn260f", PROP_U8, 1, nullptr},
    {"canfd2_brs_qrn260f", PROP_U8, 1, nullptr},
    {"canfd1_brs_do_button_qrn260f", PROP_U8, 0, nullptr},
    {"canfd2_brs_do_button_qrn260f", PROP_U8, 0, nullptr},
    {"canfd1_scherm_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check0_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check1_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check2_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check3_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_scherm_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check0_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check1_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check2_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd1_check3_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_scherm_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check0_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check1_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check2_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check3_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_scherm_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check0_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check1_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check2_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd2_check3_e_qrn260f", PROP_U32, 0, nullptr},
    {"canfd_bps_do_div_qrn260f", PROP_U32, 0x40004, nullptr},
    {"canfd_bps_do_brp_z_qrn260f", PROP_U32, 0x10001, nullptr},
    {"canfd_bps_do_tseg1_z_qrn260f", PROP_U32, 0x200020, nullptr},
    {"canfd_bps_do_tseg2_z_qrn260f", PROP_U32, 0x80008, nullptr},
    {"canfd_bps_do_brp_c_qrn260f", PROP_U32, 0x10001, nullptr},
    {"canfd_bps_do_tseg1_c_qrn260f", PROP_U32, 0x60006, nullptr},
    {"canfd_bps_do_tseg2_c_qrn260f", PROP_U32, 0x20002, nullptr},
    {"version", PROP_U32, 0, nullptr},
};
// The header declares the array without a size, so other files cannot use sizeof on it and need
// this count.
const size_t QRN260F_DEFAULT_COUNT = sizeof(QRN260F_DEFAULTS) / sizeof(QRN260F_DEFAULTS[0]);

// The last argument names the key to leave out; nullptr leaves out none.
ret_t qrn260f_write_defaults(tk_object_t* props, bool with_version) {
  return prop_defaults_write(props, QRN260F_DEFAULTS, QRN260F_DEFAULT_COUNT, with_version ? nullptr : "version");
}

namespace {

// The whole words of registers 7..33 and the version word, with their fall-backs.
struct word_key_t {
  const char* key;
  // Used in packing when the key is absent; unpacking ignores it.
  uint32_t fallback;
};
// The position is the register number: entry i belongs to word 7 + i. canfd2_scherm_qrn260f is
// entry 10 and so word 17, and "version" is entry 27 and so word 34. Inserting or swapping rows
// moves settings to other registers.
const word_key_t WORD_KEYS[] = {
    {"canfd1_scherm_qrn260f", 0xFFFFFFFF},   {"canfd1_check0_qrn260f", 0},
    {"canfd1_check1_qrn260f", 0},            {"canfd1_check2_qrn260f", 0},
    {"canfd1_check3_qrn260f", 0},            {"canfd1_scherm_e_qrn260f", 0xFFFFFFFF},
    {"canfd1_check0_e_qrn260f", 0},          {"canfd1_check1_e_qrn260f", 0},
    {"canfd1_check2_e_qrn260f", 0},          {"canfd1_check3_e_qrn260f", 0},
    {"canfd2_scherm_qrn260f", 0xFFFFFFFF},   {"canfd2_check0_qrn260f", 0},
    {"canfd2_check1_qrn260f", 0},            {"canfd2_check2_qrn260f", 0},
    {"canfd2_check3_qrn260f", 0},            {"canfd2_scherm_e_qrn260f", 0xFFFFFFFF},
    {"canfd2_check0_e_qrn260f", 0},          {"canfd2_check1_e_qrn260f", 0},
    {"canfd2_check2_e_qrn260f", 0},          {"canfd2_check3_e_qrn260f", 0},
    {"canfd_bps_do_div_qrn260f", 0},         {"canfd_bps_do_brp_z_qrn260f", 0},
    {"canfd_bps_do_tseg1_z_qrn260f", 0},     {"canfd_bps_do_tseg2_z_qrn260f", 0},
    {"canfd_bps_do_brp_c_qrn260f", 0},       {"canfd_bps_do_tseg1_c_qrn260f", 0},
    {"canfd_bps_do_tseg2_c_qrn260f", 0},     {"version", 0},
};
constexpr size_t FIRST_WORD_REG = 7;
// Catches a row added or removed, but not two rows swapped.
static_assert(FIRST_WORD_REG + sizeof(WORD_KEYS) / sizeof(WORD_KEYS[0]) == QRN260F_IMAGE_WORDS);

// The six settings of one CAN FD channel (register 5 or 6).
struct channel_keys_t {
  // Bits 0..7 of the channel's register.
  const char* speed_zc;
  // Bits 8..15.
  const char* speed_data;
  // Bits 16..17, so values above 3 do not fit.
  const char* mode;
  // Bits 18..19, again two bits.
  const char* leach_mode;
  // Bit 20.
  const char* brs;
  // Bit 21, the highest bit in use.
  const char* brs_do_button;
};
// Entry 0 is register 5 and entry 1 is register 6, in packing and unpacking alike.
const channel_keys_t CHANNEL_KEYS[2] = {
    {"canfd1_speed_zc_qrn260f", "canfd1_speed_data_qrn260f", "canfd1_mode_qrn260f",
     "canfd1_leach_mode_qrn260f", "canfd1_brs_qrn260f", "canfd1_brs_do_button_qrn260f"},
    {"canfd2_speed_zc_qrn260f", "canfd2_speed_data_qrn260f", "canfd2_mode_qrn260f",
     "canfd2_leach_mode_qrn260f", "canfd2_brs_qrn260f", "canfd2_brs_do_button_qrn260f"},
};

// Returns 32 bits so that the shifts and multiplications of the callers run in uint32_t.
uint32_t get_u8(tk_object_t* props, const char* key, uint8_t fallback) {
  return tk_object_get_prop_uint8(props, key, fallback);
}

// The creation defaults 10, 6, 2, 2, 1, 0 give 0x1A060A: 0x0A, 0x06 in the second byte, and 0x1A
// from 2, 2 << 2 and 1 << 4. A mode of 4 would set bit 18 and so change leach_mode.
uint32_t channel_pack(tk_object_t* props, const channel_keys_t& k) {
  // ORed without masking: the pages keep each field within its bits.
  return get_u8(props, k.speed_zc, 10) | get_u8(props, k.speed_data, 6) << 8 | get_u8(props, k.mode, 1) << 16 |
         get_u8(props, k.leach_mode, 2) << 18 | get_u8(props, k.brs, 0) << 20 |
         get_u8(props, k.brs_do_button, 0) << 21;
}

// Reverses channel_pack: 0x1A060A gives 10 and 6 from the low bytes, and flags 0x1A splits into 2,
// 2, 1 and 0. Bits 22..31 are ignored.
void channel_unpack(uint32_t reg, tk_object_t* props, const channel_keys_t& k) {
  uint8_t flags = static_cast<uint8_t>(reg >> 16);
  tk_object_set_prop_uint8(props, k.speed_zc, static_cast<uint8_t>(reg));
  tk_object_set_prop_uint8(props, k.speed_data, static_cast<uint8_t>(reg >> 8));
  tk_object_set_prop_uint8(props, k.mode, flags & 0x03);
  tk_object_set_prop_uint8(props, k.leach_mode, (flags >> 2) & 0x03);
  tk_object_set_prop_uint8(props, k.brs, (flags >> 4) & 0x01);
  tk_object_set_prop_uint8(props, k.brs_do_button, (flags >> 5) & 0x01);
}

// Writes byte by byte, so the result is low byte first whatever the byte order of the host.
void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// Splits the choice at zero just as qrn260f_frames_for and qrn260f_text_for do; all three must
// keep the same rule.
uint8_t qrn260f_lead(uint8_t code_mode_choice) {
  return code_mode_choice == 0 ? QRN260F_LEAD_UART : QRN260F_LEAD_SPI;
}

void qrn260f_regs_pack(tk_object_t* props, uint32_t regs[QRN260F_IMAGE_WORDS]) {
  regs[0] = get_u8(props, "change_mode_qrn260f", 1);
  // Bit 0 is the channel value and bits 1..2 the host interface: 1 and 1 give 3. With both keys
  // absent the word is 0 + 2 * 3 = 6.
  regs[1] = get_u8(props, "change_can_channel_qrn260f", 0) + 2 * get_u8(props, "change_protcol_qrn260f", 3);
  regs[2] = get_u8(props, "uart1_bps_qrn260f", 15);
  regs[3] = get_u8(props, "uart2_bps_qrn260f", 15);
  // The picture value is the low byte and the time the second one: 9 and 9 give 0x0909.
  regs[4] = get_u8(props, "spi_picture_qrn260f", 7) + 256 * get_u8(props, "spi_time_qrn260f", 4);
  regs[5] = channel_pack(props, CHANNEL_KEYS[0]);
  regs[6] = channel_pack(props, CHANNEL_KEYS[1]);
  // Also fills word 34 with the version, which qrn260f_frames_build does not turn into a frame.
  for (size_t i = 0; i < sizeof(WORD_KEYS) / sizeof(WORD_KEYS[0]); i++) {
    regs[FIRST_WORD_REG + i] = tk_object_get_prop_uint32(props, WORD_KEYS[i].key, WORD_KEYS[i].fallback);
  }
}

// Reads the fields at the places where qrn260f_regs_pack puts them, so a change to one needs the
// same change in the other. Byte fields keep their low eight bits: 0x10A in word 2 is stored as
// 0x0A.
void qrn260f_regs_unpack(const uint32_t regs[QRN260F_IMAGE_WORDS], tk_object_t* props) {
  tk_object_set_prop_uint8(props, "change_mode_qrn260f", static_cast<uint8_t>(regs[0]));
  tk_object_set_prop_uint8(props, "change_can_channel_qrn260f", regs[1] & 0x01);
  // Word 3 gives channel 1 above and host 3 >> 1 = 1 here.
  tk_object_set_prop_uint8(props, "change_protcol_qrn260f", (regs[1] >> 1) & 0x03);
  tk_object_set_prop_uint8(props, "uart1_bps_qrn260f", static_cast<uint8_t>(regs[2]));
  tk_object_set_prop_uint8(props, "uart2_bps_qrn260f", static_cast<uint8_t>(regs[3]));
  tk_object_set_prop_uint8(props, "spi_picture_qrn260f", static_cast<uint8_t>(regs[4]));
  tk_object_set_prop_uint8(props, "spi_time_qrn260f", static_cast<uint8_t>(regs[4] >> 8));
  channel_unpack(regs[5], props, CHANNEL_KEYS[0]);
  channel_unpack(regs[6], props, CHANNEL_KEYS[1]);
  // Includes word 34, so unpacking an image also replaces the "version" property.
  for (size_t i = 0; i < sizeof(WORD_KEYS) / sizeof(WORD_KEYS[0]); i++) {
    tk_object_set_prop_uint32(props, WORD_KEYS[i].key, regs[FIRST_WORD_REG + i]);
  }
}

// The second byte counts the bytes between itself and the CRC: command, 0xFF, register and four
// value bytes make 7. The value goes out low byte first.
void qrn260f_frame_write(uint8_t lead, uint8_t reg, uint32_t value, uint8_t out[QRN260F_WRITE_FRAME_SIZE]) {
  out[0] = lead;
  out[1] = 0x07;
  out[2] = QRN260F_CMD_WRITE;
  out[3] = 0xFF;
  out[4] = reg;
  for (int i = 0; i < 4; i++) out[5 + i] = static_cast<uint8_t>(value >> (8 * i));
  // Must come last, since the CRC covers the nine bytes before it, the lead byte included. UART
  // and SPI frames for the same register therefore differ in their CRC input as well.
  put_le16(out + 9, crc16_x25(out, 9));
}

// The length is 2 here, for the command and 0xFF; the CRC covers the first four bytes.
void qrn260f_frame_read_all(uint8_t lead, uint8_t out[QRN260F_READ_REQUEST_SIZE]) {
  out[0] = lead;
  out[1] = 0x02;
  out[2] = QRN260F_CMD_READ_ALL;
  out[3] = 0xFF;
  put_le16(out + 4, crc16_x25(out, 4));
}

// The CRC is tested first, so a damaged frame is reported as FRAME_BAD_CHECK and not as a wrong
// header or status. The lead byte is not compared, yet it is part of the CRC.
frame_check_t qrn260f_ack_check(const uint8_t in[QRN260F_ACK_SIZE]) {
  if (get_le16(in + 5) != crc16_x25(in, 5)) return FRAME_BAD_CHECK;
  if (in[1] != 0x03 || in[2] != QRN260F_CMD_WRITE || in[3] != 0xFF) return FRAME_BAD_HEADER;
  if (in[4] != QRN260F_ACK_OK) return FRAME_BAD_STATUS;
  return FRAME_OK;
}

// The CRC sits at 144, after 4 header bytes and 35 words of 4 bytes. The length 0x8E is 142: those
// 140 bytes plus command and 0xFF.
frame_check_t qrn260f_read_reply_check(const uint8_t in[QRN260F_READ_REPLY_SIZE]) {
  if (get_le16(in + 144) != crc16_x25(in, 144)) return FRAME_BAD_CHECK;
  if (in[1] != 0x8E || in[2] != QRN260F_CMD_READ_ALL || in[3] != 0xFF) return FRAME_BAD_HEADER;
  return FRAME_OK;
}

// Word w starts at byte 4 + 4 * w, so the version word 34 takes bytes 140..143, right before the
// CRC. The bytes are widened before shifting because a set top bit moved up by 24 would not fit a
// signed int.
void qrn260f_read_reply_image(const uint8_t in[QRN260F_READ_REPLY_SIZE], uint32_t regs[QRN260F_IMAGE_WORDS]) {
  for (size_t w = 0; w < QRN260F_IMAGE_WORDS; w++) {
    const uint8_t* p = in + 4 + 4 * w;
    regs[w] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
              static_cast<uint32_t>(p[3]) << 24;
  }
}

// The index is the register number sent. The loop ends at 33, so the version word in the image is
// left out.
void qrn260f_frames_build(const uint32_t regs[QRN260F_IMAGE_WORDS], uint8_t lead,
                          qrn260f_frame_t frames[QRN260F_REG_COUNT]) {
  for (size_t r = 0; r < QRN260F_REG_COUNT; r++) {
    qrn260f_frame_write(lead, static_cast<uint8_t>(r), regs[r], frames[r]);
  }
}

std::string qrn260f_code_line(uint8_t reg, const uint8_t frame[QRN260F_WRITE_FRAME_SIZE]) {
  // The untranslated line is 53 bytes in UTF-8 plus the terminator; a longer translation is cut at
  // 79 bytes.
  char line[80];
  snprintf(line, sizeof(line), TR("寄存器 %02X 的配置指令: %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X\n"), reg, frame[0],
           frame[1], frame[2], frame[3], frame[4], frame[5], frame[6], frame[7], frame[8], frame[9], frame[10]);
  return line;
}

std::string qrn260f_code_text(const qrn260f_frame_t frames[QRN260F_REG_COUNT]) {
  std::string text;
  // Reserves 34 * 53 = 1802 bytes to avoid regrowing; longer translated lines still fit because
  // the string can grow.
  text.reserve(QRN260F_REG_COUNT * 53);
  for (size_t r = 0; r < QRN260F_REG_COUNT; r++) text += qrn260f_code_line(static_cast<uint8_t>(r), frames[r]);
  return text;
}

// From the low end the fields are 8, 4, 4, 8 and 8 bits wide: 0x05182103 reads as V3.1.2, year 24,
// month 5.
std::string qrn260f_version_text(uint32_t version) {
  char text[64];
  snprintf(text, sizeof(text), TR("V%d.%d.%d %d年%d月"), static_cast<int>(version & 0xFF),
           static_cast<int>((version >> 8) & 0x0F), static_cast<int>((version >> 12) & 0x0F),
           static_cast<int>((version >> 16) & 0xFF), static_cast<int>((version >> 24) & 0xFF));
  return text;
}

// ------------------------------------------------------------ family state

namespace {

// Keeps "zero or not" when the widget's value does not fit a byte.
uint8_t choice_byte(int32_t value) {
  // A plain cast would turn 256 into 0 and select UART; here 256 and -1 both become 1 and select
  // SPI.
  if (value == 0) return 0;
  return (value > 0 && value <= 0xFF) ? static_cast<uint8_t>(value) : 1;
}

}  // namespace

// The member initialisers start the image and frames at zero and the texts empty, so the state is
// readable before the first rebuild.
family_codec_t* qrn260f_state_make() { return new qrn260f_state_t; }

// The cast is unchecked and the pointer is used at once, so the family's codec must already exist
// and come from qrn260f_state_make.
qrn260f_state_t& qrn260f_state() { return *static_cast<qrn260f_state_t*>(family_codec(FAMILY_QRN260F)); }

// The image must be packed first because both frame sets are built from it. Preparing both sets
// lets a change of code mode pick a finished text without packing again.
void qrn260f_state_rebuild(tk_object_t* props, qrn260f_state_t& state) {
  qrn260f_regs_pack(props, state.qrn260f_regs);
  qrn260f_frames_build(state.qrn260f_regs, QRN260F_LEAD_UART, state.uart_frames);
  state.uart_text = qrn260f_code_text(state.uart_frames);
  qrn260f_frames_build(state.qrn260f_regs, QRN260F_LEAD_SPI, state.spi_frames);
  state.spi_text = qrn260f_code_text(state.spi_frames);
}

// Points into the state, so the next rebuild overwrites what the caller sees; hold the record's
// lock while using it. The same goes for the reference from qrn260f_text_for.
const qrn260f_frame_t* qrn260f_frames_for(const qrn260f_state_t& state, uint8_t code_mode_choice) {
  return code_mode_choice == 0 ? state.uart_frames : state.spi_frames;
}

const std::string& qrn260f_text_for(const qrn260f_state_t& state, uint8_t code_mode_choice) {
  return code_mode_choice == 0 ? state.uart_text : state.spi_text;
}

// Updates the image alone; frames and texts keep their earlier contents until a rebuild.
ret_t qrn260f_pack(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  qrn260f_regs_pack(dev->props, qrn260f_state().qrn260f_regs);
  return RET_OK;
}

// Takes whatever image the state holds, so the image must be filled beforehand. Frames and texts
// are not rebuilt here.
ret_t qrn260f_unpack(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  qrn260f_regs_unpack(qrn260f_state().qrn260f_regs, dev->props);
  return RET_OK;
}

ret_t qrn260f_rebuild(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  qrn260f_state_rebuild(dev->props, qrn260f_state());
  return RET_OK;
}

ret_t qrn260f_render_show_step(void* ctx) {
  auto* dev = static_cast<dev_info_t*>(ctx);
  if (dev == nullptr) return RET_BAD_PARAMS;
  // Keeps the text reference below valid until the view has been given the string.
  record_hold hold(dev);
  // A missing widget reads as 0: UART frames.
  dev->code_mode_choice = choice_byte(code_view_value("code_mode_qrn260f"));
  const std::string& text = qrn260f_text_for(qrn260f_state(), dev->code_mode_choice);
  // A failed update is logged, and the step still returns RET_OK.
  if (code_view_set_text(text.c_str()) != 0) log_printf("set mledit_text failed!\n");
  return RET_OK;
}

ret_t qrn260f_render(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  // Makes rebuild and show one step under the lock. Both calls take the lock again, which works
  // because it is re-entrant. Their results can be dropped, since a null record is their one error
  // and it is already excluded.
  record_hold hold(dev);
  qrn260f_rebuild(dev);
  qrn260f_render_show_step(dev);
  return RET_OK;
}

// Changes properties only, so the image and the shown text stay as they were until the caller
// renders.
ret_t qrn260f_restore_defaults(dev_info_t* dev) {
  if (dev == nullptr) return RET_BAD_PARAMS;
  record_hold hold(dev);
  return qrn260f_write_defaults(dev->props, false);
}
