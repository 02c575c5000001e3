/*
 * Follows the configuration from properties to register words, to write frames, to the command
 * text, and back again from a read reply to properties. The first tests call the codec functions
 * directly on fixed images and known byte strings. The later ones go through a device record:
 * rebuilding makes frames and text from its properties, and a separate show step hands one of the
 * two texts to a fake view. Those tests share the family's record slot and the module state, so
 * whoever replaces the record has to put the old one back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "device/checks.h"
#include "device/dev_info.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "fake_code_view.h"
#include "hex_bytes.h"

namespace {

// A property object with the record's creation defaults.
struct defaults_props {
  // The member initializer creates the object before the constructor body fills it, and the
  // destructor drops that one reference. Tests that need an object without defaults create and
  // release their own.
  tk_object_t* props = object_default_create();
  defaults_props() { qrn260f_write_defaults(props, true); }
  ~defaults_props() { tk_object_unref(props); }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline strips the newline and it is added back, so that lines can be compared whole. Empty
  // text gives an empty vector, which is why tests check the size before indexing by register.
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// Runs the whole forward path on a fresh object: properties to words, words to frames carrying the
// given lead byte, frames to text.
std::string default_code_text(uint8_t lead) {
  defaults_props d;
  uint32_t regs[QRN260F_IMAGE_WORDS] = {};
  qrn260f_frame_t frames[QRN260F_REG_COUNT];
  qrn260f_regs_pack(d.props, regs);
  qrn260f_frames_build(regs, lead, frames);
  return qrn260f_code_text(frames);
}

}  // namespace

TEST(Crc16X25, CheckValueOfTheStandardText) {
  const char* text = "123456789";
  // strlen leaves out the terminating zero, so the CRC covers exactly the nine digits.
  EXPECT_EQ(crc16_x25(reinterpret_cast<const uint8_t*>(text), strlen(text)), 0x906E);
  EXPECT_EQ(crc16_x25(nullptr, 0), 0x0000);  // inverted initial value
}

TEST(Qrn260fCodeText, DefaultLinesMatchTheKnownCommands) {
  const std::vector<std::string> uart = lines_of(default_code_text(QRN260F_LEAD_UART));
  // One line for each writable register, 00 to 21 in hex. The image has one more word, the version
  // at index 34, which gets no command.
  ASSERT_EQ(uart.size(), 34u);
  // Each command ends with the word, low byte first, and two CRC bytes. Register 5 reads 0A 06 1A
  // 00: speeds 10 and 6, then 0x1A, which is mode 2, 2 << 2 and 1 << 4.
  struct {
    size_t reg;
    const char* line;
  } cases[] = {
      {0, "寄存器 00 的配置指令: AA0702FF00010000001D2C\n"},
      {1, "寄存器 01 的配置指令: AA0702FF01030000002F1E\n"},
      {5, "寄存器 05 的配置指令: AA0702FF050A061A006474\n"},
      {27, "寄存器 1B 的配置指令: AA0702FF1B0400040086D6\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(uart[c.reg], c.line) << "register " << c.reg;
  EXPECT_EQ(uart.back().substr(0, strlen("寄存器 21 ")), "寄存器 21 ");
  // Counted in UTF-8 bytes: eight Chinese characters of three bytes make 24, the ASCII characters
  // between and after them 6, the eleven frame bytes 22 hex digits and the newline 1.
  for (const std::string& line : uart) EXPECT_EQ(line.size(), 53u) << line;

  const std::vector<std::string> spi = lines_of(default_code_text(QRN260F_LEAD_SPI));
  ASSERT_EQ(spi.size(), 34u);
  EXPECT_EQ(spi[0], "寄存器 00 的配置指令: AC0702FF00010000000288\n");
}

TEST(Qrn260fCodeText, LeadByteChangesOnlyByteZeroAndTheCrc) {
  const std::vector<std::string> uart = lines_of(default_code_text(QRN260F_LEAD_UART));
  const std::vector<std::string> spi = lines_of(default_code_text(QRN260F_LEAD_SPI));
  ASSERT_EQ(uart.size(), spi.size());
  // Offset in bytes, not characters, because substr counts bytes. From here on there are 2 digits
  // of lead, 16 for the next eight bytes and 4 of CRC.
  const size_t hex_at = strlen("寄存器 00 的配置指令: ");
  for (size_t r = 0; r < uart.size(); r++) {
    const std::string& a = uart[r];
    const std::string& b = spi[r];
    EXPECT_EQ(a.substr(0, hex_at), b.substr(0, hex_at));
    EXPECT_EQ(a.substr(hex_at, 2), "AA");
    EXPECT_EQ(b.substr(hex_at, 2), "AC");
    EXPECT_EQ(a.substr(hex_at + 2, 16), b.substr(hex_at + 2, 16)) << "register " << r;
    EXPECT_NE(a.substr(hex_at + 18, 4), b.substr(hex_at + 18, 4)) << "register " << r;
  }
}

TEST(Qrn260fFrames, ReadAllRequestPerLeadByte) {
  uint8_t out[QRN260F_READ_REQUEST_SIZE];
  // Mode 0 selects the lead AA and 7 selects AC, so the second lead is not tied to the value 1.
  // The length byte 02 counts the two bytes between itself and the CRC.
  qrn260f_frame_read_all(qrn260f_lead(0), out);
  EXPECT_EQ(hex_of(out, sizeof(out)), "AA 02 05 FF 35 46");
  qrn260f_frame_read_all(qrn260f_lead(7), out);
  EXPECT_EQ(hex_of(out, sizeof(out)), "AC 02 05 FF AF 0D");
}

TEST(Qrn260fFrames, WriteFrameIsLittleEndianWithCrc) {
  uint8_t out[QRN260F_WRITE_FRAME_SIZE];
  qrn260f_frame_write(0xAA, 0x21, 0x12345678, out);
  // Four different bytes make the order visible: the word goes out low byte first after the
  // register number. The length 07 covers command, FF, register and the four data bytes.
  EXPECT_EQ(hex_of(out, 9), "AA 07 02 FF 21 78 56 34 12");
  uint16_t crc = crc16_x25(out, 9);
  EXPECT_EQ(out[9], crc & 0xFF);
  EXPECT_EQ(out[10], crc >> 8);
}

namespace {
// Writes the CRC of the first n bytes, low byte first, at v[n] and v[n + 1].
void put_crc(std::vector<uint8_t>& v, size_t n) {
  // The vector must already have room for n + 2 bytes, because the CRC is written by index and
  // nothing is appended.
  uint16_t crc = crc16_x25(v.data(), n);
  v[n] = crc & 0xFF;
  v[n + 1] = crc >> 8;
}

// An acknowledgement with its own CRC.
std::vector<uint8_t> ack(uint8_t lead, uint8_t len, uint8_t cmd, uint8_t ff, uint8_t status) {
  // The two trailing zeros only reserve space for the CRC, which is taken over the five bytes
  // before them.
  std::vector<uint8_t> a = {lead, len, cmd, ff, status, 0, 0};
  put_crc(a, 5);
  return a;
}
}  // namespace

TEST(Qrn260fFrames, AcknowledgementChecks) {
  // Ties the helper to a known byte string first, since most of the cases below rely on the CRC it
  // writes.
  EXPECT_EQ(hex_of(ack(0xAA, 3, 2, 0xFF, 0x80).data(), 7), "AA 03 02 FF 80 A6 82");
  // Header and status faults carry a matching CRC; otherwise they would be reported as a CRC
  // failure and never reach the check meant. The lead byte may have any of the tried values, yet
  // it is covered by the CRC: changing AA to AB without a new CRC fails. Seven zero bytes fail as
  // well, because the CRC of five zeros is not zero.
  struct {
    const char* what;
    std::vector<uint8_t> in;
    frame_check_t want;
  } cases[] = {
      {"known good", hex_bytes("AA 03 02 FF 80 A6 82"), FRAME_OK},
      {"other lead, own CRC", ack(0x55, 3, 2, 0xFF, 0x80), FRAME_OK},
      {"lead 00, own CRC", ack(0x00, 3, 2, 0xFF, 0x80), FRAME_OK},
      {"status 81, own CRC", ack(0xAA, 3, 2, 0xFF, 0x81), FRAME_BAD_STATUS},
      {"status 00, own CRC", ack(0xAA, 3, 2, 0xFF, 0x00), FRAME_BAD_STATUS},
      {"length 04", ack(0xAA, 4, 2, 0xFF, 0x80), FRAME_BAD_HEADER},
      {"command 05", ack(0xAA, 3, 5, 0xFF, 0x80), FRAME_BAD_HEADER},
      {"byte 3 FE", ack(0xAA, 3, 2, 0xFE, 0x80), FRAME_BAD_HEADER},
      {"CRC swapped", hex_bytes("AA 03 02 FF 80 82 A6"), FRAME_BAD_CHECK},
      {"other lead, old CRC", hex_bytes("AB 03 02 FF 80 A6 82"), FRAME_BAD_CHECK},
      {"silence", hex_bytes("00 00 00 00 00 00 00"), FRAME_BAD_CHECK},
  };
  for (const auto& c : cases) EXPECT_EQ(qrn260f_ack_check(c.in.data()), c.want) << c.what;
}

namespace {
// Builds a reply as four header bytes, 35 words with the low byte first, and the CRC. Word 34
// takes bytes 140 to 143, so the CRC starts at 144. The usual length 0x8E is 142, the count of
// bytes 2 to 143; another value gives a wrong header whose CRC still matches.
std::vector<uint8_t> read_reply(const uint32_t regs[QRN260F_IMAGE_WORDS], uint8_t len = 0x8E) {
  std::vector<uint8_t> r(QRN260F_READ_REPLY_SIZE, 0);
  r[0] = 0xAA;
  r[1] = len;
  r[2] = 0x05;
  r[3] = 0xFF;
  for (size_t w = 0; w < QRN260F_IMAGE_WORDS; w++) {
    for (int b = 0; b < 4; b++) r[4 + 4 * w + b] = static_cast<uint8_t>(regs[w] >> (8 * b));
  }
  put_crc(r, 144);
  return r;
}
}  // namespace

TEST(Qrn260fFrames, ReadAllReplyCheckAndWords) {
  uint32_t regs[QRN260F_IMAGE_WORDS];
  // Each word differs from the others and the first consists of four different bytes, so a shifted
  // word or a reversed byte order cannot compare equal.
  for (size_t w = 0; w < QRN260F_IMAGE_WORDS; w++) regs[w] = 0x01020304u * static_cast<uint32_t>(w + 1);

  std::vector<uint8_t> good = read_reply(regs);
  EXPECT_EQ(qrn260f_read_reply_check(good.data()), FRAME_OK);
  uint32_t back[QRN260F_IMAGE_WORDS] = {};
  qrn260f_read_reply_image(good.data(), back);
  EXPECT_EQ(0, memcmp(back, regs, sizeof(regs)));

  std::vector<uint8_t> other_lead = good;
  // The lead is changed and the CRC renewed, which leaves the lead as the only difference: it is
  // not compared with a fixed value.
  other_lead[0] = 0x13;
  put_crc(other_lead, 144);
  EXPECT_EQ(qrn260f_read_reply_check(other_lead.data()), FRAME_OK);

  // Each header byte with the reply's own CRC.
  for (size_t at : {1, 2, 3}) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x01;
    // Without a fresh CRC the flipped bit would be reported as FRAME_BAD_CHECK and the header test
    // would not be exercised.
    put_crc(bad, 144);
    EXPECT_EQ(qrn260f_read_reply_check(bad.data()), FRAME_BAD_HEADER) << "byte " << at;
  }

  // CRC is tested first: a reply wrong in both reports the CRC.
  std::vector<uint8_t> both = read_reply(regs, 0x8D);
  // read_reply has already written a CRC that matches the wrong length, so it has to be spoiled
  // here to make both faults present.
  both[144] ^= 0x01;
  EXPECT_EQ(qrn260f_read_reply_check(both.data()), FRAME_BAD_CHECK);
  std::vector<uint8_t> payload = good;
  // Byte 100 is the low byte of word 24, (100 - 4) / 4, and the CRC is left as it was, so damage
  // to the data alone must be noticed.
  payload[100] ^= 0x40;
  EXPECT_EQ(qrn260f_read_reply_check(payload.data()), FRAME_BAD_CHECK);
}

TEST(Qrn260fRegs, UnpackDropsUncoveredBitsAndPackClearsThem) {
  defaults_props d;
  uint32_t regs[QRN260F_IMAGE_WORDS] = {};
  qrn260f_regs_pack(d.props, regs);
  // 5 splits into channel 1 and host 2, as 1 + 2 * 2. In register 5 the low bytes 03 and 02 are
  // the two speeds, and the FF above them sets each of the small fields to its largest value.
  regs[1] = 5;
  regs[5] = 0x00FF0000 | 0x0203;
  regs[6] = 0xFFFFFFFF;
  qrn260f_regs_unpack(regs, d.props);

  // The fallback 9 fits none of the expected values, so a key that unpacking failed to set shows
  // up.
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "change_can_channel_qrn260f", 9), 1);
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "change_protcol_qrn260f", 9), 2);
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "canfd1_speed_zc_qrn260f", 9), 3);
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "canfd1_speed_data_qrn260f", 9), 2);
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "canfd1_mode_qrn260f", 9), 3);
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "canfd1_leach_mode_qrn260f", 9), 3);
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "canfd1_brs_qrn260f", 9), 1);
  EXPECT_EQ(tk_object_get_prop_uint8(d.props, "canfd1_brs_do_button_qrn260f", 9), 1);

  uint32_t again[QRN260F_IMAGE_WORDS] = {};
  // Packed into a new zeroed image from the properties alone; bits that no property holds
  // therefore cannot come back.
  qrn260f_regs_pack(d.props, again);
  EXPECT_EQ(again[1], 5u);
  EXPECT_EQ(again[5], 0x003F0203u);  // bits 6-7 of byte 2 are gone
  EXPECT_EQ(again[6], 0x003FFFFFu);  // and byte 3 with them
}

TEST(Qrn260fRegs, AbsentKeysTakeTheirFallbacks) {
  tk_object_t* empty = object_default_create();
  uint32_t regs[QRN260F_IMAGE_WORDS];
  // Filled with a pattern so that a word which packing leaves alone stands out, even where 0 is
  // expected.
  memset(regs, 0xEE, sizeof(regs));
  qrn260f_regs_pack(empty, regs);
  tk_object_unref(empty);

  // These fallbacks are not the creation defaults: register 1 becomes 6 here but 3 on a new
  // record, and the rates are 15 rather than 10. Words not set below are expected to be 0.
  uint32_t want[QRN260F_IMAGE_WORDS] = {};
  want[0] = 1;
  want[1] = 0 + 2 * 3;
  want[2] = want[3] = 15;
  want[4] = 7 + 256 * 4;
  // Bits 16-17 hold the mode and bits 18-19 the next field, so the third byte is 1 + 2 * 4 = 9 and
  // the whole word 0x0009060A.
  want[5] = want[6] = 10 | 6 << 8 | 1 << 16 | 2 << 18;
  want[7] = want[12] = want[17] = want[22] = 0xFFFFFFFF;  // the four masks
  for (size_t w = 0; w < QRN260F_IMAGE_WORDS; w++) EXPECT_EQ(regs[w], want[w]) << "word " << w;
}

TEST(Qrn260fRegs, RoundTripsOverWholeImages) {
  // Images whose every field is in range survive unpack then pack.
  const uint32_t images[][7] = {
      {0, 0, 0, 0, 0, 0, 0},
      {1, 1, 24, 24, 99 | 255 << 8, 10 | 6 << 8 | 0x3F << 16, 0 | 0 << 8 | 0x15 << 16},
      {1, 4, 13, 0, 0 | 7 << 8, 3 | 2 << 8 | 0x2A << 16, 9 | 5 << 8 | 0x11 << 16},
      {255, 7, 255, 1, 0xFFFF, 0xFF | 0xFF << 8 | 0x3F << 16, 0x3FFFFF},
  };
  uint32_t seed = 0x1234567;
  for (const auto& head : images) {
    uint32_t regs[QRN260F_IMAGE_WORDS];
    memcpy(regs, head, sizeof(head));
    // From word 7 on, each word is a single 32-bit property, so any pattern must survive. The seed
    // is fixed to make failures repeatable, and it runs on from image to image so that each gets
    // different words.
    for (size_t w = 7; w < QRN260F_IMAGE_WORDS; w++) regs[w] = seed = seed * 1103515245u + 12345u;
    tk_object_t* props = object_default_create();
    qrn260f_regs_unpack(regs, props);
    uint32_t back[QRN260F_IMAGE_WORDS] = {};
    qrn260f_regs_pack(props, back);
    tk_object_unref(props);
    for (size_t w = 0; w < QRN260F_IMAGE_WORDS; w++) EXPECT_EQ(back[w], regs[w]) << "word " << w;
  }
}

TEST(Qrn260fRegs, PackPlacesEveryKey) {
  // Distinct values per key so that a swapped key shows.
  defaults_props d;
  // Counts up only for 32-bit keys: the first gets 0x01010101 and lands in word 7, the
  // twenty-eighth gets 0x1C1C1C1C and lands in word 34. Adding or moving such a key in the table
  // changes what this test expects of the register order.
  uint32_t value = 1;
  for (size_t i = 0; i < QRN260F_DEFAULT_COUNT; i++) {
    const prop_default_t& k = QRN260F_DEFAULTS[i];
    if (k.kind == PROP_U32) tk_object_set_prop_uint32(d.props, k.key, 0x01010101u * value++);
  }
  uint32_t regs[QRN260F_IMAGE_WORDS] = {};
  qrn260f_regs_pack(d.props, regs);
  // Creation order of the word keys is register order, version last.
  for (size_t w = 7; w < QRN260F_IMAGE_WORDS; w++) EXPECT_EQ(regs[w], 0x01010101u * (w - 6)) << "word " << w;
}

TEST(Qrn260fRegs, EachByteKeyLandsInItsField) {
  // Gives the expected word when one key is set and the others are 0. For instance, host 2 in
  // register 1 gives 4 because the host counts double, and an SPI time of 200 is shifted into the
  // second byte as 0xC800.
  struct {
    const char* key;
    uint8_t value;
    size_t reg;
    uint32_t word;
  } cases[] = {
      {"change_mode_qrn260f", 0x5A, 0, 0x5A},
      {"change_can_channel_qrn260f", 1, 1, 1},
      {"change_protcol_qrn260f", 2, 1, 4},
      {"uart1_bps_qrn260f", 17, 2, 17},
      {"uart2_bps_qrn260f", 23, 3, 23},
      {"spi_picture_qrn260f", 99, 4, 99},
      {"spi_time_qrn260f", 200, 4, 200u << 8},
      {"canfd1_speed_zc_qrn260f", 7, 5, 7},
      {"canfd1_speed_data_qrn260f", 5, 5, 5u << 8},
      {"canfd1_mode_qrn260f", 3, 5, 3u << 16},
      {"canfd1_leach_mode_qrn260f", 1, 5, 1u << 18},
      {"canfd1_brs_qrn260f", 1, 5, 1u << 20},
      {"canfd1_brs_do_button_qrn260f", 1, 5, 1u << 21},
      {"canfd2_speed_zc_qrn260f", 4, 6, 4},
      {"canfd2_speed_data_qrn260f", 3, 6, 3u << 8},
      {"canfd2_mode_qrn260f", 1, 6, 1u << 16},
      {"canfd2_leach_mode_qrn260f", 2, 6, 2u << 18},
      {"canfd2_brs_qrn260f", 1, 6, 1u << 20},
      {"canfd2_brs_do_button_qrn260f", 1, 6, 1u << 21},
  };
  for (const auto& c : cases) {
    // Every other byte key 0, so the word holds this key's field alone.
    tk_object_t* props = object_default_create();
    // Zeroed explicitly, because a missing key would take its fallback, such as 15 for a rate, and
    // add foreign bits to the word.
    for (const auto& other : cases) tk_object_set_prop_uint8(props, other.key, 0);
    tk_object_set_prop_uint8(props, c.key, c.value);
    uint32_t regs[QRN260F_IMAGE_WORDS] = {};
    qrn260f_regs_pack(props, regs);
    EXPECT_EQ(regs[c.reg], c.word) << c.key;
    // Unpacked into a new object, so the value can only come from the register word; the fallback
    // 0xEE would reveal a key that was not written.
    tk_object_t* back = object_default_create();
    qrn260f_regs_unpack(regs, back);
    EXPECT_EQ(tk_object_get_prop_uint8(back, c.key, 0xEE), c.value) << c.key;
    tk_object_unref(back);
    tk_object_unref(props);
  }
}

TEST(Qrn260fVersion, Text) {
  // Month and year are the two upper bytes, the first version number is the lowest byte, and the
  // other two are the halves of the second byte, low half first. The all-ones word shows that
  // halves stop at 15 and that a month of 255 is printed as it is.
  EXPECT_EQ(qrn260f_version_text(0x0C170201), "V1.2.0 23年12月");
  EXPECT_EQ(qrn260f_version_text(0), "V0.0.0 0年0月");
  EXPECT_EQ(qrn260f_version_text(0xFFFFFFFF), "V255.15.15 255年255月");
}

// ------------------------------------------------------------ record operations

namespace {
// Puts a new record into the family slot for the length of one test and remembers the previous
// one.
struct qrn260f_record : ::testing::Test {
  dev_info_t* dev = dev_open("QRN260F");
  dev_info_t* saved = family_record(FAMILY_QRN260F);
  void SetUp() override { family_record(FAMILY_QRN260F) = dev; }
  void TearDown() override {
    // The slot is restored before the release, so that it does not go on pointing to a record that
    // has been given up.
    family_record(FAMILY_QRN260F) = saved;
    dev_release(dev);
  }
};
}  // namespace

TEST_F(qrn260f_record, RenderShowsTheTextTheCodeModeChooses) {
  fake_code_view view;
  // The view's value stands in for the code-mode widget, which render reads again on each call and
  // keeps in code_mode_choice.
  view.values["code_mode_qrn260f"] = 0;
  ASSERT_EQ(dev->render(dev), RET_OK);
  EXPECT_EQ(dev->code_mode_choice, 0);
  EXPECT_EQ(view.text, qrn260f_state().uart_text);
  EXPECT_EQ(lines_of(view.text)[0], "寄存器 00 的配置指令: AA0702FF00010000001D2C\n");

  view.values["code_mode_qrn260f"] = 1;
  ASSERT_EQ(qrn260f_render(dev), RET_OK);
  EXPECT_EQ(dev->code_mode_choice, 1);
  EXPECT_EQ(lines_of(view.text)[0], "寄存器 00 的配置指令: AC0702FF00010000000288\n");
  // Both frame sets are built whichever mode is chosen; the mode only decides which of them is
  // handed out and shown.
  EXPECT_EQ(0, memcmp(qrn260f_frames_for(qrn260f_state(), 1), qrn260f_state().spi_frames, QRN260F_REG_COUNT * QRN260F_WRITE_FRAME_SIZE));
  EXPECT_EQ(qrn260f_state().spi_frames[0][0], 0xAC);
  EXPECT_EQ(qrn260f_state().uart_frames[0][0], 0xAA);
  EXPECT_FALSE(view.logged("set mledit_text failed!\n"));
}

TEST_F(qrn260f_record, RenderFollowsTheProperties) {
  fake_code_view view;
  tk_object_set_prop_uint8(dev->props, "uart1_bps_qrn260f", 3);
  qrn260f_render(dev);
  EXPECT_EQ(qrn260f_state().qrn260f_regs[2], 3u);
  // Compares 18 digits, the frame without its CRC: the rate 3 is the first data byte after
  // register 02.
  EXPECT_EQ(lines_of(view.text)[2].substr(strlen("寄存器 02 的配置指令: "), 18), "AA0702FF0203000000");
}

TEST_F(qrn260f_record, MissingWidgetsReadAsUartAndPrintWhenTheViewRefuses) {
  fake_code_view view;
  view.has_mledit = false;
  // Starts at 1 so that the 0 found afterwards proves that render replaced it.
  dev->code_mode_choice = 1;
  ASSERT_EQ(qrn260f_render(dev), RET_OK);
  EXPECT_EQ(dev->code_mode_choice, 0);  // no code-mode widget: 0
  // The view is tried once and refuses, which is logged, yet render still returns RET_OK.
  EXPECT_EQ(view.set_calls, 1);
  EXPECT_TRUE(view.logged("set mledit_text failed!\n"));
  // The frame sets are rebuilt all the same.
  EXPECT_EQ(qrn260f_state().uart_frames[1][5], 3);
}

TEST_F(qrn260f_record, RebuildTouchesNoWidgetUntilTheShowStep) {
  fake_code_view view;
  view.values["code_mode_qrn260f"] = 1;
  tk_object_set_prop_uint8(dev->props, "change_mode_qrn260f", 0);
  // Rebuild updates frames and text from the properties without touching the view, and the show
  // step then passes on the text already prepared. Code that calls only the first half leaves the
  // old text on display.
  ASSERT_EQ(qrn260f_rebuild(dev), RET_OK);
  EXPECT_EQ(view.set_calls, 0);
  EXPECT_EQ(qrn260f_state().uart_frames[0][5], 0);
  ASSERT_EQ(qrn260f_render_show_step(dev), RET_OK);
  EXPECT_EQ(view.text, qrn260f_state().spi_text);
}

TEST_F(qrn260f_record, UnpackFillsThePropertiesFromTheImage) {
  // The image is filled by hand in place of a read; index 34 is the version word. Mode 0 differs
  // from the created 1, so the check below cannot pass on an untouched property.
  qrn260f_state().qrn260f_regs[34] = 0x0C170201;
  qrn260f_state().qrn260f_regs[0] = 0;
  ASSERT_EQ(dev->unpack(dev), RET_OK);
  EXPECT_EQ(tk_object_get_prop_uint32(dev->props, "version", 0), 0x0C170201u);
  EXPECT_EQ(tk_object_get_prop_uint8(dev->props, "change_mode_qrn260f", 9), 0);
}

TEST_F(qrn260f_record, RestoreDefaultsKeepsTheVersion) {
  tk_object_set_prop_uint32(dev->props, "version", 0x0C170201);
  tk_object_set_prop_uint8(dev->props, "uart1_bps_qrn260f", 2);
  tk_object_set_prop_uint32(dev->props, "canfd_bps_do_div_qrn260f", 7);
  // Settings go back to their creation values, such as 10 for the rate, but the version belongs to
  // the connected module and must stay as it was.
  ASSERT_EQ(qrn260f_restore_defaults(dev), RET_OK);
  EXPECT_EQ(tk_object_get_prop_uint32(dev->props, "version", 0), 0x0C170201u);
  EXPECT_EQ(tk_object_get_prop_uint8(dev->props, "uart1_bps_qrn260f", 0), 10);
  EXPECT_EQ(tk_object_get_prop_uint32(dev->props, "canfd_bps_do_div_qrn260f", 0), 0x40004u);
}

TEST(Qrn260fRecordless, OperationsRefuseWithoutARecord) {
  // This test handles the slot itself instead of using the fixture, because it needs the slot both
  // empty and filled.
  dev_info_t* saved = family_record(FAMILY_QRN260F);
  family_record(FAMILY_QRN260F) = nullptr;
  // Never the family's record in place of a missing one.
  dev_info_t* spare = dev_open("QRN260F");
  family_record(FAMILY_QRN260F) = spare;
  // A usable record is in the slot at this moment, so the refusal shows that a null argument is
  // not replaced by it.
  EXPECT_EQ(qrn260f_unpack(nullptr), RET_BAD_PARAMS);
  // Emptied before the spare is released; the remaining calls then run with neither an argument
  // nor a family record.
  family_record(FAMILY_QRN260F) = nullptr;
  dev_release(spare);
  EXPECT_EQ(qrn260f_pack(nullptr), RET_BAD_PARAMS);
  EXPECT_EQ(qrn260f_render(nullptr), RET_BAD_PARAMS);
  EXPECT_EQ(qrn260f_render_show_step(nullptr), RET_BAD_PARAMS);
  family_record(FAMILY_QRN260F) = saved;
}
