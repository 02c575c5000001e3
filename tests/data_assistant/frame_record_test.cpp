/*
 * Checks the chain that turns a received CAN frame into stored output: wire values become a
 * record, record fields become texts, and a record becomes one CSV line. Further tests cover the
 * bounded list and its eviction, the capacity text that may set its bound, and the append file
 * that survives deletion. Expected values are literals, save in the CSV sweep, where a small
 * snprintf formatter serves as a second opinion. The list test uses integers cast to pointers, so
 * the order of destruction can be read as numbers.
 */
#include "data_assistant/frame_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data_assistant/data_link.h"
#include "data_assistant/record_file.h"
#include "data_assistant/record_list.h"
#include "tw_test.h"

TEST(FrameRecordText, FormsAndReverseForms) {
  const char* routes[] = {"uart1-can1", "uart1-can2", "uart2-can2", "spi1-can1", "spi1-can2"};
  for (uint32_t i = 0; i < 5; i++) {
    EXPECT_STREQ(frame_route_text(i), routes[i]);
    // The round trip pins the order of the table: text at index i has to map back to i.
    EXPECT_EQ(frame_route_index(routes[i]), int32_t(i));
  }
  // Index 5 is one past the last route, so the lookup has to give the fallback text and not read
  // beyond its table.
  EXPECT_STREQ(frame_route_text(5), "未知");
  EXPECT_STREQ(frame_format_text(1), "扩展帧");
  EXPECT_STREQ(frame_format_text(2), "未知");
  EXPECT_STREQ(frame_type_text(1), "canfd");
  EXPECT_STREQ(frame_type_text(7), "未知");
  EXPECT_STREQ(frame_direction_text(1), "rx");
  EXPECT_STREQ(frame_direction_text(2), "未知");

  // The reverse forms take other spellings than the forward ones give: type 1 prints as "canfd"
  // but is read back from "CANFD", and "can" yields -1. Matching is exact, so "标准" without its
  // last character fails too.
  struct {
    int32_t (*reverse)(const char*);
    const char* text;
    int32_t want;
  } reverse[] = {
      {frame_format_index, "标准帧", 0}, {frame_format_index, "扩展帧", 1},  {frame_format_index, "标准", -1},
      {frame_type_index, "CAN", 0},      {frame_type_index, "CANFD", 1},     {frame_type_index, "can", -1},
      {frame_crc_mode_index, "带校验", 1}, {frame_crc_mode_index, "不带校验", 0}, {frame_crc_mode_index, "", -1},
      {frame_route_index, "UART1-CAN1", -1}, {frame_route_index, nullptr, -1},
  };
  // The null route case needs its own label, since streaming a null char pointer is not allowed.
  for (const auto& r : reverse) EXPECT_EQ(r.reverse(r.text), r.want) << (r.text ? r.text : "(null)");
}

TEST(FrameRecordText, ReceivedFrameFlagsAndRoutes) {
  // Routes count from 1 in the transfer frame and from 0 in the record, so 2 becomes 1 and 5
  // becomes 4. Routes 0 and 6 fall back to 0. In the flags, 0x08 gives extended format and 0x80
  // gives type 1; 0x89 has both bits but is no exact match, so it reads as 0 and 0.
  struct {
    uint8_t route, flags;
    uint32_t want_route, format, type;
  } cases[] = {
      {1, 0x00, 0, 0, 0}, {2, 0x08, 1, 1, 0}, {3, 0x80, 2, 0, 1}, {5, 0x88, 4, 1, 1},
      {4, 0x40, 3, 0, 0},  // not one of the four values: standard CAN
      {1, 0x89, 0, 0, 0}, {0, 0x00, 0, 0, 0}, {6, 0x00, 0, 0, 0},
  };
  for (const auto& c : cases) {
    transfer_frame_t f;
    f.route = c.route;
    f.flags = c.flags;
    f.id = 0x42;
    // Just two data bytes are filled in below, so n must stay 2 for the conversion to read set
    // values.
    f.n = 2;
    f.data[0] = 0xDE;
    f.data[1] = 0xAD;
    frame_record_t r;
    frame_record_from_transfer(f, "2026-01-02 03:04:05", &r);
    EXPECT_EQ(r.route, c.want_route) << int(c.route) << "/" << int(c.flags);
    EXPECT_EQ(r.format, c.format) << int(c.flags);
    EXPECT_EQ(r.type, c.type) << int(c.flags);
    EXPECT_EQ(r.direction, uint32_t(FRAME_RX));
    EXPECT_EQ(r.length, 2);
    EXPECT_STREQ(r.time, "2026-01-02 03:04:05");
  }
  // The way back from format and type to flags: 0x08 for format 1, 0x80 for type 1, and their sum
  // 0x88 for both.
  EXPECT_EQ(frame_flags(0, 0), 0x00);
  EXPECT_EQ(frame_flags(1, 0), 0x08);
  EXPECT_EQ(frame_flags(0, 1), 0x80);
  EXPECT_EQ(frame_flags(1, 1), 0x88);
}

namespace {

// The line as the C format of the record file gives it.
std::string csv_reference(const frame_record_t& r) {
  char id[16], len[16];
  // The 02 is a minimum width, so 0x1 gives "0x01" while 0x7FF gives "0x7ff". The longest result,
  // "0xffffffff", takes 11 bytes with its terminator.
  std::snprintf(id, sizeof id, "0x%02x", r.id);
  std::snprintf(len, sizeof len, "%d", r.length);
  std::string data;
  for (int32_t i = 0; i < r.length; i++) {
    char b[8];
    // Each byte brings its own trailing space, the last one included, so a line with data ends in
    // a space before its line break.
    std::snprintf(b, sizeof b, "0x%02x ", r.data[i]);
    data += b;
  }
  return std::string(r.time) + "," + frame_route_text(r.route) + "," + id + "," + frame_format_text(r.format) + "-" +
         frame_type_text(r.type) + "," + frame_direction_text(r.direction) + "," + len + "," + data + "\r\n";
}

}  // namespace

TEST(FrameRecordCsv, LinesMatchTheRecordFormat) {
  // Zeroing the record selects route, format, type and direction 0, which appear below as
  // uart1-can1, 标准帧, can and tx.
  frame_record_t r{};
  std::snprintf(r.time, sizeof r.time, "2026-12-18 21:04:23");
  r.id = 0x1;
  r.length = 2;
  r.data[0] = 0x00;
  r.data[1] = 0x11;
  char line[FRAME_CSV_LINE_MAX];
  size_t n = frame_record_csv(r, line);
  // The string is built from the returned length, so the count is checked along with the
  // characters.
  EXPECT_EQ(std::string(line, n), "2026-12-18 21:04:23,uart1-can1,0x01,标准帧-can,tx,2,0x00 0x11 \r\n");

  // Every field's range, against the C format.
  const uint32_t ids[] = {0, 0xF, 0x10, 0x7FF, 0x1FFFFFFF, 0xFFFFFFFF};
  for (uint32_t id : ids)
    for (int32_t len : {0, 1, 8, 64}) {
      r.id = id;
      r.length = len;
      r.route = id % 6;  // 5 is outside the table
      r.format = id & 1;
      r.type = (id >> 1) & 1;
      r.direction = len & 1;
      // The sum wraps to a byte: with id 0, byte 7 is 259 and is stored as 3.
      for (int32_t i = 0; i < len; i++) r.data[i] = uint8_t(i * 37 + id);
      n = frame_record_csv(r, line);
      EXPECT_EQ(std::string(line, n), csv_reference(r));
      // With 64 data bytes the data column alone takes 320 characters, five for each byte.
      EXPECT_LE(n, 499u);
    }
}

TEST(RecordList, BoundEvictsTheOldest) {
  // A lambda without captures can still reach a static, which a plain function pointer callback
  // needs. The static outlives one run of the test, hence the clear.
  static std::vector<intptr_t> destroyed;
  destroyed.clear();
  auto destroy = [](void* item) { destroyed.push_back(reinterpret_cast<intptr_t>(item)); };
  auto match = [](const void* item, const void* key) { return item == key; };
  EXPECT_EQ(record_list_create(-1, destroy, match), nullptr);

  record_list_t* list = record_list_create(3, destroy, match);
  ASSERT_NE(list, nullptr);
  // With room for three, appending 4 pushes out 1 and leaves 2, 3 and 4 at indexes 0 to 2.
  for (intptr_t i = 1; i <= 4; i++) record_list_append(list, reinterpret_cast<void*>(i));
  ASSERT_EQ(record_list_count(list), 3u);
  EXPECT_EQ(destroyed, std::vector<intptr_t>{1});
  EXPECT_EQ(record_list_evicted(list), 1u);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(reinterpret_cast<intptr_t>(record_list_get(list, i)), intptr_t(i + 2));
  EXPECT_EQ(record_list_get(list, 3), nullptr);

  int32_t at = -1;
  EXPECT_EQ(record_list_find(list, reinterpret_cast<void*>(3), &at), reinterpret_cast<void*>(3));
  EXPECT_EQ(at, 1);
  EXPECT_EQ(record_list_find(list, reinterpret_cast<void*>(9), &at), nullptr);

  // Removing index 1 destroys item 3, and item 4 moves down from index 2 to close the gap.
  EXPECT_EQ(record_list_remove(list, 1), RET_OK);
  EXPECT_EQ(destroyed.back(), 3);
  EXPECT_EQ(reinterpret_cast<intptr_t>(record_list_get(list, 1)), 4);
  EXPECT_NE(record_list_remove(list, 5), RET_OK);

  record_list_clear(list);
  EXPECT_EQ(record_list_count(list), 0u);
  // The eviction logged 1 and the removal 3; clear then destroys the remaining 2 and 4, oldest
  // first.
  EXPECT_EQ(destroyed, (std::vector<intptr_t>{1, 3, 2, 4}));
  record_list_destroy(list);

  // Capacity 0 means no bound, unlike -1, which is refused above. Both callbacks may be null here.
  record_list_t* unbounded = record_list_create(0, nullptr, nullptr);
  for (intptr_t i = 1; i <= 10; i++) record_list_append(unbounded, reinterpret_cast<void*>(i));
  EXPECT_EQ(record_list_count(unbounded), 10u);
  record_list_destroy(unbounded);
}

TEST(DataLinkCapacity, PositiveDecimalOrTheDefault) {
  // The whole text must be digits: "12abc" and " 7" get the default although they contain a
  // number. 2147483647 is the largest int32_t and is accepted, while 99999999999 does not fit.
  struct {
    const char* text;
    int32_t want;
  } cases[] = {{"3", 3},       {"5000", 5000}, {nullptr, 5000},     {"", 5000},  {"0", 5000},
               {"-5", 5000},   {"abc", 5000},  {"12abc", 5000},     {" 7", 5000}, {"99999999999", 5000},
               {"2147483647", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(data_link_capacity_of(c.text), c.want) << (c.text ? c.text : "(absent)");
}

TEST(RecordFile, KeptOpenAndCreatedAgainWhenRemoved) {
  const std::string path = tw_test::tree_root() + "/bin/records.csv";
  std::remove(path.c_str());  // an earlier round of this process wrote it
  record_file_t* f = record_file_create(path.c_str());
  ASSERT_TRUE(record_file_append(f, "a\r\n", 3));
  ASSERT_TRUE(record_file_append(f, "b\r\nc\r\n", 6));
  EXPECT_EQ(record_file_writes(f), 2u);  // one system call per batch
  EXPECT_EQ(tw_test::read_file(path.c_str()), "a\r\nb\r\nc\r\n");
  // A user who deletes the file while recording gets a new one, not lines
  // written into the removed file.
  ASSERT_EQ(unlink(path.c_str()), 0);
  // Unlinking removes the name but leaves an open file usable, so a write to the old handle would
  // succeed and its line would be lost. Reading back just "d" shows that a new file was made.
  ASSERT_TRUE(record_file_append(f, "d\r\n", 3));
  EXPECT_EQ(tw_test::read_file(path.c_str()), "d\r\n");
  record_file_destroy(f);

  record_file_t* nowhere = record_file_create((tw_test::tree_root() + "/no/such/dir.csv").c_str());
  // The folder does not exist, so the append has to report failure.
  EXPECT_FALSE(record_file_append(nowhere, "x", 1));
  record_file_destroy(nowhere);
}
