// libFuzzer target for the module replies and the typed word / byte texts.
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/module_replies_fuzz.cpp src/device/checks.cpp \
//     src/family_qrn260f/qrn260f_regs.cpp src/block_frames/block_frames.cpp \
//     src/family_qrn151e/qrn151e_regs.cpp src/device/prop_defaults.cpp \
//     src/device/code_view.cpp src/device/dev_info.cpp src/toolkit/tk_object.cpp \
//     src/toolkit/tk_thread.cpp src/toolkit/tk_log.cpp src/toolkit/tk_misc.cpp -o module_replies_fuzz
// Every check reads only its fixed size; an accepted reply must really carry
// its check sum and header; a word text parsed and written back as a word
// text parses to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_frames/block_frames.h"
#include "device/checks.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"

namespace {

// The input padded with zeros to n bytes, as a cleared receive buffer is.
std::vector<uint8_t> take(const uint8_t* data, size_t size, size_t n) {
  std::vector<uint8_t> b(n, 0);
  memcpy(b.data(), data, size < n ? size : n);
  return b;
}

void must(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> ack7 = take(data, size, QRN260F_ACK_SIZE);
  if (qrn260f_ack_check(ack7.data()) == FRAME_OK) {
    must(crc16_x25(ack7.data(), 5) == (ack7[5] | ack7[6] << 8) && ack7[4] == 0x80);
  }
  std::vector<uint8_t> all = take(data, size, QRN260F_READ_REPLY_SIZE);
  if (qrn260f_read_reply_check(all.data()) == FRAME_OK) {
    must(all[1] == 0x8E && crc16_x25(all.data(), 144) == (all[144] | all[145] << 8));
    uint32_t regs[QRN260F_IMAGE_WORDS];
    qrn260f_read_reply_image(all.data(), regs);
  }

  uint8_t command = size > 0 ? data[0] : 0;
  std::vector<uint8_t> ack6 = take(data, size, QRN120E_ACK_READ_SIZE);
  if (qrn120e_ack_check(ack6.data(), command) == FRAME_OK) {
    must(xor_check(ack6.data(), 5) == 0 && ack6[5] == 0 && ack6[2] == command && ack6[3] == 0x13);
  }
  std::vector<uint8_t> reply = take(data, size, QRN120E_CONFIG_REPLY_SIZE);
  uint8_t block[QRN120E_BLOCK_SIZE] = {};
  if (qrn120e_config_reply_take(reply.data(), block) == FRAME_OK) {
    must(xor_check(reply.data(), 65) == 0 && memcmp(block, reply.data() + 4, sizeof(block)) == 0);
  } else {
    for (uint8_t b : block) must(b == 0);
  }
  std::vector<uint8_t> info = take(data, size, QRN120E_INFO_READ_SIZE);
  if (qrn120e_info_reply_check(info.data()) == FRAME_OK) must(xor_check(info.data(), 10) == 0 && info[10] == 0);

  // Typed texts: any bytes, up to the first zero.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  uint8_t word[4];
  qrn151e_word_text_parse(text.c_str(), word);
  char again[16];
  snprintf(again, sizeof(again), "%02x %02x %02x %02x", word[0], word[1], word[2], word[3]);
  uint8_t word2[4];
  qrn151e_word_text_parse(again, word2);
  must(memcmp(word, word2, 4) == 0);
  uint8_t one = qrn151e_byte_text_parse(text.c_str());
  must(one == qrn151e_byte_text_parse(text.substr(0, 2).c_str()));
  return 0;
}
