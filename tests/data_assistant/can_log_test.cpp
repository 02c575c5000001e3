// The candump log line, the identifier filters, the per-identifier figures
// and the rate history, as tables of known answers.
#include "data_assistant/can_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

frame_record_t record(uint32_t route, uint32_t format, uint32_t type, uint32_t id, std::vector<uint8_t> data,
                      uint64_t time_us, uint32_t direction = FRAME_RX) {
  frame_record_t r{};
  r.route = route;
  r.format = format;
  r.type = type;
  r.id = id;
  r.direction = direction;
  r.length = int32_t(data.size());
  if (!data.empty()) std::memcpy(r.data, data.data(), data.size());  // an empty vector may hold no buffer
  r.time_us = time_us;
  return r;
}

std::string line_of(const frame_record_t& r) {
  char out[CAN_LOG_LINE_MAX];
  const size_t n = can_log_format(r, out);
  EXPECT_EQ(n, std::strlen(out));
  return std::string(out, n);
}

can_log_result_t parse(const std::string& line, can_log_frame_t* f, std::string* error = nullptr) {
  std::string e;
  return can_log_parse(line.data(), line.size(), f, error ? error : &e);
}

}  // namespace

TEST(CanLog, LinesOfEachKindAndBackAgain) {
  std::vector<uint8_t> fd64(64);
  for (size_t i = 0; i < fd64.size(); i++) fd64[i] = uint8_t(i * 7);
  struct case_t {
    frame_record_t r;
    const char* line;
  } cases[] = {
      {record(0, 0, 0, 0x123, {0x11, 0x22, 0xAB}, 1766120000123456ull), "(1766120000.123456) uart1-can1 123#1122AB\n"},
      {record(1, 0, 0, 0x7, {}, 5), "(0.000005) uart1-can2 007#\n"},
      {record(2, 1, 0, 0x1ABCDEF, {0, 0xFF}, 1000000), "(1.000000) uart2-can2 01ABCDEF#00FF\n"},
      {record(3, 0, 1, 0x7FF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 999999),
       "(0.999999) spi1-can1 7FF##00102030405060708090A0B0C\n"},
      {record(4, 1, 1, 0x1FFFFFFF, fd64, 42000001), nullptr},
  };
  for (const case_t& c : cases) {
    const std::string line = line_of(c.r);
    if (c.line) {
      EXPECT_EQ(line, c.line);
    }
    can_log_frame_t f;
    ASSERT_EQ(parse(line, &f), CAN_LOG_FRAME) << line;
    EXPECT_EQ(f.time_us, c.r.time_us) << line;
    EXPECT_EQ(f.iface, frame_route_text(c.r.route));
    EXPECT_EQ(f.id, c.r.id);
    EXPECT_EQ(f.extended, c.r.format != 0);
    EXPECT_EQ(f.fd, c.r.type != 0);
    EXPECT_EQ(f.length, uint32_t(c.r.length));
    EXPECT_EQ(std::memcmp(f.data, c.r.data, f.length), 0) << line;
  }
  // The longest line there can be fits.
  EXPECT_LT(line_of(record(9, 1, 1, 0x1FFFFFFF, fd64, UINT64_MAX)).size(), CAN_LOG_LINE_MAX);
}

TEST(CanLog, ReadsWhatOtherToolsWrite) {
  can_log_frame_t f;
  // python-can's writer: a direction after the frame, FD flags, lower-case digits elsewhere.
  ASSERT_EQ(parse("(1.5) can0 1F334455##31122 R\r\n", &f), CAN_LOG_FRAME);
  EXPECT_EQ(f.time_us, 1500000u);
  EXPECT_EQ(f.iface, "can0");
  EXPECT_TRUE(f.extended);
  EXPECT_TRUE(f.fd);
  EXPECT_EQ(f.fd_flags, 3);
  EXPECT_EQ(f.length, 2u);
  EXPECT_EQ(f.data[0], 0x11);
  ASSERT_EQ(parse("(0.1234567) vcan0 0ab#de.ad T", &f), CAN_LOG_FRAME);
  EXPECT_EQ(f.time_us, 123456u);
  EXPECT_FALSE(f.extended);
  EXPECT_EQ(f.id, 0xABu);
  EXPECT_EQ(f.length, 2u);
  EXPECT_EQ(f.data[1], 0xAD);
  EXPECT_EQ(parse("", &f), CAN_LOG_BLANK);
  EXPECT_EQ(parse("  \r\n", &f), CAN_LOG_BLANK);
}

TEST(CanLog, LinesTheModuleCannotCarryAreRefused) {
  const char* const bad[] = {
      "1.0 can0 123#11",              // no time stamp
      "(1.0 can0 123#11",             // not closed
      "(.5) can0 123#11",             // no seconds
      "(1.0)can0 123#11",             // nothing between stamp and interface
      "(1.0) can0",                   // no frame
      "(1.0) can0 12311",             // no '#'
      "(1.0) can0 1234#11",           // 4 identifier digits
      "(1.0) can0 800#11",            // standard above 7FF
      "(1.0) can0 20000080#0000",     // an error frame
      "(1.0) can0 123#R",             // remote frame
      "(1.0) can0 123#112",           // odd digit
      "(1.0) can0 123#1G",            // not hexadecimal
      "(1.0) can0 123#112233445566778899",  // 9 bytes classic
      "(1.0) can0 123##0112233445566778899",  // 9 bytes: no CAN FD length
      "(1.0) can0 123##",             // no flags digit
      "(1.0) can0 123#11 extra",      // more after the frame
  };
  for (const char* line : bad) {
    can_log_frame_t f;
    std::string error;
    EXPECT_EQ(parse(line, &f, &error), CAN_LOG_BAD) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(CanFilter, ParseAndMatchAsCandump) {
  struct case_t {
    const char* text;
    std::vector<uint32_t> pass, stop;
  } cases[] = {
      {"", {0, 0x123, 0x1FFFFFFF}, {}},
      {"123:7FF", {0x123}, {0x124, 0x0}},
      {"100:700", {0x100, 0x1FF, 0x923}, {0x200, 0x0FF}},
      {"~123:7FF", {0x124, 0x0}, {0x123}},
      {"123~7FF", {0x124}, {0x123}},
      {"10:FFFFFFFF, 20:FFFFFFFF", {0x10, 0x20}, {0x30, 0x11}},
      {"12345678:1FFFFFFF", {0x12345678}, {0x12345679}},
      {"0:0", {0x0, 0x7FF}, {}},
  };
  for (const case_t& c : cases) {
    std::vector<can_filter_t> f;
    std::string error;
    ASSERT_TRUE(can_filter_parse(c.text, &f, &error)) << c.text << ": " << error;
    for (uint32_t id : c.pass) EXPECT_TRUE(can_filter_match(f, id)) << c.text << " " << std::hex << id;
    for (uint32_t id : c.stop) EXPECT_FALSE(can_filter_match(f, id)) << c.text << " " << std::hex << id;
  }
  for (const char* text : {"123", "123:", ":7FF", "12G:7FF", "123:7FF,", "~", "123456789:1", "1:2:3", "1:2,,3:4"}) {
    std::vector<can_filter_t> f = {can_filter_t{1, 1, false}};
    std::string error;
    EXPECT_FALSE(can_filter_parse(text, &f, &error)) << text;
    EXPECT_NE(error.find("ID:MASK"), std::string::npos) << text;
    EXPECT_EQ(f.size(), 1u) << "a refused text keeps the filters as they were: " << text;
  }
}

TEST(CanIdStats, OneRowPerRouteIdentifierAndDirection) {
  can_id_stats_t s;
  // 0x10 every 50 ms on route 0, the same number as an extended identifier,
  // sent ones apart, one on another route.
  for (int i = 0; i < 5; i++) s.add(record(0, 0, 0, 0x10, {uint8_t(i)}, 1000000 + uint64_t(i) * 50000));
  s.add(record(0, 1, 0, 0x10, {0xEE}, 2000000));
  s.add(record(0, 0, 0, 0x10, {0xAA, 0xBB}, 3000000, FRAME_TX));
  s.add(record(2, 0, 1, 0x5, {1, 2, 3}, 4000000));
  s.add(record(2, 0, 1, 0x5, {}, 4010000));
  const std::vector<can_id_row_t> rows = s.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].id, 0x10u);
  EXPECT_EQ(rows[0].direction, uint32_t(FRAME_TX));  // tx (0) before rx on a route
  EXPECT_EQ(rows[1].format, 0u);
  EXPECT_EQ(rows[1].count, 5u);
  EXPECT_DOUBLE_EQ(rows[1].period_ms(), 50.0);
  EXPECT_EQ(rows[1].length, 1);
  EXPECT_EQ(rows[1].data[0], 4);  // the last data
  EXPECT_EQ(rows[2].format, 1u);
  EXPECT_EQ(rows[2].count, 1u);
  EXPECT_EQ(rows[2].period_ms(), 0.0);
  EXPECT_EQ(rows[3].route, 2u);
  EXPECT_EQ(rows[3].length, 0);
  EXPECT_DOUBLE_EQ(rows[3].period_ms(), 10.0);
  const std::string text = can_id_stats_text(rows);
  EXPECT_NE(text.find("uart1-can1  rx   010       std can           5      50.000  04\n"), std::string::npos) << text;
  EXPECT_NE(text.find("00000010  ext can"), std::string::npos) << text;
  s.clear();
  EXPECT_EQ(s.size(), 0u);
}

TEST(CanRate, FramesPerSecondOfTheLastMinute) {
  can_rate_history_t h;
  h.sample(10'000, 100, 0);  // the start: nothing counted yet
  h.sample(10'250, 200, 5);
  h.sample(10'900, 400, 5);
  h.sample(11'100, 600, 10);  // second 10 ended: 500 rx, 10 tx
  EXPECT_EQ(h.rx().back(), 500u);
  EXPECT_EQ(h.tx().back(), 10u);
  h.sample(14'000, 900, 10);  // three seconds missed share what came
  EXPECT_EQ(std::vector<uint32_t>(h.rx().end() - 4, h.rx().end()), (std::vector<uint32_t>{500, 100, 100, 100}));
  EXPECT_EQ(h.rx().size(), size_t(CAN_RATE_SECONDS));
  h.sample(200'000, 1000, 10);  // long silence: the window holds its last 60 seconds' share
  uint32_t sum = 0;
  for (uint32_t v : h.rx()) sum += v;
  EXPECT_EQ(sum, 100u - 100u * 126 / 186);
  h.sample(201'000, 50, 0);  // totals went back (a clear): counting starts again
  h.sample(202'000, 80, 0);
  EXPECT_EQ(h.rx().back(), 30u);
}

TEST(FrameTime, MillisecondsAndMicrosecondsOfTheRecordsSecond) {
  frame_record_t r{};
  std::snprintf(r.time, sizeof r.time, "2026-12-18 21:04:23");
  char out[FRAME_TIME_SIZE];
  EXPECT_STREQ(frame_time_fine(r, 3, out), "2026-12-18 21:04:23");  // no microseconds: the text
  r.time_us = 1766120000012345ull;
  frame_time_cache_t cache;
  const std::string second = frame_time_text_at(&cache, r.time_us);
  EXPECT_EQ(frame_time_fine(r, 3, out), second + ".012");
  EXPECT_EQ(frame_time_fine(r, 6, out), second + ".012345");
  // The cached text follows the second of each moment asked for.
  EXPECT_NE(std::string(frame_time_text_at(&cache, r.time_us + 1000000)), second);
  EXPECT_EQ(std::string(frame_time_text_at(&cache, r.time_us + 1)), second);
}
