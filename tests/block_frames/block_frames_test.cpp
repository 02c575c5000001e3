/*
 * Pins the byte-level format of the frames exchanged with a QRN120E: what the builders emit and
 * which replies the checkers accept. The frames share one shape, a four-byte header, a payload and
 * a closing XOR byte, so the expected values can be worked out by hand. Reply cases mostly break
 * one thing at a time, so each verdict shows which rule rejected the bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "block_frames/block_frames.h"
#include "block_reply.h"
#include "device/checks.h"
#include "hex_bytes.h"

TEST(BlockFrames, CheckByteIsTheXorOfEverythingBefore) {
  uint8_t block[QRN120E_BLOCK_SIZE] = {};
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(block, frame);
  EXPECT_EQ(frame[64], 0x32);  // F7 F8 01 3C alone
  block[17] = 0xA5;
  qrn120e_frame_write_config(block, frame);
  // The block was all zero, so one changed byte shifts the check by exactly its own value.
  EXPECT_EQ(frame[64], 0x32 ^ 0xA5);
  // XORing the check byte in as well cancels it, so a whole valid frame gives 0.
  EXPECT_EQ(xor_check(frame, 65), 0);
}

TEST(BlockFrames, FixedRequestsAndTheVerificationCommand) {
  EXPECT_EQ(hex_of(QRN120E_REQUEST_READ_CONFIG, 5), "F7 F8 03 00 0C");
  EXPECT_EQ(hex_of(QRN120E_REQUEST_PRODUCT_INFO, 5), "F7 F8 04 00 0B");
  EXPECT_EQ(QRN120E_REQUEST_READ_CONFIG[4], xor_check(QRN120E_REQUEST_READ_CONFIG, 4));
  EXPECT_EQ(QRN120E_REQUEST_PRODUCT_INFO[4], xor_check(QRN120E_REQUEST_PRODUCT_INFO, 4));

  uint8_t verify[QRN120E_VERIFY_FRAME_SIZE];
  qrn120e_frame_verify(verify);
  EXPECT_EQ(hex_of(verify, 4), "F7 F8 02 04");
  EXPECT_EQ(0, memcmp(verify + 4, QRN120E_VERIFY_VALUE, 4));
  EXPECT_EQ(verify[8], xor_check(verify, 8));
}

TEST(BlockFrames, AcknowledgementChecks) {
  struct {
    const char* bytes;
    uint8_t command;
    frame_check_t want;
  } cases[] = {
      {"F7 F8 01 13 1D 00", 0x01, FRAME_OK},
      {"F7 F8 01 14 1A 00", 0x01, FRAME_BAD_STATUS},
      {"F7 F8 01 13 1C 00", 0x01, FRAME_BAD_CHECK},
      {"F7 F8 01 13 1D 55", 0x01, FRAME_BAD_CHECK},  // a sixth byte arrived
      {"F7 F8 02 13 1E 00", 0x02, FRAME_OK},
      {"F7 F8 02 14 19 00", 0x02, FRAME_BAD_STATUS},
      {"F7 F8 01 13 1D 00", 0x02, FRAME_BAD_HEADER},  // the other command echoed
      {"F7 F8 03 13 1F 00", 0x01, FRAME_BAD_HEADER},
      {"F7 F9 01 13 1C 00", 0x01, FRAME_BAD_HEADER},
      {"00 00 00 00 00 00", 0x02, FRAME_BAD_HEADER},  // a silent module
  };
  // The checker gets only a pointer, so each case supplies six bytes: five of reply and one that
  // must still be 0. The all-zero case has a matching XOR (0), so only the header test can reject
  // it.
  for (const auto& c : cases) {
    std::vector<uint8_t> in = hex_bytes(c.bytes);
    EXPECT_EQ(qrn120e_ack_check(in.data(), c.command), c.want) << c.bytes << " for " << int(c.command);
  }
}

TEST(BlockFrames, ConfigurationReplyIsCopiedOnlyWhenAccepted) {
  uint8_t module_block[QRN120E_BLOCK_SIZE];
  // Stepping by 7 modulo 256 gives neighbouring bytes different values, so a copy taken from a
  // shifted offset would not match.
  for (size_t i = 0; i < sizeof(module_block); i++) module_block[i] = static_cast<uint8_t>(i * 7 + 1);
  uint8_t block[QRN120E_BLOCK_SIZE] = {};

  std::vector<uint8_t> wrong_length = config_reply(module_block, 0x3D);
  EXPECT_EQ(qrn120e_config_reply_take(wrong_length.data(), block), FRAME_BAD_HEADER);
  std::vector<uint8_t> corrupt = config_reply(module_block);
  // One flipped payload bit leaves the header valid, so the check byte alone must catch it.
  corrupt[30] ^= 0x10;
  EXPECT_EQ(qrn120e_config_reply_take(corrupt.data(), block), FRAME_BAD_CHECK);
  std::vector<uint8_t> short_reply = config_reply(module_block);
  std::fill(short_reply.begin() + 40, short_reply.end(), 0);  // cleared buffer, bytes missing
  EXPECT_NE(qrn120e_config_reply_take(short_reply.data(), block), FRAME_OK);
  // All three rejected replies were given this same block, so one pass proves that none wrote to
  // it.
  for (uint8_t b : block) ASSERT_EQ(b, 0);

  std::vector<uint8_t> good = config_reply(module_block);
  EXPECT_EQ(qrn120e_config_reply_take(good.data(), block), FRAME_OK);
  EXPECT_EQ(0, memcmp(block, module_block, sizeof(block)));
}

TEST(BlockFrames, ProductInformationReplyChecks) {
  struct {
    const char* bytes;
    frame_check_t want;
  } cases[] = {
      {"F7 F8 04 05 01 05 18 03 0A 1B 00", FRAME_OK},
      {"F7 F8 04 05 01 05 18 03 0A 1B 01", FRAME_BAD_CHECK},  // an eleventh byte
      {"F7 F8 04 05 01 05 18 03 0A 1C 00", FRAME_BAD_CHECK},
      {"F7 F8 04 06 01 05 18 03 0A 18 00", FRAME_BAD_HEADER},
      {"F7 F8 03 05 01 05 18 03 0A 1C 00", FRAME_BAD_HEADER},
  };
  // The temporary vector lives until the end of the full expression, so the pointer stays valid
  // during the call. Both bad-header rows carry a correct XOR.
  for (const auto& c : cases) EXPECT_EQ(qrn120e_info_reply_check(hex_bytes(c.bytes).data()), c.want) << c.bytes;
}
