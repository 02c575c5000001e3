/*
 * Builds the write and verification frames, judges the replies and turns bytes into text. A frame
 * is two marks, a command, a length, the payload and a check byte over everything before it, so
 * the check byte has to be computed last. The reply checks return at the first mismatch, and
 * qrn120e_config_reply_take copies the payload out only after its check has passed.
 */
#include "block_frames/block_frames.h"

#include <cstdio>
#include <cstring>

namespace {

bool header_is(const uint8_t* in, uint8_t command) {
  return in[0] == QRN120E_MARK0 && in[1] == QRN120E_MARK1 && in[2] == command;
}

// item holds 8 bytes; the longer format passed here, "0x%02X", needs 4 characters and a NUL. No
// bytes give "", so the list form becomes "{}".
std::string join_bytes(const uint8_t* bytes, size_t size, const char* format, const char* separator) {
  std::string text;
  char item[8];
  for (size_t i = 0; i < size; i++) {
    if (i > 0) text += separator;
    snprintf(item, sizeof(item), format, bytes[i]);
    text += item;
  }
  return text;
}

}  // namespace

void qrn120e_frame_write_config(const uint8_t block[QRN120E_BLOCK_SIZE], uint8_t out[QRN120E_WRITE_FRAME_SIZE]) {
  out[0] = QRN120E_MARK0;
  out[1] = QRN120E_MARK1;
  out[2] = QRN120E_CMD_WRITE_CONFIG;
  out[3] = static_cast<uint8_t>(QRN120E_BLOCK_SIZE);
  memcpy(out + 4, block, QRN120E_BLOCK_SIZE);
  out[64] = xor_check(out, 64);
}

// The value bytes 5A 3C A5 C3 XOR to 0, so the check byte is F7 ^ F8 ^ 02 ^ 04 = 09.
void qrn120e_frame_verify(uint8_t out[QRN120E_VERIFY_FRAME_SIZE]) {
  out[0] = QRN120E_MARK0;
  out[1] = QRN120E_MARK1;
  out[2] = QRN120E_CMD_VERIFY;
  out[3] = sizeof(QRN120E_VERIFY_VALUE);
  memcpy(out + 4, QRN120E_VERIFY_VALUE, sizeof(QRN120E_VERIFY_VALUE));
  out[8] = xor_check(out, 8);
}

// An accepted verification reads F7 F8 02 13 1E, then 00. A nonzero sixth byte is a bad check even
// when the first five are right.
frame_check_t qrn120e_ack_check(const uint8_t in[QRN120E_ACK_READ_SIZE], uint8_t command) {
  if (in[4] != xor_check(in, 4) || in[5] != 0) return FRAME_BAD_CHECK;
  if (!header_is(in, command)) return FRAME_BAD_HEADER;
  if (in[3] != QRN120E_STATUS_ACCEPTED) return FRAME_BAD_STATUS;
  return FRAME_OK;
}

frame_check_t qrn120e_config_reply_check(const uint8_t in[QRN120E_CONFIG_REPLY_SIZE]) {
  if (in[64] != xor_check(in, 64)) return FRAME_BAD_CHECK;
  if (!header_is(in, QRN120E_CMD_READ_CONFIG) || in[3] != QRN120E_BLOCK_SIZE) return FRAME_BAD_HEADER;
  return FRAME_OK;
}

frame_check_t qrn120e_config_reply_take(const uint8_t in[QRN120E_CONFIG_REPLY_SIZE],
                                        uint8_t block[QRN120E_BLOCK_SIZE]) {
  frame_check_t verdict = qrn120e_config_reply_check(in);
  if (verdict == FRAME_OK) memcpy(block, in + 4, QRN120E_BLOCK_SIZE);
  return verdict;
}

frame_check_t qrn120e_info_reply_check(const uint8_t in[QRN120E_INFO_READ_SIZE]) {
  if (in[9] != xor_check(in, 9) || in[10] != 0) return FRAME_BAD_CHECK;
  // in[3] counts the payload, bytes 4 to 8.
  if (!header_is(in, QRN120E_CMD_PRODUCT_INFO) || in[3] != 0x05) return FRAME_BAD_HEADER;
  return FRAME_OK;
}

std::string qrn120e_hex_form(const uint8_t* bytes, size_t size) { return join_bytes(bytes, size, "%02X", " "); }

std::string qrn120e_list_form(const uint8_t* bytes, size_t size) {
  return "{" + join_bytes(bytes, size, "0x%02X", ", ") + "}";
}

std::string qrn120e_code_text(const uint8_t frame[QRN120E_WRITE_FRAME_SIZE], int32_t code_mode) {
  return code_mode == 0 ? qrn120e_hex_form(frame, QRN120E_WRITE_FRAME_SIZE)
                        : qrn120e_list_form(frame, QRN120E_WRITE_FRAME_SIZE);
}
