/*
 * Checks the text protocol through which a client drives a CAN module. Raw bytes go through the
 * splitter to become lines, slcan_parse turns a line into a command, and the session's answer()
 * gives the reply and says whether a frame goes out. The session carries the open state, the time
 * stamp setting and the status flags from one command to the next, so the order of commands
 * decides the replies. The opposite way, from a frame to its line, is checked separately.
 */
#include "data_assistant/slcan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes the two reply endings, carriage return and bell, readable in a failure message. Expected
// texts written with "\\r" are already in this escaped form and are compared with show() of the
// reply.
std::string show(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\r' ? std::string("\\r") : c == '\a' ? std::string("\\a") : std::string(1, c);
  return out;
}

// Each line a client may send, in order through one session: the answer and
// the frame (if any) that goes to the module.
struct step_t {
  const char* line;
  const char* answer;
  // When false, the loop stops after the reply and this flag, so extended, id and data are not
  // compared.
  bool sends;
  bool extended;
  uint32_t id;
  std::vector<uint8_t> data;
};

TEST(Slcan, SessionAnswersEveryCommandAndPassesOnlyWellFormedDataFramesWhileOpen) {
  const step_t steps[] = {
      {"", "\r", false, false, 0, {}},
      {"V", "V0201\r", false, false, 0, {}},
      {"v", "v0201\r", false, false, 0, {}},
      {"N", "N0260\r", false, false, 0, {}},
      {"t1230", "\a", false, false, 0, {}},  // closed: nothing goes out
      {"S6", "\r", false, false, 0, {}},
      {"S9", "\a", false, false, 0, {}},
      {"s031C", "\r", false, false, 0, {}},
      {"s03", "\a", false, false, 0, {}},
      {"M00000000", "\r", false, false, 0, {}},
      {"O", "\r", false, false, 0, {}},
      {"t1230", "z\r", true, false, 0x123, {}},
      {"t7FF81122334455667788", "z\r", true, false, 0x7FF, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"t00a2deAD", "z\r", true, false, 0x00A, {0xDE, 0xAD}},
      {"T1FFFFFFF1FF", "Z\r", true, true, 0x1FFFFFFF, {0xFF}},
      {"T000000000", "Z\r", true, true, 0, {}},
      {"t800", "\a", false, false, 0, {}},         // beyond 0x7FF
      {"T200000000", "\a", false, false, 0, {}},   // beyond 0x1FFFFFFF
      {"t12391122334455667788", "\a", false, false, 0, {}},  // 9 bytes
      {"t12321", "\a", false, false, 0, {}},       // data cut short
      {"t1231112", "\a", false, false, 0, {}},     // data too long
      {"t1231G1", "\a", false, false, 0, {}},      // not hexadecimal
      {"r1230", "\a", false, false, 0, {}},        // remote frames: none on the module
      {"R123456788", "\a", false, false, 0, {}},
      {"Z1", "\r", false, false, 0, {}},
      {"Z2", "\a", false, false, 0, {}},
      {"F", "F00\r", false, false, 0, {}},
      {"O1", "\a", false, false, 0, {}},
      {"xyz", "\a", false, false, 0, {}},
      {"\x01\xff", "\a", false, false, 0, {}},
      {"C", "\r", false, false, 0, {}},
      {"t1230", "\a", false, false, 0, {}},
      {"L", "\r", false, false, 0, {}},
      {"t1230", "\a", false, false, 0, {}},  // listen only
  };
  // The first argument comes back in the reply to N, the second in the replies to V and v.
  slcan_session_t session("0260", "0201");
  // All steps share one session: t1230 is refused before O, sent after it, and refused again after
  // C.
  for (const step_t& s : steps) {
    SCOPED_TRACE(show(s.line));
    slcan_command_t frame;
    // Starts as true so that a refused command passes only if answer() itself clears it.
    bool send = true;
    const std::string line = s.line;
    EXPECT_EQ(show(session.answer(slcan_parse(line.data(), line.size()), &frame, &send)), show(s.answer));
    ASSERT_EQ(send, s.sends);
    if (!send) continue;
    EXPECT_EQ(frame.extended, s.extended);
    EXPECT_EQ(frame.id, s.id);
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), s.data);
  }
  // L as the last opening command leaves the session open although it refuses to send. The time
  // stamps set by Z1 outlast the refused Z2 as well as C and L.
  EXPECT_TRUE(session.open());
  EXPECT_TRUE(session.timestamps());
}

TEST(Slcan, StatusFlagsAreClearedByTheReadingButALostModuleStays) {
  slcan_session_t session;
  slcan_command_t f = slcan_parse("F", 1), frame, open = slcan_parse("O", 1), data = slcan_parse("t1230", 5);
  bool send = false;
  session.flag(SLCAN_FLAG_QUEUE_FULL | SLCAN_FLAG_OVERRUN);
  // Both flags come in one reply as a bit mask: 0x01 and 0x08 give 09.
  EXPECT_EQ(show(session.answer(f, &frame, &send)), "F09\\r");
  EXPECT_EQ(show(session.answer(f, &frame, &send)), "F00\\r");
  session.answer(open, &frame, &send);
  session.flag(SLCAN_FLAG_BUS_ERROR);
  EXPECT_EQ(show(session.answer(f, &frame, &send)), "F80\\r");
  EXPECT_EQ(show(session.answer(f, &frame, &send)), "F80\\r");
  // Nothing goes to a lost module, also for the next client.
  EXPECT_EQ(show(session.answer(data, &frame, &send)), "\\a");
  EXPECT_FALSE(send);
  // A reset closes the session but keeps the bus error, so a new client cannot send to the lost
  // module either.
  session.reset();
  EXPECT_FALSE(session.open());
  EXPECT_EQ(session.flags(), SLCAN_FLAG_BUS_ERROR);
}

TEST(Slcan, FrameLinesWithAndWithoutTimeStamps) {
  struct case_t {
    bool extended;
    uint32_t id;
    std::vector<uint8_t> data;
    // Milliseconds for the stamp, or -1 for a line without one. The stamp is four hexadecimal
    // digits of the time within the minute: 59999 gives EA5F, 60001 gives 0001.
    int32_t time_ms;
    const char* line;
  } cases[] = {
      {false, 0x123, {0x11, 0x22, 0x33}, -1, "t1233112233\\r"},
      {false, 0x7FF, {}, -1, "t7FF0\\r"},
      {true, 0x1ABCDEF, {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 3}, -1, "T01ABCDEF8DEADBEEF00010203\\r"},
      {false, 0x001, {0xAB}, 0, "t0011AB0000\\r"},
      {true, 0x1FFFFFFF, {}, 59999, "T1FFFFFFF0EA5F\\r"},
      {false, 0x002, {}, 60001, "t00200001\\r"},  // the stamp wraps each minute
  };
  for (const case_t& c : cases) {
    char out[SLCAN_FRAME_LINE_MAX];
    const size_t n = slcan_format_frame(c.extended, c.id, c.data.data(), uint8_t(c.data.size()), c.time_ms, out);
    ASSERT_LE(n, SLCAN_FRAME_LINE_MAX);
    EXPECT_EQ(show(std::string(out, n)), c.line);
  }
}

TEST(Slcan, SplitterCutsLinesHowEverTheBytesArriveAndBoundsGarbage) {
  // A line feed right after a carriage return belongs to the same line end, but "\n\r" is two
  // ends, which gives the empty line after V. The pair must also count once when the cut falls
  // between its two bytes.
  const std::string stream = "O\rt1230\r\nV\n\rT000000000\r";
  const std::vector<std::string> wanted = {"O", "t1230", "V", "", "T000000000"};
  for (size_t cut = 0; cut <= stream.size(); cut++) {
    SCOPED_TRACE(cut);
    slcan_splitter_t s;
    std::vector<std::string> got;
    std::string line;
    s.feed(stream.data(), cut);
    while (s.next(&line)) got.push_back(line);
    s.feed(stream.data() + cut, stream.size() - cut);
    while (s.next(&line)) got.push_back(line);
    EXPECT_EQ(got, wanted);
  }
  // A long run of garbage without an end keeps a bounded tail and then
  // counts as one bad line; the next command is read as usual.
  slcan_splitter_t s;
  const std::string junk(10000, 'x');
  std::string line;
  for (int i = 0; i < 10; i++) {
    s.feed(junk.data(), junk.size());
    EXPECT_FALSE(s.next(&line));
  }
  // The first carriage return ends the 100000 junk bytes, the second ends the command O.
  s.feed("\rO\r", 3);
  ASSERT_TRUE(s.next(&line));
  // One character more than the limit is kept, so the length still shows that the line was too
  // long.
  EXPECT_EQ(line.size(), SLCAN_LINE_MAX + 1);
  EXPECT_EQ(slcan_parse(line.data(), line.size()).kind, SLCAN_BAD);
  ASSERT_TRUE(s.next(&line));
  EXPECT_EQ(line, "O");
  EXPECT_FALSE(s.next(&line));
}

}  // namespace
