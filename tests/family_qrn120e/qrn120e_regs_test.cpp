/*
 * Checks how the QRN120E settings travel between named properties, the configuration block, the
 * write frame and the code text shown to the user. Packing turns properties into block bytes,
 * framing wraps the block, and the text functions print the frame as spaced hex or as a braced
 * list. The first tests use local buffers only. The later ones go through a device record and the
 * shared module state, whose block carries bytes with no property from a read to the next write,
 * so their fixture clears that block and swaps the record in and out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_reply.h"
#include "device/checks.h"
#include "device/dev_info.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "fake_code_view.h"
#include "hex_bytes.h"

namespace {

// The whole 65-byte frame: block offset n is frame byte n + 4, and one byte follows the block. The
// filter mask FF FF FF FF, at block offset 10, is therefore at frame byte 14.
const char* const DEFAULT_HEX =
    "F7 F8 01 3C 01 08 01 00 08 00 00 00 00 08 FF FF FF FF "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "02 00 02 00 00 08 00 00 00 00 04 00 40 1A 0F 05 01 01 66";

// Builds the default frame in the order the data needs: defaults into properties, properties into
// the block, block into the frame. The block starts zeroed because packing leaves some bytes
// alone, and those must be 00 to match DEFAULT_HEX. The properties can go before framing, which
// reads only the block.
struct defaults_block {
  uint8_t block[QRN120E_BLOCK_SIZE] = {};
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE] = {};
  defaults_block() {
    tk_object_t* props = object_default_create();
    qrn120e_write_defaults(props);
    qrn120e_block_pack(props, block);
    tk_object_unref(props);
    qrn120e_frame_write_config(block, frame);
  }
};

// Counts matches that do not overlap, going on after the end of each one. part must not be empty,
// or the search would never advance.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

}  // namespace

TEST(Qrn120eCodeText, DefaultFrameInBothForms) {
  defaults_block d;
  EXPECT_EQ(d.frame[64], 0x66);
  const std::string hex = qrn120e_code_text(d.frame, 0);
  EXPECT_EQ(hex, DEFAULT_HEX);
  // 65 bytes of two digits with 64 spaces between them: 130 + 64 = 194, so there is no trailing
  // space.
  EXPECT_EQ(hex.size(), 194u);

  const std::string list = qrn120e_code_text(d.frame, 1);
  // rfind from position 0 can match only at the very start, so this is a prefix check.
  EXPECT_EQ(list.rfind("{0xF7, 0xF8, 0x01, 0x3C, 0x01, 0x08", 0), 0u);
  EXPECT_EQ(list.substr(list.size() - 17), "0x01, 0x01, 0x66}");
  EXPECT_EQ(count_of(list, ", "), 64u);
  // Two braces, 65 items of four characters and 64 separators of two: 390 in all.
  EXPECT_EQ(list.size(), 1 + 65 * 4 + 64 * 2 + 1);
  EXPECT_EQ(list.find('\n'), std::string::npos);
  EXPECT_EQ(qrn120e_code_text(d.frame, -3), list);  // any non-zero choice
}

TEST(Qrn120eBlock, WordsAreBigEndianBothWays) {
  tk_object_t* props = object_default_create();
  qrn120e_write_defaults(props);
  // Four different bytes, so any swap in their order shows.
  tk_object_set_prop_uint32(props, "can_send_shield_qrn120e", 0x12345678);
  uint8_t block[QRN120E_BLOCK_SIZE] = {};
  qrn120e_block_pack(props, block);
  EXPECT_EQ(hex_of(block + 10, 4), "12 34 56 78");

  // Unpacking goes into a new object, so the value can come only from the block.
  tk_object_t* back = object_default_create();
  qrn120e_block_unpack(block, back);
  EXPECT_EQ(tk_object_get_prop_uint32(back, "can_send_shield_qrn120e", 0), 0x12345678u);
  tk_object_unref(back);
  tk_object_unref(props);
}

TEST(Qrn120eBlock, EveryKeyLandsAtItsOffsetAndComesBack) {
  // word marks a four-byte value; the others take one byte. The 16 single bytes and 8 words cover
  // 48 bytes; with 5 fixed and 7 kept ones they account for offsets 0 to 59.
  struct {
    const char* key;
    bool word;
    uint32_t value;
    size_t offset;
  } cases[] = {
      {"uart_bps_qrn120e", false, 11, 0},          {"can_bps_qrn120e", false, 15, 4},
      {"can_filtration_en_qrn120e", false, 1, 8},  {"can_filtration_mode_qrn120e", false, 0x33, 9},
      {"change_mode_qrn120e", false, 3, 42},       {"change_dir_qrn120e", false, 2, 43},
      {"uart_distance_qrn120e", false, 16, 44},    {"change_can_c_qrn120e", false, 1, 45},
      {"change_can_id_qrn120e", false, 1, 46},     {"can_send_kind_qrn120e", false, 0x44, 47},
      {"change_can_len_qrn120e", false, 3, 52},    {"change_can_star_qrn120e", false, 7, 53},
      {"change_f_h_qrn120e", false, 0xAB, 54},     {"change_f_e_qrn120e", false, 0xCD, 55},
      {"spi_number_qrn120e", false, 254, 56},      {"spi_time_qrn120e", false, 0x77, 57},
      {"can_send_shield_qrn120e", true, 0xA1B2C3D4, 10},
      {"can_send_check0_qrn120e", true, 0x1FFFFFFF, 14},
      {"can_send_check1_qrn120e", true, 0x01020304, 18},
      {"can_send_check2_qrn120e", true, 0x05060708, 26},
      {"can_send_check3_qrn120e", true, 0x090A0B0C, 30},
      {"can_send_check4_qrn120e", true, 0x0D0E0F10, 34},
      {"can_send_check5_qrn120e", true, 0x11121314, 38},
      {"can_send_data_qrn120e", true, 0x89ABCDEF, 48},
  };
  tk_object_t* props = object_default_create();
  for (const auto& c : cases) {
    if (c.word) tk_object_set_prop_uint32(props, c.key, c.value);
    else tk_object_set_prop_uint8(props, c.key, static_cast<uint8_t>(c.value));
  }
  uint8_t block[QRN120E_BLOCK_SIZE];
  // A filler other than zero shows which bytes packing leaves alone; with zeros, an untouched byte
  // would look like one written as 0.
  memset(block, 0xEE, sizeof(block));
  qrn120e_block_pack(props, block);
  for (const auto& c : cases) {
    if (c.word) {
      // Put together by hand instead of with the unpack function, so a wrong byte order made in
      // both directions cannot cancel out. 0xA1B2C3D4 at offset 10 needs A1 in block[10] and D4 in
      // block[13].
      uint32_t v = uint32_t(block[c.offset]) << 24 | uint32_t(block[c.offset + 1]) << 16 |
                   uint32_t(block[c.offset + 2]) << 8 | block[c.offset + 3];
      EXPECT_EQ(v, c.value) << c.key;
    } else {
      EXPECT_EQ(block[c.offset], c.value) << c.key;
    }
  }
  // No key supplies these bytes or the two at 58; packing writes them itself over the filler.
  EXPECT_EQ(hex_of(block + 1, 3), "08 01 00");
  EXPECT_EQ(hex_of(block + 58, 2), "01 01");
  EXPECT_EQ(hex_of(block + 5, 3), "EE EE EE");  // kept bytes untouched
  EXPECT_EQ(hex_of(block + 22, 4), "EE EE EE EE");

  tk_object_t* back = object_default_create();
  qrn120e_block_unpack(block, back);
  for (const auto& c : cases) {
    uint32_t got = c.word ? tk_object_get_prop_uint32(back, c.key, 0) : tk_object_get_prop_uint8(back, c.key, 0);
    EXPECT_EQ(got, c.value) << c.key;
  }
  EXPECT_EQ(tk_object_get_prop_count(back), QRN120E_DEFAULT_COUNT);  // no fixed or kept byte read back
  tk_object_unref(back);
  tk_object_unref(props);
}

// The block is zeroed first because the kept bytes are not packed and DEFAULT_HEX has 00 there.
TEST(Qrn120eBlock, AbsentKeysPackTheirFallbacks) {
  tk_object_t* empty = object_default_create();
  uint8_t block[QRN120E_BLOCK_SIZE] = {};
  qrn120e_block_pack(empty, block);
  tk_object_unref(empty);
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(block, frame);
  EXPECT_EQ(qrn120e_hex_form(frame, sizeof(frame)), DEFAULT_HEX);  // fall-backs equal the defaults
}

// ------------------------------------------------------------ record operations

namespace {
// Puts a device of its own into the family's record slot for each test. The shared block is
// cleared as well, since kept bytes left by one test would appear in the frames of the next.
struct qrn120e_record : ::testing::Test {
  dev_info_t* dev = dev_open("QRN120E");
  dev_info_t* saved = family_record(FAMILY_QRN120E);
  void SetUp() override {
    family_record(FAMILY_QRN120E) = dev;
    memset(qrn120e_state().qrn120e_block, 0, sizeof(qrn120e_state().qrn120e_block));
  }
  void TearDown() override {
    // The former record goes back before the release, so the slot never refers to a released
    // device.
    family_record(FAMILY_QRN120E) = saved;
    dev_release(dev);
  }
};
}  // namespace

TEST_F(qrn120e_record, KeptBytesOfTheLastReadGoBackOnTheNextWrite) {
  // Offset 4 belongs to an ordinary key, can_bps_qrn120e; 5 to 7, 22 and 25 are kept bytes that no
  // property holds. The fixed bytes 1 to 3 stay 0 here, so finding 08 01 00 in the frame proves
  // that packing wrote them.
  uint8_t module_block[QRN120E_BLOCK_SIZE] = {};
  module_block[4] = 3;
  module_block[5] = 0x0A;
  module_block[6] = 0x0B;
  module_block[7] = 0x0C;
  module_block[22] = 0x21;
  module_block[25] = 0x24;
  std::vector<uint8_t> reply = config_reply(module_block);
  // The reply must land in the shared block, because unpack reads it there and pack later writes
  // over the same bytes, leaving the kept ones in place.
  ASSERT_EQ(qrn120e_config_reply_take(reply.data(), qrn120e_state().qrn120e_block), FRAME_OK);
  ASSERT_EQ(dev->unpack(dev), RET_OK);
  EXPECT_EQ(tk_object_get_prop_uint8(dev->props, "can_bps_qrn120e", 0), 3);

  // The write worker packs through the slot, then frames the block.
  ASSERT_EQ(dev->pack(dev), RET_OK);
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(qrn120e_state().qrn120e_block, frame);
  // Frame offsets 9 and 26 are block offsets 5 and 22 plus the 4 bytes in front of the block.
  EXPECT_EQ(hex_of(frame + 9, 3), "0A 0B 0C");
  EXPECT_EQ(hex_of(frame + 26, 4), "21 00 00 24");
  EXPECT_EQ(hex_of(frame + 5, 3), "08 01 00");  // the fixed bytes are packed again
}

TEST_F(qrn120e_record, RenderShowsTheFormTheCodeModeChooses) {
  fake_code_view view;
  ASSERT_EQ(dev->render(dev), RET_OK);  // no code-mode widget: hexadecimal
  EXPECT_EQ(view.text, DEFAULT_HEX);
  view.values["code_mode_qrn120e"] = 1;
  ASSERT_EQ(qrn120e_render(dev), RET_OK);
  EXPECT_EQ(view.text.rfind("{0xF7, 0xF8, 0x01, 0x3C, 0x01, 0x08", 0), 0u);
  EXPECT_EQ(view.text, qrn120e_state().list_text);
  view.values["code_mode_qrn120e"] = 0;
  qrn120e_render(dev);
  EXPECT_EQ(view.text, DEFAULT_HEX);
  EXPECT_EQ(hex_of(qrn120e_state().code_frame, QRN120E_WRITE_FRAME_SIZE), DEFAULT_HEX);
  EXPECT_FALSE(view.logged("set mledit_text failed!\n"));
}

TEST_F(qrn120e_record, RebuildLeavesWidgetsToTheShowStep) {
  fake_code_view view;
  // 12 differs from the default 8, so the new byte shows that the rebuild packed the current
  // properties.
  tk_object_set_prop_uint8(dev->props, "can_bps_qrn120e", 12);
  ASSERT_EQ(qrn120e_rebuild(dev), RET_OK);
  EXPECT_EQ(view.set_calls, 0);
  EXPECT_EQ(qrn120e_state().qrn120e_block[4], 12);
  // Set only after the rebuild, so the list form below shows that the mode is read in the show
  // step. The 0x0C it looks for is the 12 stored above.
  view.values["code_mode_qrn120e"] = 1;
  ASSERT_EQ(qrn120e_render_show_step(dev), RET_OK);
  EXPECT_NE(view.text.find("0x01, 0x08, 0x01, 0x00, 0x0C,"), std::string::npos);
}

TEST_F(qrn120e_record, RefusedViewPrintsAndGoesOn) {
  fake_code_view view;
  // Without the text widget the render still returns RET_OK, and the block is packed all the same:
  // the 9 reaches offset 57.
  view.has_mledit = false;
  tk_object_set_prop_uint8(dev->props, "spi_time_qrn120e", 9);
  ASSERT_EQ(qrn120e_render(dev), RET_OK);
  EXPECT_TRUE(view.logged("set mledit_text failed!\n"));
  EXPECT_EQ(qrn120e_state().qrn120e_block[57], 9);
}

TEST_F(qrn120e_record, RestoreDefaultsWritesEveryKeyAgain) {
  // Both values differ from their defaults, 0xFFFFFFFF and 2, so the checks pass only if existing
  // keys are overwritten and not just absent ones filled in.
  tk_object_set_prop_uint32(dev->props, "can_send_shield_qrn120e", 5);
  tk_object_set_prop_uint8(dev->props, "change_mode_qrn120e", 3);
  ASSERT_EQ(qrn120e_restore_defaults(dev), RET_OK);
  EXPECT_EQ(tk_object_get_prop_uint32(dev->props, "can_send_shield_qrn120e", 0), 0xFFFFFFFFu);
  EXPECT_EQ(tk_object_get_prop_uint8(dev->props, "change_mode_qrn120e", 0), 2);
}
