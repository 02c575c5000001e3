/*
 * Checks how QRN151E settings travel between the property object, the 60-byte block, the 65-byte
 * frame and the text of the code view. Packing or updating turns properties into a block, the
 * QRN120E framing function adds four header bytes and a check byte, and unpacking leads back from
 * block to properties. The first tests use property objects and arrays of their own. The later
 * ones share the family's holders and state, so their fixture has to set these up again before
 * each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "fake_code_view.h"
#include "hex_bytes.h"

namespace {

// Owns one property object for a test or a round and releases it at the end of the scope, also
// when an ASSERT leaves the test early.
struct props_fixture {
  tk_object_t* props = object_default_create();
  ~props_fixture() { tk_object_unref(props); }
};

// Packs into a block prefilled with EE, so a byte the pack skipped would show up in the frame and
// in its check byte.
void frame_of(tk_object_t* props, uint8_t frame[QRN151E_FRAME_SIZE]) {
  uint8_t block[QRN151E_BLOCK_SIZE];
  memset(block, 0xEE, sizeof(block));
  qrn151e_block_pack(props, block);
  qrn120e_frame_write_config(block, frame);
}

std::string qrn120e_default_hex() {
  tk_object_t* props = object_default_create();
  qrn120e_write_defaults(props);
  // Zeroed rather than filled with EE: the QRN120E pack leaves some bytes as it finds them, and
  // those have to be 0 in the default frame.
  uint8_t block[QRN120E_BLOCK_SIZE] = {};
  qrn120e_block_pack(props, block);
  tk_object_unref(props);
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(block, frame);
  return qrn120e_hex_form(frame, sizeof(frame));
}

// The fallback text keeps a missing key apart from one that holds an empty text.
std::string text_of(tk_object_t* props, const char* key) { return tk_object_get_prop_string(props, key, "<absent>"); }

}  // namespace

// Both families must produce the same default frame, although each has its own property keys and
// its own pack function.
TEST(Qrn151eBlock, DefaultFrameIsTheQrn120eDefaultFrame) {
  props_fixture p;
  qrn151e_write_defaults(p.props);
  uint8_t frame[QRN151E_FRAME_SIZE];
  frame_of(p.props, frame);  // over a block full of EE: pack writes every byte
  EXPECT_EQ(qrn120e_hex_form(frame, sizeof(frame)), qrn120e_default_hex());
  EXPECT_EQ(frame[64], 0x66);

  tk_object_set_prop_str(p.props, "change_err_check", "是");
  frame_of(p.props, frame);
  // Block offset 5 sits behind the four header bytes. Going from 0 to 1 flips the lowest bit of
  // the XOR, hence 66 becomes 67.
  EXPECT_EQ(frame[4 + 5], 1);
  EXPECT_EQ(frame[64], 0x67);
}

// The fallbacks for missing keys are not the defaults: change_mode falls back to 4 where the
// default frame has 2, and change_len to 1 instead of 4. An empty property object brings them out.
TEST(Qrn151eBlock, AbsentKeysPackTheirFallbacks) {
  props_fixture p;
  uint8_t block[QRN151E_BLOCK_SIZE];
  memset(block, 0xEE, sizeof(block));
  qrn151e_block_pack(p.props, block);
  uint8_t want[QRN151E_BLOCK_SIZE] = {};
  // Offsets 1, 2, 58 and 59 are fixed values that no key supplies; offsets not set here are
  // expected to be 0.
  want[1] = 8;
  want[2] = 1;
  want[4] = 8;   // can_baud_rate
  want[9] = 8;   // can_filtration
  want[42] = 4;  // change_mode
  want[44] = 2;  // uart_f_distance
  want[52] = 1;  // change_len
  want[56] = 8;  // spi_ff_fnum
  want[57] = 1;  // spi_ff_time
  want[58] = want[59] = 1;
  EXPECT_EQ(hex_of(block, sizeof(block)), hex_of(want, sizeof(want)));
}

// Gives the keys values that differ from the defaults and mostly from each other, so that two
// swapped offsets would show in the three literals at the end.
TEST(Qrn151eBlock, EveryKeyLandsAtItsOffset) {
  props_fixture p;
  qrn151e_write_defaults(p.props);
  tk_object_set_prop_uint8(p.props, "uart_baud_rate", 19);
  tk_object_set_prop_uint8(p.props, "can_baud_rate", 16);
  tk_object_set_prop_bool(p.props, "can_check", true);
  tk_object_set_prop_uint8(p.props, "can_filtration", 0);
  tk_object_set_prop_str(p.props, "can_scherm", "1f ff ff fe");
  tk_object_set_prop_str(p.props, "can_check0", "00 00 00 01");
  tk_object_set_prop_str(p.props, "can_check1", "00 00 00 02");
  tk_object_set_prop_str(p.props, "can_check2", "00 00 00 03");
  tk_object_set_prop_str(p.props, "can_check3", "00 00 00 04");
  tk_object_set_prop_str(p.props, "can_check4", "00 00 00 05");
  tk_object_set_prop_str(p.props, "can_check5", "00 00 00 06");
  tk_object_set_prop_uint8(p.props, "change_mode", 4);
  tk_object_set_prop_uint8(p.props, "change_dir", 1);
  tk_object_set_prop_uint8(p.props, "uart_f_distance", 16);
  tk_object_set_prop_bool(p.props, "change_can_serial", true);
  tk_object_set_prop_bool(p.props, "change_id_serial", true);
  tk_object_set_prop_uint8(p.props, "can_sendf_kind", 0);
  tk_object_set_prop_str(p.props, "can_sendf_flage", "12 34 56 78");
  tk_object_set_prop_uint8(p.props, "change_len", 2);
  tk_object_set_prop_uint8(p.props, "change_star", 7);
  tk_object_set_prop_str(p.props, "change_fh", "aB");
  tk_object_set_prop_str(p.props, "change_fe", "cd");
  tk_object_set_prop_uint8(p.props, "spi_ff_fnum", 100);
  tk_object_set_prop_uint8(p.props, "spi_ff_time", 200);
  // Not packed: the block carries its fixed values whatever these say.
  tk_object_set_prop_uint8(p.props, "uart_bit_num", 7);
  tk_object_set_prop_uint8(p.props, "uart_stop", 2);
  tk_object_set_prop_uint8(p.props, "spi_cpol", 0);
  tk_object_set_prop_uint8(p.props, "spi_cpha", 0);

  uint8_t block[QRN151E_BLOCK_SIZE] = {};
  qrn151e_block_pack(p.props, block);
  // 19 becomes 13 at offset 0 and 16 becomes 10 at offset 4. Offset 1 stays 08 although
  // uart_bit_num says 7.
  EXPECT_EQ(hex_of(block, 10), "13 08 01 00 10 00 00 00 01 00");
  // The mask takes offsets 10 to 13 and the first two words 14 to 21. The four zeros after them,
  // 22 to 25, belong to no key.
  EXPECT_EQ(hex_of(block + 10, 16), "1F FF FF FE 00 00 00 01 00 00 00 02 00 00 00 00");
  // The other four words follow that gap at 26, 30, 34 and 38.
  EXPECT_EQ(hex_of(block + 26, 16), "00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06");
  // Offsets 42 to 59: the word of can_sendf_flage starts at 48, the mixed-case "aB" gives AB at
  // 54, and 100 and 200 appear as 64 and C8 at 56 and 57.
  EXPECT_EQ(hex_of(block + 42, 18), "04 01 10 01 01 00 12 34 56 78 02 07 AB CD 64 C8 01 01");
}

TEST(Qrn151eBlock, IntegersAreTruncatedToTheirLowByte) {
  props_fixture p;
  qrn151e_write_defaults(p.props);
  // The upper byte is dropped, not clamped: 0x1203 packs as 03 and 0x111 as 11.
  tk_object_set_prop_uint32(p.props, "change_mode", 0x1203);
  tk_object_set_prop_uint32(p.props, "uart_baud_rate", 0x111);
  uint8_t block[QRN151E_BLOCK_SIZE] = {};
  qrn151e_block_pack(p.props, block);
  EXPECT_EQ(block[42], 0x03);
  EXPECT_EQ(block[0], 0x11);
}

// The parser looks at character positions 0, 3, 6 and 9 and takes up to two digits at each.
// "123456789AB" therefore yields 12, 45, 78 and AB, and a leading blank shifts every pair out of
// place.
TEST(Qrn151eTexts, WordTextParsing) {
  struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"12 3", "12 03 00 00"},  // one-digit pair, then missing pairs
      {"zz 00 00 00", "00 00 00 00"},
      {"FF FF FF FF", "FF FF FF FF"},
      {"ab cd 00 01", "AB CD 00 01"},
      {"Ab cD 0f F0", "AB CD 0F F0"},
      {"", "00 00 00 00"},
      {"1", "01 00 00 00"},
      {"1z 2g 3  4", "01 02 03 04"},  // stops at the first non-digit
      {" 11 22 33 44", "00 00 00 00"},  // the pairs are fixed positions
      {"+1 -1 0x 11", "00 00 00 11"},  // no sign, no prefix
      {"123456789AB", "12 45 78 AB"},  // separators are not looked at
      {"11 22 33 44 55", "11 22 33 44"},
  };
  for (const auto& c : cases) {
    // The EE prefill proves that all four bytes are written, also for an empty or short text.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    qrn151e_word_text_parse(c.text, out);
    EXPECT_EQ(hex_of(out, 4), c.bytes) << '"' << c.text << '"';
  }
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // A null text counts as an empty one and still clears the four bytes.
  qrn151e_word_text_parse(nullptr, out);
  EXPECT_EQ(hex_of(out, 4), "00 00 00 00");
}

// Same digit rule for a single byte: at most two characters count, "123" gives 12, and a first
// character that is no digit gives 0 whatever follows.
TEST(Qrn151eTexts, ByteTextParsing) {
  struct {
    const char* text;
    uint8_t value;
  } cases[] = {
      {"40", 0x40}, {"1A", 0x1A}, {"1a", 0x1A}, {"4", 0x04}, {"", 0}, {"g1", 0}, {"1g", 0x01}, {"123", 0x12}, {" 7", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(qrn151e_byte_text_parse(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(qrn151e_byte_text_parse(nullptr), 0);
}

TEST(Qrn151eTexts, SettersWriteOnlyTheirField) {
  uint8_t block[QRN151E_BLOCK_SIZE];
  memset(block, 0xEE, sizeof(block));
  // The missing fourth pair is written as 00 and not left at EE, so a short text clears the rest
  // of its word.
  qrn151e_set_word_text(block, 14, "ab 12 3");
  qrn151e_set_byte_text(block, 54, "7f");
  qrn151e_set_byte(block, 8, 0x101);
  // One byte is compared on either side of each field, to show that a setter doesn't reach its
  // neighbours.
  EXPECT_EQ(hex_of(block + 13, 6), "EE AB 12 03 00 EE");
  EXPECT_EQ(hex_of(block + 53, 3), "EE 7F EE");
  EXPECT_EQ(hex_of(block + 7, 3), "EE 01 EE");
  // Out of the block: nothing is written.
  qrn151e_set_word_text(block, 57, "11 22 33 44");
  qrn151e_set_byte(block, 60, 1);
  EXPECT_EQ(hex_of(block + 56, 4), "EE EE EE EE");
}

TEST(Qrn151eBlock, UnpackWritesLowerCaseTextsAndFixedValues) {
  uint8_t block[QRN151E_BLOCK_SIZE] = {};
  const uint8_t check0[] = {0xAB, 0xCD, 0x00, 0x01};
  const uint8_t check1[] = {0x01, 0x02, 0x03, 0x04};
  memcpy(block + 14, check0, 4);
  memcpy(block + 18, check1, 4);
  // Not just 1: any value other than 0 has to read as the check being on.
  block[5] = 3;
  block[54] = 0xAB;
  block[55] = 0x0C;
  block[1] = 0x55;  // whatever the module says here, the texts are fixed
  props_fixture p;
  // Set to something else beforehand, so the fixed texts expected below must come from the unpack
  // and not from a missing change.
  tk_object_set_prop_str(p.props, "uart_check", "奇校验");
  tk_object_set_prop_str(p.props, "spi_bit_tran", "LSB");
  tk_object_set_prop_uint8(p.props, "spi_data_len", 16);
  qrn151e_block_unpack(block, p.props);

  EXPECT_EQ(text_of(p.props, "can_check0"), "ab cd 00 01");
  EXPECT_EQ(text_of(p.props, "can_check1"), "01 02 03 04");
  EXPECT_EQ(text_of(p.props, "can_scherm"), "00 00 00 00");
  EXPECT_EQ(text_of(p.props, "change_fh"), "ab");
  EXPECT_EQ(text_of(p.props, "change_fe"), "0c");
  EXPECT_EQ(text_of(p.props, "change_err_check"), "是");
  EXPECT_EQ(text_of(p.props, "uart_check"), "无校验");
  EXPECT_EQ(text_of(p.props, "uart_control"), "无");
  EXPECT_EQ(text_of(p.props, "spi_bit_tran"), "MSB");
  EXPECT_EQ(tk_object_get_prop_uint8(p.props, "spi_data_len", 0), 8);
  // Unlike the fixed texts, this number is taken from byte 1 as the module sent it, though packing
  // never writes it back.
  EXPECT_EQ(tk_object_get_prop_uint8(p.props, "uart_bit_num", 0), 0x55);

  block[5] = 0;
  // Unpacking over filled properties replaces the earlier text, so the switch can go off again.
  qrn151e_block_unpack(block, p.props);
  EXPECT_EQ(text_of(p.props, "change_err_check"), "否");
}

TEST(Qrn151eBlock, RoundTripsOverWholeBlocks) {
  // Blocks as a module holds them: fixed bytes fixed, flags 0 or 1.
  uint32_t seed = 0xC0FFEE;
  for (int round = 0; round < 8; round++) {
    uint8_t block[QRN151E_BLOCK_SIZE];
    // A fixed seed and a simple generator, of which bits 16 to 23 are used, give the same blocks
    // on every run; a failure can be repeated by its round number.
    for (uint8_t& b : block) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    block[1] = 8;
    block[2] = 1;
    block[3] = 0;
    block[6] = block[7] = 0;
    // The gap between the second and the third filter word, which packing fills with zeros.
    memset(block + 22, 0, 4);
    block[58] = block[59] = 1;
    // The switches become booleans or a yes/no text on the way, so a value above 1 wouldn't
    // survive a full pack.
    block[5] &= 1;
    block[8] &= 1;
    block[45] &= 1;
    block[46] &= 1;
    props_fixture p;
    qrn151e_block_unpack(block, p.props);
    uint8_t back[QRN151E_BLOCK_SIZE];
    memset(back, 0xEE, sizeof(back));
    qrn151e_block_pack(p.props, back);
    EXPECT_EQ(hex_of(back, sizeof(back)), hex_of(block, sizeof(block))) << "round " << round;
  }
}

// Where packing writes every byte, updating writes a byte only if its property says something
// other than the byte already does.
TEST(Qrn151eBlock, UpdateKeepsAModulesBlockAndTakesChangedKeys) {
  // Any block a module may hold, its properties unpacked from it: updating
  // changes no byte, fixed ones and switches above 1 included.
  uint32_t seed = 0xBADC0DE;
  for (int round = 0; round < 8; round++) {
    uint8_t block[QRN151E_BLOCK_SIZE];
    for (uint8_t& b : block) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // Both unpack to "on". A pack would turn them into 1, the update has to leave the 2.
    block[5] = block[8] = 2;
    props_fixture p;
    qrn151e_block_unpack(block, p.props);
    uint8_t updated[QRN151E_BLOCK_SIZE];
    memcpy(updated, block, sizeof(block));
    qrn151e_block_update(p.props, updated);
    EXPECT_EQ(hex_of(updated, sizeof(updated)), hex_of(block, sizeof(block))) << "round " << round;
  }

  // Keys that say something else reach their bytes; nothing else moves.
  uint8_t block[QRN151E_BLOCK_SIZE];
  // 02 everywhere differs from the fixed values as well, so an update that wrote those would be
  // noticed.
  memset(block, 0x02, sizeof(block));
  props_fixture p;
  qrn151e_block_unpack(block, p.props);
  tk_object_set_prop_bool(p.props, "can_check", false);
  tk_object_set_prop_str(p.props, "change_err_check", "否");
  tk_object_set_prop_bool(p.props, "change_id_serial", true);  // on already: stays 02
  tk_object_set_prop_uint8(p.props, "can_baud_rate", 3);
  tk_object_set_prop_str(p.props, "can_scherm", "01 02 03 04");
  tk_object_set_prop_str(p.props, "change_fe", "1a");
  qrn151e_block_update(p.props, block);
  // Starts from the untouched block and lists only the offsets behind the changed keys;
  // change_id_serial at 46 is not among them.
  std::vector<uint8_t> want(QRN151E_BLOCK_SIZE, 0x02);
  want[8] = 0, want[5] = 0, want[4] = 3, want[55] = 0x1A;
  want[10] = 1, want[11] = 2, want[12] = 3, want[13] = 4;
  EXPECT_EQ(hex_of(block, sizeof(block)), hex_of(want.data(), want.size()));
}

TEST(Qrn151eCodeText, GroupedForms) {
  props_fixture p;
  qrn151e_write_defaults(p.props);
  uint8_t frame[QRN151E_FRAME_SIZE];
  frame_of(p.props, frame);
  // Two blanks stand before the four header bytes, three before each group of ten block bytes and
  // before the check byte.
  const std::string hex = qrn151e_grouped_hex_form(frame);
  EXPECT_EQ(hex,
            "  F7 F8 01 3C"
            "   01 08 01 00 08 00 00 00 00 08"
            "   FF FF FF FF 00 00 00 00 00 00"
            "   00 00 00 00 00 00 00 00 00 00"
            "   00 00 00 00 00 00 00 00 00 00"
            "   00 00 02 00 02 00 00 08 00 00"
            "   00 00 04 00 40 1A 0F 05 01 01"
            "   66");
  const std::string list = qrn151e_grouped_list_form(frame);
  EXPECT_EQ(list.rfind("{  0xF7, 0xF8, 0x01, 0x3C,   0x01, 0x08, ", 0), 0u);
  // The seam between offsets 9 and 10, where the first group of ten ends.
  EXPECT_NE(list.find("0x00, 0x08,   0xFF, 0xFF"), std::string::npos);
  const std::string tail = "0x40, 0x1A, 0x0F, 0x05, 0x01, 0x01,   0x66}";
  // Guards the subtraction in the next check, which would wrap around if the list were shorter
  // than its tail.
  ASSERT_GT(list.size(), tail.size());
  EXPECT_EQ(list.substr(list.size() - tail.size()), tail);
}

// ------------------------------------------------------------ the family's state

namespace {
// The family's state outlives a single test, so each one starts from default properties, a zeroed
// block and the plain hexadecimal form.
struct qrn151e_family_state : ::testing::Test {
  void SetUp() override {
    // The holders come first, since restoring the defaults writes into their properties.
    ASSERT_EQ(qrn151e_holders_init(), RET_OK);
    qrn151e_restore_defaults();
    memset(qrn151e_state().qrn151e_block, 0, sizeof(qrn151e_state().qrn151e_block));
    qrn151e_state().qrn151e_code_mode = 0;
  }
};
}  // namespace

TEST_F(qrn151e_family_state, ShowCodePacksAndUsesTheStoredChoice) {
  fake_code_view view;
  view.values["code_mode"] = 1;  // not read by the code view
  ASSERT_EQ(qrn151e_show_code(nullptr), RET_OK);
  // The block was all zero after SetUp(), so the full default frame proves that showing the code
  // packs the properties first.
  EXPECT_EQ(view.text, qrn120e_default_hex());
  qrn151e_state().qrn151e_code_mode = 1;
  qrn151e_show_code(nullptr);
  EXPECT_EQ(view.text.rfind("{0xF7, 0xF8, 0x01, 0x3C, 0x01", 0), 0u);
}

TEST_F(qrn151e_family_state, RenderTakesTheWidgetAndShowsTheBlockUnpacked) {
  fake_code_view view;
  qrn151e_pack();
  qrn151e_state().qrn151e_block[4] = 12;  // a page handler's field write, not in the properties
  // Any choice other than 0 is stored as 1, as the check after the render shows.
  view.values["code_mode"] = 5;
  ASSERT_EQ(qrn151e_render(nullptr, nullptr), RET_OK);
  EXPECT_EQ(qrn151e_state().qrn151e_code_mode, 1);
  // The 0x0C is the 12 written straight into the block. A render that packed first would have put
  // the property's 08 back.
  EXPECT_EQ(view.text.rfind("{0xF7, 0xF8, 0x01, 0x3C, 0x01, 0x08, 0x01, 0x00, 0x0C,", 0), 0u);

  view.values["code_mode"] = 0;
  qrn151e_render(nullptr, nullptr);
  EXPECT_EQ(qrn151e_state().qrn151e_code_mode, 0);
  EXPECT_EQ(view.text.substr(0, 14), "F7 F8 01 3C 01");

  // A missing widget leaves the stored choice as it was.
  qrn151e_state().qrn151e_code_mode = 1;
  view.values.clear();
  qrn151e_render(nullptr, nullptr);
  EXPECT_EQ(qrn151e_state().qrn151e_code_mode, 1);
  EXPECT_EQ(view.text[0], '{');
}

TEST_F(qrn151e_family_state, ABlockReadStaysAsReadUntilTheDefaultsAreRestored) {
  fake_code_view view;
  qrn151e_pack();
  uint8_t module[QRN151E_BLOCK_SIZE];
  memcpy(module, qrn151e_state().qrn151e_block, sizeof(module));
  // A fixed byte with a value that packing would never produce, which makes it the marker for the
  // rest of the test.
  module[1] = 0x02;
  {
    // The shared block is replaced under the family's lock; the braces release it before the
    // following calls.
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    qrn151e_block_take(qrn151e_state(), module);
  }
  qrn151e_unpack();
  ASSERT_EQ(qrn151e_code_show_step(nullptr), RET_OK);
  // Each byte takes three characters in this form, so frame offset 5 starts at character 15 and
  // offset 8 at 24.
  EXPECT_EQ(view.text.substr(15, 2), "02");  // frame offset 5
  qrn151e_show_code(nullptr);               // the home page back in the foreground
  EXPECT_EQ(view.text.substr(15, 2), "02");
  EXPECT_EQ(qrn151e_state().qrn151e_block[1], 0x02);

  // What a loaded configuration changes reaches the block; the rest stays.
  tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 12);
  qrn151e_show_code(nullptr);
  EXPECT_EQ(view.text.substr(15, 2), "02");
  EXPECT_EQ(view.text.substr(24, 2), "0C");  // frame offset 8

  // Restoring the defaults packs the whole block again.
  ASSERT_EQ(qrn151e_restore_defaults(), RET_OK);
  // The first show after the restore does the full pack, and the marker gives way to the fixed 08.
  qrn151e_show_code_grouped(nullptr);
  EXPECT_EQ(qrn151e_state().qrn151e_block[1], 0x08);
  qrn151e_show_code(nullptr);
  EXPECT_EQ(view.text.substr(15, 2), "08");
}

TEST_F(qrn151e_family_state, RestoreDefaultsShowsTheGroupedForm) {
  fake_code_view view;
  // Two keys are moved off their defaults first, or the restore would have nothing to prove.
  tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 1);
  tk_object_set_prop_str(family_holders(FAMILY_QRN151E).props, "can_scherm", "00 00 00 00");
  ASSERT_EQ(qrn151e_restore_defaults(), RET_OK);
  EXPECT_EQ(text_of(family_holders(FAMILY_QRN151E).props, "can_scherm"), "FF FF FF FF");
  ASSERT_EQ(qrn151e_show_code_grouped(nullptr), RET_OK);
  EXPECT_EQ(view.text.rfind("  F7 F8 01 3C   01 08", 0), 0u);
  // The stored choice governs the grouped form as well, switching it from plain bytes to the list
  // in braces.
  qrn151e_state().qrn151e_code_mode = 1;
  qrn151e_show_code_grouped(nullptr);
  EXPECT_EQ(view.text.rfind("{  0xF7, 0xF8, 0x01, 0x3C,   0x01", 0), 0u);
}

TEST_F(qrn151e_family_state, MissingViewPrintsNothing) {
  fake_code_view view;
  view.has_mledit = false;
  qrn151e_show_code(nullptr);
  qrn151e_render(nullptr, nullptr);
  // Both calls try to set the text even though the view is missing, and neither leaves a message
  // in the log.
  EXPECT_EQ(view.set_calls, 2);
  EXPECT_TRUE(view.log.empty());
}

TEST_F(qrn151e_family_state, UnpackFillsTheHoldersProperties) {
  qrn151e_pack();
  qrn151e_state().qrn151e_block[14] = 0xAB;
  qrn151e_unpack();
  // The texts come back in lower case: the default "FF FF FF FF" was packed to bytes and is now
  // written as "ff ff ff ff".
  EXPECT_EQ(text_of(family_holders(FAMILY_QRN151E).props, "can_check0"), "ab 00 00 00");
  EXPECT_EQ(text_of(family_holders(FAMILY_QRN151E).props, "can_scherm"), "ff ff ff ff");
}
