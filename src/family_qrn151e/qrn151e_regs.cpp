/*
 * Converts between the family's properties and its block, and holds the block from which write
 * frames and code texts are built. Values go in by a whole pack or by an update that spares bytes
 * a module sent, and come back by the unpack. The flag block_from_module chooses between the two:
 * taking a module's block sets it, a whole pack or restoring the defaults clears it. The state
 * functions take no lock; the operations at the end hold the family's lock around them.
 */
#include "family_qrn151e/qrn151e_regs.h"

#include <cstdio>
#include <cstring>

#include "device/code_view.h"
#include "device/mutex_hold.h"
#include "toolkit/lang.h"

// Starting values of a new property object, also used by the configuration file description. They
// are separate from the fall-backs in BYTE_FIELDS, which packing uses for an absent key:
// spi_ff_fnum is 15 here and 8 there.
const prop_default_t QRN151E_DEFAULTS[] = {
    {"change_mode", PROP_U8, 2, nullptr},
    {"change_dir", PROP_U8, 0, nullptr},
    {"change_err_check", PROP_TEXT, 0, TR_NOOP("否")},
    {"change_can_serial", PROP_BOOL, 0, nullptr},
    {"change_id_serial", PROP_BOOL, 0, nullptr},
    {"change_star", PROP_U8, 0, nullptr},
    {"change_len", PROP_U8, 4, nullptr},
    {"change_fh", PROP_TEXT, 0, "40"},
    {"change_fe", PROP_TEXT, 0, "1A"},
    {"spi_ff_fnum", PROP_U8, 15, nullptr},
    {"spi_ff_time", PROP_U8, 5, nullptr},
    {"spi_data_len", PROP_U8, 8, nullptr},
    {"spi_bit_tran", PROP_TEXT, 0, "MSB"},
    {"spi_cpol", PROP_U8, 1, nullptr},
    {"spi_cpha", PROP_U8, 1, nullptr},
    {"uart_baud_rate", PROP_U8, 1, nullptr},
    {"uart_f_distance", PROP_U8, 2, nullptr},
    {"uart_bit_num", PROP_U8, 8, nullptr},
    {"uart_check", PROP_TEXT, 0, TR_NOOP("无校验")},
    {"uart_stop", PROP_U8, 1, nullptr},
    {"uart_control", PROP_TEXT, 0, TR_NOOP("无")},
    {"can_baud_rate", PROP_U8, 8, nullptr},
    {"can_check", PROP_BOOL, 0, nullptr},
    {"can_filtration", PROP_U8, 8, nullptr},
    {"can_sendf_kind", PROP_U8, 8, nullptr},
    {"can_sendf_flage", PROP_TEXT, 0, "00 00 00 00"},
    {"can_scherm", PROP_TEXT, 0, "FF FF FF FF"},
    {"can_check0", PROP_TEXT, 0, "00 00 00 00"},
    {"can_check1", PROP_TEXT, 0, "00 00 00 00"},
    {"can_check2", PROP_TEXT, 0, "00 00 00 00"},
    {"can_check3", PROP_TEXT, 0, "00 00 00 00"},
    {"can_check4", PROP_TEXT, 0, "00 00 00 00"},
    {"can_check5", PROP_TEXT, 0, "00 00 00 00"},
};
const size_t QRN151E_DEFAULT_COUNT = sizeof(QRN151E_DEFAULTS) / sizeof(QRN151E_DEFAULTS[0]);

ret_t qrn151e_write_defaults(tk_object_t* props) {
  return prop_defaults_write(props, QRN151E_DEFAULTS, QRN151E_DEFAULT_COUNT);
}

namespace {

// Up to two characters from position `at`, as hexadecimal up to the first
// non-digit; positions at or beyond `length` are absent.
uint8_t pair_value(const char* text, size_t length, size_t at) {
  // "1A" gives 1 * 16 + 10 = 26, "4" gives 4, and a text that starts with a non-digit gives 0. Two
  // digits reach 255 at most, so the cast loses nothing. A null text is never read as long as its
  // length is 0.
  uint32_t value = 0;
  for (size_t i = at; i < at + 2 && i < length; i++) {
    int d = tk_hex_digit(text[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<uint8_t>(value);
}

struct byte_field_t {
  const char* key;
  size_t offset;
  uint32_t fallback;
};
// One byte per key; the last number is packed when the property is absent.
const byte_field_t BYTE_FIELDS[] = {
    {"uart_baud_rate", 0, 0},  {"can_baud_rate", 4, 8},   {"can_filtration", 9, 8}, {"change_mode", 42, 4},
    {"change_dir", 43, 0},     {"uart_f_distance", 44, 2}, {"can_sendf_kind", 47, 0}, {"change_len", 52, 1},
    {"change_star", 53, 0},    {"spi_ff_fnum", 56, 8},    {"spi_ff_time", 57, 1},
};

// Serves the word and byte-text tables too, since they need no more than a key and an offset. How
// many bytes an entry fills is decided by the loop that walks its table.
struct flag_field_t {
  const char* key;
  size_t offset;
};
const flag_field_t FLAG_FIELDS[] = {{"can_check", 8}, {"change_can_serial", 45}, {"change_id_serial", 46}};

// Each entry fills four bytes from its offset. can_check1 ends at 21 and can_check2 starts at 26;
// the gap is filled by the pack with zeros.
const flag_field_t WORD_FIELDS[] = {
    {"can_scherm", 10}, {"can_check0", 14}, {"can_check1", 18}, {"can_check2", 26},
    {"can_check3", 30}, {"can_check4", 34}, {"can_check5", 38}, {"can_sendf_flage", 48},
};
const flag_field_t BYTE_TEXT_FIELDS[] = {{"change_fh", 54}, {"change_fe", 55}};

// Bytes read as a switch, any non-zero being on: the check, the filter and
// the two transparent-mode options.
constexpr size_t SWITCH_OFFSETS[] = {5, 8, 45, 46};
// Bytes no key fills: packing writes fixed values there.
constexpr size_t UNKEYED_OFFSETS[] = {1, 2, 3, 6, 7, 22, 23, 24, 25, 58, 59};

// The unpack stores these texts and the pack compares with them, so the property has to hold
// exactly this spelling to count as on.
constexpr const char* CHECK_YES = TR_NOOP("是");
constexpr const char* CHECK_NO = TR_NOOP("否");

std::string grouped(const uint8_t frame[QRN151E_FRAME_SIZE], const char* lead, const char* format,
                    const char* inside, const char* between, const char* tail) {
  // The groups add up to 4 + 6 * 10 + 1 = 65 bytes, read one after another, so the frame must hold
  // that many.
  static const size_t GROUPS[] = {4, 10, 10, 10, 10, 10, 10, 1};
  std::string text = lead;
  char item[8];
  size_t at = 0;
  for (size_t g = 0; g < sizeof(GROUPS) / sizeof(GROUPS[0]); g++) {
    if (g > 0) text += between;
    for (size_t i = 0; i < GROUPS[g]; i++, at++) {
      if (i > 0) text += inside;
      snprintf(item, sizeof(item), format, frame[at]);
      text += item;
    }
  }
  return text + tail;
}

}  // namespace

// The pairs are read at positions 0, 3, 6 and 9, and the character between two pairs is skipped
// unseen. The spaces therefore matter: "00 00 01 23" gives 00 00 01 23, but "00000123" gives 00 00
// 23 00. Missing pairs and a null text give zeros.
void qrn151e_word_text_parse(const char* text, uint8_t out[4]) {
  size_t length = text != nullptr ? strlen(text) : 0;
  for (size_t i = 0; i < 4; i++) out[i] = pair_value(text, length, 3 * i);
}

uint8_t qrn151e_byte_text_parse(const char* text) {
  return pair_value(text, text != nullptr ? strlen(text) : 0, 0);
}

void qrn151e_set_word_text(uint8_t block[QRN151E_BLOCK_SIZE], size_t offset, const char* text) {
  // A word that would not fit as a whole is dropped, so the block never gets a part of one.
  if (offset + 4 > QRN151E_BLOCK_SIZE) return;
  qrn151e_word_text_parse(text, block + offset);
}

void qrn151e_set_byte_text(uint8_t block[QRN151E_BLOCK_SIZE], size_t offset, const char* text) {
  if (offset >= QRN151E_BLOCK_SIZE) return;
  block[offset] = qrn151e_byte_text_parse(text);
}

void qrn151e_set_byte(uint8_t block[QRN151E_BLOCK_SIZE], size_t offset, uint32_t value) {
  if (offset >= QRN151E_BLOCK_SIZE) return;
  // Keeps the low byte alone: 300 is stored as 44.
  block[offset] = static_cast<uint8_t>(value);
}

// The tables and the fixed bytes together write each offset from 0 to 59. qrn151e_block_update
// relies on that, as it packs into a buffer it has not cleared; a new gap here would let stray
// bytes through.
void qrn151e_block_pack(tk_object_t* props, uint8_t block[QRN151E_BLOCK_SIZE]) {
  for (const byte_field_t& f : BYTE_FIELDS) {
    qrn151e_set_byte(block, f.offset, tk_object_get_prop_uint32(props, f.key, f.fallback));
  }
  for (const flag_field_t& f : FLAG_FIELDS) {
    qrn151e_set_byte(block, f.offset, tk_object_get_prop_bool(props, f.key, false) ? 1 : 0);
  }
  for (const flag_field_t& f : WORD_FIELDS) {
    qrn151e_set_word_text(block, f.offset, tk_object_get_prop_string(props, f.key, "").c_str());
  }
  for (const flag_field_t& f : BYTE_TEXT_FIELDS) {
    qrn151e_set_byte_text(block, f.offset, tk_object_get_prop_string(props, f.key, "").c_str());
  }
  // Fixed whatever the properties say: the unpack reads uart_bit_num, uart_stop, spi_cpol and
  // spi_cpha from bytes 1, 2, 58 and 59, but the pack does not look at those keys.
  block[1] = 8;
  block[2] = 1;
  block[3] = 0;
  block[5] = tk_object_get_prop_string(props, "change_err_check", CHECK_NO) == CHECK_YES ? 1 : 0;
  block[6] = 0;
  block[7] = 0;
  memset(block + 22, 0, 4);
  block[58] = 1;
  block[59] = 1;
}

// Packs aside, then puts back what the properties cannot express. A switch byte of 02 whose
// property is on packs as 01, but both are on, so 02 stays; with the property off, the packed 0
// wins. The block is overwritten last because both loops still compare with its old bytes.
void qrn151e_block_update(tk_object_t* props, uint8_t block[QRN151E_BLOCK_SIZE]) {
  uint8_t packed[QRN151E_BLOCK_SIZE];
  qrn151e_block_pack(props, packed);
  for (size_t at : SWITCH_OFFSETS)
    if ((block[at] != 0) == (packed[at] != 0)) packed[at] = block[at];
  for (size_t at : UNKEYED_OFFSETS) packed[at] = block[at];
  memcpy(block, packed, sizeof(packed));
}

void qrn151e_block_unpack(const uint8_t block[QRN151E_BLOCK_SIZE], tk_object_t* props) {
  char text[16];
  tk_object_set_prop_uint8(props, "change_mode", block[42]);
  tk_object_set_prop_uint8(props, "change_dir", block[43]);
  // Whatever is not zero counts as on, so the exact byte is lost in the property; the block alone
  // still has it.
  tk_object_set_prop_str(props, "change_err_check", block[5] != 0 ? CHECK_YES : CHECK_NO);
  tk_object_set_prop_bool(props, "change_can_serial", block[45] != 0);
  tk_object_set_prop_bool(props, "change_id_serial", block[46] != 0);
  tk_object_set_prop_uint8(props, "change_star", block[53]);
  tk_object_set_prop_uint8(props, "change_len", block[52]);
  for (const flag_field_t& f : BYTE_TEXT_FIELDS) {
    // Letters come out in lower case, so a byte packed from "1A" returns as "1a".
    snprintf(text, sizeof(text), "%02x", block[f.offset]);
    tk_object_set_prop_str(props, f.key, text);
  }
  tk_object_set_prop_uint8(props, "spi_ff_fnum", block[56]);
  tk_object_set_prop_uint8(props, "spi_ff_time", block[57]);
  tk_object_set_prop_uint8(props, "spi_data_len", 8);  // the block has no SPI data length
  tk_object_set_prop_str(props, "spi_bit_tran", "MSB");
  tk_object_set_prop_uint8(props, "spi_cpol", block[58]);
  tk_object_set_prop_uint8(props, "spi_cpha", block[59]);
  tk_object_set_prop_uint8(props, "uart_baud_rate", block[0]);
  tk_object_set_prop_uint8(props, "uart_f_distance", block[44]);
  tk_object_set_prop_uint8(props, "uart_bit_num", block[1]);
  tk_object_set_prop_str(props, "uart_check", TR_NOOP("无校验"));
  tk_object_set_prop_uint8(props, "uart_stop", block[2]);
  tk_object_set_prop_str(props, "uart_control", TR_NOOP("无"));
  tk_object_set_prop_uint8(props, "can_baud_rate", block[4]);
  tk_object_set_prop_bool(props, "can_check", block[8] != 0);
  tk_object_set_prop_uint8(props, "can_filtration", block[9]);
  tk_object_set_prop_uint8(props, "can_sendf_kind", block[47]);
  for (const flag_field_t& f : WORD_FIELDS) {
    const uint8_t* p = block + f.offset;
    // Writes the spaced form that qrn151e_word_text_parse expects; 11 characters and the end mark
    // fit the buffer.
    snprintf(text, sizeof(text), "%02x %02x %02x %02x", p[0], p[1], p[2], p[3]);
    tk_object_set_prop_str(props, f.key, text);
  }
}

std::string qrn151e_grouped_hex_form(const uint8_t frame[QRN151E_FRAME_SIZE]) {
  return grouped(frame, "  ", "%02X", " ", "   ", "");
}

std::string qrn151e_grouped_list_form(const uint8_t frame[QRN151E_FRAME_SIZE]) {
  return grouped(frame, "{  ", "0x%02X", ", ", ",   ", "}");
}

// ------------------------------------------------------------ family state

family_codec_t* qrn151e_state_make() { return new qrn151e_state_t; }

// The cast holds because the family table creates this codec through qrn151e_state_make. That must
// have happened before the first call, as the result is dereferenced without a test.
qrn151e_state_t& qrn151e_state() { return *static_cast<qrn151e_state_t*>(family_codec(FAMILY_QRN151E)); }

// Leaves the properties alone. qrn151e_unpack has to follow before the next pack, or the old
// properties would be written over the keyed bytes just received.
void qrn151e_block_take(qrn151e_state_t& state, const uint8_t block[QRN151E_BLOCK_SIZE]) {
  memcpy(state.qrn151e_block, block, QRN151E_BLOCK_SIZE);
  state.block_from_module = true;
}

void qrn151e_frame_write(const qrn151e_state_t& state, uint8_t out[QRN151E_FRAME_SIZE]) {
  qrn120e_frame_write_config(state.qrn151e_block, out);
}

// The code view comes up whenever the home page does: packing a module's
// block whole there would put 08 01 00 over what it carried at offsets 1 to
// 3 (and so on), and the next write would send that though no page changed
// it. Restoring the defaults packs whole.
void qrn151e_state_pack(tk_object_t* props, qrn151e_state_t& state, bool whole) {
  if (state.block_from_module && !whole) {
    qrn151e_block_update(props, state.qrn151e_block);
  } else {
    qrn151e_block_pack(props, state.qrn151e_block);
    // The block now holds nothing a module sent, so later packs are whole too, until the next
    // qrn151e_block_take.
    state.block_from_module = false;
  }
}

std::string qrn151e_state_text(const qrn151e_state_t& state, bool grouped_form) {
  uint8_t frame[QRN151E_FRAME_SIZE];
  qrn151e_frame_write(state, frame);
  // The plain form comes from the shared helper, the grouped one from this file; in the grouped
  // form mode 0 is hexadecimal and other modes are the list.
  if (!grouped_form) return qrn120e_code_text(frame, state.qrn151e_code_mode);
  return state.qrn151e_code_mode != 0 ? qrn151e_grouped_list_form(frame) : qrn151e_grouped_hex_form(frame);
}

namespace {

tk_mutex_t* family() { return family_holders(FAMILY_QRN151E).lock; }
tk_object_t* props() { return family_holders(FAMILY_QRN151E).props; }

void show(bool grouped_form) {
  // A missing view is left alone, silently.
  code_view_set_text(qrn151e_state_text(qrn151e_state(), grouped_form).c_str());
}

ret_t pack_and_show(bool grouped_form) {
  mutex_hold hold(family());
  // The flag also serves as `whole`: the grouped view, shown after restoring the defaults,
  // replaces a module's bytes, while the plain view spares them.
  qrn151e_state_pack(props(), qrn151e_state(), grouped_form);
  show(grouped_form);
  return RET_OK;
}

}  // namespace

// Packs whole even over a module's block, so the bytes it carried without a key are replaced.
void qrn151e_pack() {
  mutex_hold hold(family());
  qrn151e_state_pack(props(), qrn151e_state(), true);
}

void qrn151e_unpack() {
  mutex_hold hold(family());
  qrn151e_block_unpack(qrn151e_state().qrn151e_block, props());
}

ret_t qrn151e_render(void* home, event_t* e) {
  (void)home;
  (void)e;
  mutex_hold hold(family());
  int32_t value = 0;
  // If the widget cannot be read, the last mode stays in force. Nothing is packed here; the text
  // shows the block that the page handlers have already updated.
  if (code_view_read_value("code_mode", &value)) qrn151e_state().qrn151e_code_mode = value != 0 ? 1 : 0;
  show(false);
  return RET_OK;
}

ret_t qrn151e_show_code(widget_t* home) {
  (void)home;
  return pack_and_show(false);
}

ret_t qrn151e_show_code_grouped(widget_t* home) {
  (void)home;
  return pack_and_show(true);
}

// Uses the mode stored by the last render and reads no widget for it; the context is not needed
// because the state is found through the family.
ret_t qrn151e_code_show_step(void* ctx) {
  (void)ctx;
  mutex_hold hold(family());
  show(false);
  return RET_OK;
}

ret_t qrn151e_restore_defaults() {
  if (props() == nullptr) return RET_BAD_PARAMS;
  mutex_hold hold(family());
  // Makes the next pack a whole one, whichever view asks for it. The block itself keeps its old
  // bytes until then, so the caller has to pack and show afterwards, as the family's restore
  // operation does.
  qrn151e_state().block_from_module = false;
  return qrn151e_write_defaults(props());
}
