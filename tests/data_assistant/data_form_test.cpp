/*
 * Checks the hex input and output of the CAN send forms against tables of known answers: parsing
 * identifiers and data bytes, stepping both between frames, listing the lengths to choose from,
 * and building display text. Each test calls plain functions on its own local buffers, so no state
 * passes between tests and their order does not matter. Two parsers are held to different rules:
 * the data form's refuses malformed text, while the serial form's turns whatever it gets into
 * bytes.
 */
#include "data_assistant/data_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_bytes.h"

namespace {

// The limit applies to the value, not to the number of digits: 000000000007ff passes as standard,
// while 800 is refused. Blanks around the number are accepted, blanks inside it are not.
TEST(DataForm, IdentifierChecks) {
  struct row_t {
    const char* text;
    uint32_t format;
    bool ok;
    uint32_t id;
  } rows[] = {
      {"7ff", DATA_FORMAT_STANDARD, true, 0x7FF},
      {"7FF", DATA_FORMAT_STANDARD, true, 0x7FF},
      {"0x123", DATA_FORMAT_STANDARD, true, 0x123},
      {" 1 ", DATA_FORMAT_STANDARD, true, 1},
      {"0", DATA_FORMAT_STANDARD, true, 0},
      {"800", DATA_FORMAT_STANDARD, false, 0},
      {"000000000007ff", DATA_FORMAT_STANDARD, true, 0x7FF},
      {"1fffffff", DATA_FORMAT_EXTENDED, true, 0x1FFFFFFF},
      {"20000000", DATA_FORMAT_EXTENDED, false, 0},
      {"ffffffffffffffffffff", DATA_FORMAT_EXTENDED, false, 0},
      {"", DATA_FORMAT_STANDARD, false, 0},
      {"0x", DATA_FORMAT_STANDARD, false, 0},
      {"-1", DATA_FORMAT_STANDARD, false, 0},
      {"12g", DATA_FORMAT_EXTENDED, false, 0},
      {"1 2", DATA_FORMAT_EXTENDED, false, 0},
  };
  for (const row_t& r : rows) {
    // No row expects 0xDEAD, so a parser that wrote anything on refusal, even 0, would fail the
    // check below.
    uint32_t id = 0xDEAD;
    EXPECT_EQ(data_id_parse(r.text, r.format, &id), r.ok) << r.text;
    EXPECT_EQ(id, r.ok ? r.id : 0xDEADu) << r.text << ": a refusal leaves the identifier alone";
  }
  EXPECT_STREQ(data_id_message(DATA_FORMAT_STANDARD), "当前can类型为标准帧，id不能超过0x7FF");
  EXPECT_STREQ(data_id_message(DATA_FORMAT_EXTENDED), "当前can类型为扩展帧，id不能超过0x1FFFFFFF");
}

// n is the number of bytes wanted. Text beyond them is ignored, as 0011223344 with n = 2 gives 00
// 11, but too little text is refused. With n = 0 nothing is read, so even zz passes.
TEST(DataForm, DataTextsInBothForms) {
  struct row_t {
    const char* text;
    uint32_t n;
    const char* bytes;  // nullptr: refused
  } rows[] = {
      {"0011223344556677", 8, "00 11 22 33 44 55 66 77"},
      {"00 11 22 33 44 55 66 77", 8, "00 11 22 33 44 55 66 77"},
      {"aAbBcCdD", 4, "AA BB CC DD"},
      {"00112233", 8, nullptr},
      {"0011223344", 2, "00 11"},
      {"00 11 22", 2, "00 11"},
      {"00 11", 2, "00 11"},
      {"00  11", 2, nullptr},
      {"00,11", 2, nullptr},
      {"0g11", 2, nullptr},
      {"0", 1, nullptr},
      {"", 1, nullptr},
      {"zz", 0, ""},
  };
  for (const row_t& r : rows) {
    uint8_t out[DATA_BYTES_MAX] = {};
    const bool ok = data_bytes_parse(r.text, r.n, out);
    EXPECT_EQ(ok, r.bytes != nullptr) << r.text;
    // EXPECT_EQ does not stop the test, so a refused row that parsed by mistake would get here
    // with a null r.bytes.
    if (ok && r.bytes) {
      EXPECT_EQ(hex_of(out, r.n), r.bytes) << r.text;
    }
  }
}

TEST(DataForm, SixtyFourSpacedPairs) {
  uint8_t out[DATA_BYTES_MAX];
  std::string spaced;  // 64 pairs "aa bb ..." are 191 characters
  for (int i = 0; i < 64; i++) spaced += (i ? " " : "") + std::string("5A");
  EXPECT_TRUE(data_bytes_parse(spaced.c_str(), 64, out));
  EXPECT_EQ(out[63], 0x5A);
  EXPECT_FALSE(data_bytes_parse(spaced.c_str(), 65, out)) << "more than a CAN FD frame holds";
}

TEST(DataForm, LengthChoicesByCanType) {
  data_lengths_t can = data_length_choices(DATA_TYPE_CAN);
  data_lengths_t fd = data_length_choices(DATA_TYPE_CANFD);
  EXPECT_EQ(std::vector<uint32_t>(can.values, can.values + can.count),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(std::vector<uint32_t>(fd.values, fd.values + fd.count),
            (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64}));
}

// The step is added to the last byte and a carry moves left: 00 FF plus 2 is 0x101, leaving 01 and
// carrying 1 into the first byte. A carry out of the first byte is dropped.
TEST(DataForm, DataStepCarriesTowardsTheFirstByte) {
  struct row_t {
    const char* before;
    uint32_t step;
    const char* after;
  } rows[] = {
      {"00 FF", 1, "01 00"},
      {"00 FF", 2, "01 01"},
      {"FF FF", 1, "00 00"},
      {"01 FF FF", 1, "02 00 00"},
      {"00 00", 257, "00 01"},  // the step counts modulo 256
      {"00 10", 256, "00 10"},
      {"FE", 3, "01"},
  };
  for (const row_t& r : rows) {
    std::vector<uint8_t> d = hex_bytes(r.before);
    data_add_step(d.data(), static_cast<uint32_t>(d.size()), r.step);
    EXPECT_EQ(hex_of(d.data(), d.size()), r.after) << r.before << " + " << r.step;
  }
  data_add_step(nullptr, 0, 1);  // no data: nothing to count
}

// Passing the limit gives 0, not the remainder: 0x700 + 0x200 is 0x900, above 0x7FF, so the next
// identifier is 0 and not 0x100.
TEST(DataForm, IdentifierStepStartsAgainBeyondTheLimit) {
  EXPECT_EQ(data_id_next(0x7FF, 1, DATA_FORMAT_STANDARD), 0u);
  EXPECT_EQ(data_id_next(0x7FE, 1, DATA_FORMAT_STANDARD), 0x7FFu);
  EXPECT_EQ(data_id_next(0x700, 0x200, DATA_FORMAT_STANDARD), 0u);
  EXPECT_EQ(data_id_next(0x1FFFFFFE, 1, DATA_FORMAT_EXTENDED), 0x1FFFFFFFu);
  EXPECT_EQ(data_id_next(0x1FFFFFFF, 1, DATA_FORMAT_EXTENDED), 0u);
  // In 32 bits this sum would wrap to 0x1FFFFFFE, which is within the limit and would look valid.
  EXPECT_EQ(data_id_next(0x1FFFFFFF, 0xFFFFFFFF, DATA_FORMAT_EXTENDED), 0u) << "no 32-bit wrap";
}

TEST(DataForm, ByteTextsAndTheCutDataCell) {
  std::vector<uint8_t> d(40);
  for (size_t i = 0; i < d.size(); i++) d[i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(data_hex_text(d.data(), 3), "A0 A1 A2 ");
  EXPECT_EQ(data_hex_text(d.data(), 0), "");
  EXPECT_EQ(data_cell_text(d.data(), 31), data_hex_text(d.data(), 31)) << "below 32 bytes: whole";
  const std::string cell = data_cell_text(d.data(), 40);
  EXPECT_EQ(cell.size(), 65u);
  // Each byte takes three characters, so 62 characters are 20 whole bytes and the two digits of
  // the 21st without its space.
  EXPECT_EQ(cell, data_hex_text(d.data(), 40).substr(0, 62) + "...");
  // Offset 54 is byte 18, 0xA0 + 18 = 0xB2.
  EXPECT_EQ(cell.substr(54, 11), "B2 B3 B4...");
}

// A last single digit becomes the high half of its byte, so 123 gives 12 30. A character that is
// not hex counts as 0, so zz1g gives 00 10.
TEST(SerialSendForm, DataTextTwoCharactersAByte) {
  struct row_t {
    const char* text;
    const char* bytes;
  } rows[] = {
      {"112233", "11 22 33"},
      {"1", "10"},
      {"123", "12 30"},
      {"", ""},
      {"zz1g", "00 10"},
      {"aBcD", "AB CD"},
  };
  for (const row_t& r : rows) {
    uint8_t out[DATA_BYTES_MAX];
    uint32_t n = serial_hex_bytes(r.text, out, DATA_BYTES_MAX);
    EXPECT_EQ(hex_of(out, n), r.bytes) << r.text;
  }
  uint8_t out[DATA_BYTES_MAX];
  // 200 digits would make 100 bytes; the capacity argument stops the writing at the buffer's end.
  EXPECT_EQ(serial_hex_bytes(std::string(200, '7').c_str(), out, DATA_BYTES_MAX), DATA_BYTES_MAX);
}

TEST(SerialSendForm, LimitsACanBusCarries) {
  EXPECT_EQ(serial_id_limit(0), 0x7FFu);
  EXPECT_EQ(serial_id_limit(8), 0x1FFFFFFFu);
  // Text limits count hex digits, two a byte: 16 for 8 bytes of classic CAN, 128 for 64 bytes of
  // CAN FD.
  EXPECT_EQ(serial_text_limit(0), 16u);
  EXPECT_EQ(serial_text_limit(128), 128u);
}

}  // namespace
