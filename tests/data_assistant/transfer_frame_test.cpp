/*
 * Checks the binary frames exchanged with a CAN module: building host frames, parsing one frame
 * from a buffer, and decoding a stream that arrives in pieces. A frame is a start byte, a length
 * L, kind, route, flags, four id bytes with the lowest first, the data and an optional CRC; L is
 * the total size less 4. The builder makes host frames, so the helpers turn them into module
 * frames before the parser or decoder may accept them. The stream tests record each module frame
 * with its offset and compare that list with what the decoder delivers.
 */
#include "data_assistant/transfer_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "device/checks.h"
#include "hex_bytes.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Covers everything already in f, so the length byte must count the two CRC bytes before this
// runs. The low byte goes first.
void put_crc(bytes_t& f) {
  uint16_t c = crc16_x25(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(c & 0xFF));
  f.push_back(static_cast<uint8_t>(c >> 8));
}

// A module frame from the hex text of its bytes before the CRC.
bytes_t module_frame(const char* head_and_data, bool crc) {
  // The length byte in the text has to suit the crc argument: three data bytes need 08 without a
  // CRC and 0A with one.
  bytes_t f = hex_bytes(head_and_data);
  if (crc) put_crc(f);
  return f;
}

// A host frame as the module would send it back: kind 3, CRC recomputed.
bytes_t as_module(bytes_t f, int crc_mode) {
  f[2] = TRANSFER_KIND_MODULE;
  // The kind byte is covered by the CRC, so the old one no longer fits. The size stays the same,
  // and with it the length byte.
  if (crc_mode) {
    f.resize(f.size() - 2);
    put_crc(f);
  }
  return f;
}

bytes_t built(uint32_t route_index, uint8_t flags, uint32_t id, const bytes_t& data, int crc_mode) {
  // Nine head bytes and two for a CRC are room enough in both modes; resize() then cuts to the
  // length the builder reports.
  bytes_t out(data.size() + 11, 0xEE);
  uint32_t n = transfer_build_route(route_index, flags, id, data.data(), uint32_t(data.size()), crc_mode, out.data());
  out.resize(n);
  return out;
}

}  // namespace

TEST(TransferBuild, KnownFrames) {
  const bytes_t d = hex_bytes("11 22 33");
  // The length byte is 5 plus the data size, plus 2 with a CRC: three data bytes give 08 or 0A.
  // The id 0x123 is written as 23 01 00 00.
  struct {
    uint8_t start, route, flags;
    uint32_t id;
    bytes_t data;
    int crc;
    const char* want;
  } cases[] = {
      {0xAA, 1, 0x00, 0x123, d, 0, "AA 08 04 01 00 23 01 00 00 11 22 33"},
      {0xAA, 1, 0x00, 0x123, d, 1, "AA 0A 04 01 00 23 01 00 00 11 22 33 04 04"},
      {0xAC, 5, 0x88, 0x12345678, {}, 0, "AC 05 04 05 88 78 56 34 12"},
      {0xAB, 3, 0x08, 0x1, {}, 0, "AB 05 04 03 08 01 00 00 00"},
  };
  for (const auto& c : cases) {
    uint8_t out[TRANSFER_MAX_FRAME];
    uint32_t n = transfer_build(c.start, c.route, c.flags, c.id, c.data.data(), uint32_t(c.data.size()), c.crc, out);
    // The pointer from hex_bytes() belongs to a temporary, which lives until the whole expression
    // has been evaluated.
    EXPECT_EQ(hex_of(out, n), hex_of(hex_bytes(c.want).data(), hex_bytes(c.want).size())) << c.want;
  }
  // n = 0: 9 or 11 bytes, L = 5 or 7, CRC over the 9 head bytes.
  bytes_t none0 = built(0, 0, 0x123, {}, 0), none1 = built(0, 0, 0x123, {}, 1);
  ASSERT_EQ(none0.size(), 9u);
  ASSERT_EQ(none1.size(), 11u);
  EXPECT_EQ(none0[1], 5);
  EXPECT_EQ(none1[1], 7);
  EXPECT_EQ(none1[9] | none1[10] << 8, crc16_x25(none1.data(), 9));
}

TEST(TransferBuild, EntryPointByRoute) {
  // The index counts from 0, the route code in the frame from 1. Indexes 0 and 1 share the start
  // byte AA, 3 and 4 share AC, so the start byte alone does not tell the route.
  const struct {
    uint32_t index;
    uint8_t start, code;
  } routes[] = {{0, 0xAA, 1}, {1, 0xAA, 2}, {2, 0xAB, 3}, {3, 0xAC, 4}, {4, 0xAC, 5}};
  for (const auto& r : routes) {
    bytes_t f = built(r.index, 0, 1, hex_bytes("00 11"), 0);
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0], r.start) << r.index;
    EXPECT_EQ(f[3], r.code) << r.index;
  }
  uint8_t out[TRANSFER_MAX_FRAME];
  // Index 5 is one past the last route in the table; a refusal is reported as a length of 0.
  EXPECT_EQ(transfer_build_route(5, 0, 1, out, 1, 0, out), 0u);
}

TEST(TransferParse, ResultCodesInOrder) {
  const char* k3 = "AA 08 03 01 00 23 01 00 00 11 22 33";
  const char* k3crc = "AA 0A 03 01 00 23 01 00 00 11 22 33";
  bytes_t crc_bad = module_frame(k3crc, true);
  // Byte 10 is the second data byte; the CRC in bytes 12 and 13 no longer matches it.
  crc_bad[10] ^= 0x01;
  bytes_t cut = module_frame(k3, false);
  // Leaves 11 bytes while the length byte still announces 12.
  cut.pop_back();
  bytes_t junk = hex_bytes("00 FF");
  bytes_t after_junk = module_frame(k3, false);
  after_junk.insert(after_junk.begin(), junk.begin(), junk.end());
  const std::string nine = " 01 02 03 04 05 06 07 08 09";

  // n, total and start are compared only for rows that expect success. Start counts the bytes
  // before the frame, total includes head and CRC. Read without a CRC, the 14 byte frame has 5
  // data bytes, since its CRC then counts as data. Nine data bytes pass only with flag 0x80. A
  // start byte counts only with at least nine bytes from it on, so one at offset 4 of ten is not
  // found.
  struct {
    const char* name;
    bytes_t buf;
    int crc;
    int want;
    uint32_t n, total, start;
  } cases[] = {
      {"example, kind 3", module_frame(k3, false), 0, 0, 3, 12, 0},
      {"example with CRC", module_frame(k3crc, true), 1, 0, 3, 14, 0},
      {"CRC frame read without CRC", module_frame(k3crc, true), 0, 0, 5, 14, 0},
      {"two junk bytes first", after_junk, 0, 0, 3, 12, 2},
      {"extended CAN FD, no data", hex_bytes("AC 05 03 05 88 78 56 34 12"), 0, 0, 0, 9, 0},
      {"nine bytes of CAN FD", hex_bytes(("AA 0E 03 01 80 23 01 00 00" + nine).c_str()), 0, 0, 9, 18, 0},
      {"missing buffer", {}, 0, TRANSFER_NO_PLACE, 0, 0, 0},
      {"L below 5", hex_bytes("AA 04 03 01 00 23 01 00 00"), 0, TRANSFER_BAD_LENGTH, 0, 0, 0},
      {"L below 7 with CRC", module_frame("AA 06 03 01 00 23 01 00 00 11", false), 1, TRANSFER_BAD_LENGTH, 0, 0, 0},
      {"kind 4: the host's echo", module_frame("AA 08 04 01 00 23 01 00 00 11 22 33", false), 0, TRANSFER_BAD_KIND,
       0, 0, 0},
      {"changed data byte with CRC", crc_bad, 1, TRANSFER_BAD_CRC, 0, 0, 0},
      {"nine bytes of classic CAN", hex_bytes(("AA 0E 03 01 00 23 01 00 00" + nine).c_str()), 0, TRANSFER_TOO_LONG, 0,
       0, 0},
      {"one byte short", cut, 0, TRANSFER_CUT, 0, 0, 0},
      {"eight bytes", hex_bytes("AA 08 03 01 00 23 01 00"), 0, TRANSFER_NO_START, 0, 0, 0},
      {"start byte in the last eight", hex_bytes("00 00 00 00 AA 08 03 01 00 23"), 0, TRANSFER_NO_START, 0, 0, 0},
  };
  for (const auto& c : cases) {
    transfer_frame_t f;
    // The row for the missing buffer is recognised by its expected code, because an empty vector's
    // data() need not be null.
    const uint8_t* buf = c.want == TRANSFER_NO_PLACE ? nullptr : c.buf.data();
    EXPECT_EQ(transfer_parse(buf, c.buf.size(), c.crc, &f), c.want) << c.name;
    if (c.want != TRANSFER_OK) continue;
    EXPECT_EQ(f.n, c.n) << c.name;
    EXPECT_EQ(f.total, c.total) << c.name;
    EXPECT_EQ(f.start, c.start) << c.name;
    const uint8_t* frame = c.buf.data() + c.start;
    EXPECT_EQ(f.route, frame[3]) << c.name;
    EXPECT_EQ(f.flags, frame[4]) << c.name;
    EXPECT_EQ(hex_of(f.data, f.n), hex_of(frame + 9, c.n)) << c.name;
  }
  transfer_frame_t f;
  // The buffer is a temporary that is gone after this statement, so only the id is looked at
  // afterwards.
  ASSERT_EQ(transfer_parse(module_frame(k3, false).data(), 12, 0, &f), 0);
  EXPECT_EQ(f.id, 0x123u);
  ASSERT_EQ(transfer_parse(hex_bytes("AC 05 03 05 88 78 56 34 12").data(), 9, 0, &f), 0);
  EXPECT_EQ(f.id, 0x12345678u);
  EXPECT_EQ(transfer_parse(module_frame(k3, false).data(), 12, 0, nullptr), TRANSFER_NO_PLACE);
}

TEST(TransferParse, RoundTripOverRoutesFlagsLengthsAndCrcModes) {
  // The fixed seed brings a failing frame back on the next run.
  std::mt19937 rng(7);
  for (int crc = 0; crc <= 1; crc++)
    for (uint32_t route = 0; route < TRANSFER_ROUTE_COUNT; route++)
      for (uint8_t flags : {0x00, 0x08, 0x80, 0x88})
        for (uint32_t n = 0; n <= ((flags & 0x80) ? 64u : 8u); n++) {
          bytes_t data(n);
          for (auto& b : data) b = uint8_t(rng());
          const uint32_t id = rng() & ((flags & 0x08) ? 0x1FFFFFFF : 0x7FF);
          // The builder writes kind 4, which the parser refuses, so the frame is turned into kind
          // 3 first.
          bytes_t f = as_module(built(route, flags, id, data, crc), crc);
          ASSERT_EQ(f.size(), n + 9 + 2 * crc);
          transfer_frame_t got;
          ASSERT_EQ(transfer_parse(f.data(), f.size(), crc, &got), 0) << route << " " << int(flags) << " " << n;
          EXPECT_EQ(got.route, route + 1);
          EXPECT_EQ(got.flags, flags);
          EXPECT_EQ(got.id, id);
          EXPECT_EQ(got.total, f.size());
          EXPECT_EQ(bytes_t(got.data, got.data + got.n), data);
        }
}

// ---------------------------------------------------------------- decoder

namespace {

// The offset counts from the start of the whole stream, not of a chunk. Comparing it along with
// the bytes exposes a frame that is delivered twice or from the wrong place.
struct decoded_t {
  uint64_t offset;
  bytes_t frame;  // the whole frame's bytes
  bool operator==(const decoded_t& o) const { return offset == o.offset && frame == o.frame; }
};

// Feeds `stream` cut at the given points and collects every frame.
std::vector<decoded_t> decode(const bytes_t& stream, const std::vector<size_t>& cuts, int crc_mode,
                              transfer_decoder_stats_t* stats = nullptr) {
  // The cuts must ascend and stay within the stream, since the size of a piece is the difference
  // of two neighbours. Without cuts the whole stream goes in as one piece.
  transfer_decoder_t dec(crc_mode);
  std::vector<decoded_t> got;
  size_t from = 0;
  auto run = [&](size_t to) {
    dec.feed(stream.data() + from, to - from);
    from = to;
    transfer_frame_t f;
    // One feed can complete several frames, so next() is called until it needs more bytes. A
    // skipped step delivers nothing but does not end the loop.
    for (;;) {
      transfer_step_t s = dec.next(&f);
      if (s == TRANSFER_NEED_MORE) break;
      if (s == TRANSFER_DECODED) {
        // The bytes are taken from the stream at the reported offset, so a wrong offset also shows
        // up as wrong bytes.
        const uint8_t* p = stream.data() + dec.last_offset();
        got.push_back({dec.last_offset(), bytes_t(p, p + f.total)});
      }
    }
    // A drained decoder may hold an unfinished frame, but never as much as the longest one.
    EXPECT_LT(dec.pending(), TRANSFER_MAX_FRAME);
  };
  for (size_t c : cuts) run(c);
  run(stream.size());
  if (stats) *stats = dec.stats();
  return got;
}

bool is_start_byte(uint8_t b) { return b >= 0xAA && b <= 0xAC; }

// A stream of module frames with junk (never a start byte) and host echoes
// between them; `want` gets the module frames.
struct stream_t {
  bytes_t bytes;
  std::vector<decoded_t> want;
  size_t echoes = 0;
};

stream_t random_stream(uint32_t seed, int crc_mode, int frames) {
  std::mt19937 rng(seed);
  stream_t s;
  auto junk = [&] {
    for (int k = int(rng() % 4); k > 0; k--) {
      uint8_t b;
      // A start byte in the junk could hold back or swallow real bytes and would count as corrupt,
      // while the tests on this stream expect no corrupt frames.
      do b = uint8_t(rng()); while (is_start_byte(b));
      s.bytes.push_back(b);
    }
  };
  for (int i = 0; i < frames; i++) {
    junk();
    const uint8_t flags = uint8_t((rng() & 1 ? 0x80 : 0) | (rng() & 1 ? 0x08 : 0));
    bytes_t data(rng() % ((flags & 0x80) ? 65 : 9));
    for (auto& b : data) b = uint8_t(rng());
    bytes_t f = built(rng() % 5, flags, rng() & 0x7FF, data, crc_mode);
    if (rng() % 5 == 0) {
      s.echoes++;  // kind 4 stays: the host's own frame, skipped whole
    } else {
      f = as_module(f, crc_mode);
      // The size before the frame is appended is the frame's offset.
      s.want.push_back({s.bytes.size(), f});
    }
    s.bytes.insert(s.bytes.end(), f.begin(), f.end());
  }
  junk();
  return s;
}

}  // namespace

TEST(TransferDecoder, SplitAtEveryBoundaryYieldsTheFramesOnce) {
  for (int crc = 0; crc <= 1; crc++) {
    stream_t s = random_stream(11 + crc, crc, 30);
    // Without an echo in the stream the check of the foreign count would prove nothing.
    ASSERT_GT(s.echoes, 0u);
    transfer_decoder_stats_t stats;
    ASSERT_EQ(decode(s.bytes, {}, crc, &stats), s.want) << "one piece, crc " << crc;
    EXPECT_EQ(stats.foreign, s.echoes);
    EXPECT_EQ(stats.corrupt, 0u);
    for (size_t k = 1; k < s.bytes.size(); k++) ASSERT_EQ(decode(s.bytes, {k}, crc), s.want) << "cut at " << k;
  }
}

TEST(TransferDecoder, RandomChunksAndByteByByte) {
  for (uint32_t seed = 1; seed <= 20; seed++) {
    const int crc = seed & 1;
    stream_t s = random_stream(seed, crc, 50);
    std::mt19937 rng(seed * 31);
    std::vector<size_t> cuts;
    // Pieces after the first are 1 to 80 bytes long. A first cut at 0 is possible and makes an
    // empty feed.
    for (size_t at = rng() % 80; at < s.bytes.size(); at += 1 + rng() % 80) cuts.push_back(at);
    EXPECT_EQ(decode(s.bytes, cuts, crc), s.want) << "seed " << seed;
  }
  stream_t s = random_stream(99, 0, 20);
  std::vector<size_t> every;
  for (size_t k = 1; k < s.bytes.size(); k++) every.push_back(k);
  EXPECT_EQ(decode(s.bytes, every, 0), s.want);
}

TEST(TransferDecoder, EchoIsSkippedWholeEvenWhenItsDataLooksLikeAFrame) {
  // A host CAN FD frame whose nine data bytes are a complete module frame.
  bytes_t echo = hex_bytes("AA 0E 04 01 80 01 00 00 00 AA 05 03 01 00 00 00 00 00");
  bytes_t real = module_frame("AB 07 03 03 00 22 00 00 00 01 02", false);
  bytes_t stream = echo;
  stream.insert(stream.end(), real.begin(), real.end());
  transfer_decoder_stats_t stats;
  std::vector<decoded_t> got = decode(stream, {}, 0, &stats);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].offset, echo.size());
  EXPECT_EQ(stats.foreign, 1u);
}

TEST(TransferDecoder, CorruptFrameCostsOnlyItself) {
  stream_t s = random_stream(5, 1, 12);
  // With six frames or more, the fourth has intact frames on both sides.
  ASSERT_GE(s.want.size(), 6u);
  const decoded_t victim = s.want[3];
  // Mask 0x02 makes the length byte announce two bytes more or fewer than there are, and 0x07
  // turns kind 3 into 4, the host's kind. The cut removes the CRC, so the announced length reaches
  // two bytes into whatever follows.
  struct {
    const char* name;
    size_t at;       // offset within the victim
    int change;      // xor mask, or -1 to cut the frame's last two bytes out
  } faults[] = {
      {"data or CRC byte changed", victim.frame.size() - 1, 0x5A},
      {"length byte changed", 1, 0x02},
      {"kind byte changed", 2, 0x07},
      {"frame cut short", 0, -1},
  };
  for (const auto& f : faults) {
    bytes_t stream = s.bytes;
    std::vector<decoded_t> want;
    long shift = 0;
    if (f.change < 0) {
      stream.erase(stream.begin() + long(victim.offset + victim.frame.size() - 2),
                   stream.begin() + long(victim.offset + victim.frame.size()));
      shift = -2;
    } else {
      stream[victim.offset + f.at] ^= uint8_t(f.change);
    }
    // Expects every frame but the victim. After a cut, the frames behind it lie two bytes nearer
    // to the start.
    for (const decoded_t& d : s.want) {
      if (d.offset == victim.offset) continue;
      decoded_t m = d;
      if (d.offset > victim.offset) m.offset = uint64_t(long(m.offset) + shift);
      want.push_back(m);
    }
    EXPECT_EQ(decode(stream, {}, 1), want) << f.name;
  }
}

TEST(TransferDecoder, TailStaysBoundedAfterALoneStartByte) {
  // A start byte that announces the longest frame, then zeros: the decoder
  // waits for 75 bytes at most, then gives the start byte up.
  transfer_decoder_t dec(1);
  // 0x47 is 71, so the frame would take 75 bytes: nine of head, 64 of data and two of CRC.
  const bytes_t head = hex_bytes("AA 47 03 01 80");
  dec.feed(head.data(), head.size());
  transfer_frame_t f;
  size_t most = 0, corrupt_steps = 0;
  // Zeros go in one at a time so that the peak is seen: 74 bytes are pending after 69 zeros, and
  // the 70th completes the frame, whose check fails.
  for (int i = 0; i < 500; i++) {
    const uint8_t zero = 0;
    dec.feed(&zero, 1);
    for (transfer_step_t st; (st = dec.next(&f)) != TRANSFER_NEED_MORE;) {
      ASSERT_NE(st, TRANSFER_DECODED);
      corrupt_steps++;
    }
    most = std::max(most, dec.pending());
  }
  EXPECT_EQ(most, TRANSFER_MAX_FRAME - 1);
  EXPECT_EQ(corrupt_steps, 1u);
  EXPECT_EQ(dec.pending(), 0u);
  // The start byte given up counts as corrupt, not as junk; the other four head bytes and all the
  // zeros are junk.
  EXPECT_EQ(dec.stats().junk_bytes, 500u + 4u);
}

TEST(TransferDecoder, CrcModeChangeAppliesToTheNextFrame) {
  bytes_t plain = module_frame("AA 06 03 01 00 05 00 00 00 07", false);
  bytes_t checked = module_frame("AA 08 03 01 00 06 00 00 00 07", true);
  transfer_decoder_t dec(0);
  transfer_frame_t f;
  dec.feed(plain.data(), plain.size());
  ASSERT_EQ(dec.next(&f), TRANSFER_DECODED);
  EXPECT_EQ(f.id, 5u);
  // The first frame is fully decoded here, so no pending bytes are read under the new mode.
  dec.set_crc_mode(1);
  dec.feed(checked.data(), checked.size());
  ASSERT_EQ(dec.next(&f), TRANSFER_DECODED);
  EXPECT_EQ(f.id, 6u);
  // One data byte shows that the CRC was taken off; without the new mode L = 8 would give three.
  EXPECT_EQ(f.n, 1u);
}

namespace {

// Bursts of module frames with random junk of every byte value between
// them, so that some junk holds a start byte whose announced frame would
// reach over the whole frame behind it.
struct burst_stream_t {
  bytes_t bytes;
  std::vector<decoded_t> want;
  std::vector<size_t> burst_ends;  // the module paused after these offsets
};

// The frames carry a CRC throughout, because it is what tells a real frame from one that a start
// byte in the junk only seems to announce. The offsets in want and burst_ends refer to bytes.
burst_stream_t junk_stream(uint32_t seed, int frames) {
  std::mt19937 rng(seed);
  burst_stream_t s;
  int left_in_burst = 1 + int(rng() % 20);
  for (int i = 0; i < frames; i++) {
    for (int k = int(rng() % 8); k > 0; k--) s.bytes.push_back(uint8_t(rng()));
    const uint8_t flags = uint8_t((rng() & 1 ? 0x80 : 0) | (rng() & 1 ? 0x08 : 0));
    bytes_t data(rng() % ((flags & 0x80) ? 65 : 9));
    for (auto& b : data) b = uint8_t(rng());
    bytes_t f = as_module(built(rng() % 5, flags, rng() & 0x7FF, data, 1), 1);
    s.want.push_back({s.bytes.size(), f});
    s.bytes.insert(s.bytes.end(), f.begin(), f.end());
    // The last frame closes its burst even if the drawn count is not used up, so the last burst
    // end is the end of the stream.
    if (--left_in_burst == 0 || i + 1 == frames) {
      for (int k = int(rng() % 8); k > 0; k--) s.bytes.push_back(uint8_t(rng()));
      s.burst_ends.push_back(s.bytes.size());
      left_in_burst = 1 + int(rng() % 20);
    }
  }
  return s;
}

}  // namespace

TEST(TransferDecoder, EveryWholeFrameIsFoundBehindFalseStartBytes) {
  for (uint32_t seed : {1u, 7u, 42u, 1234u, 99991u}) {
    const burst_stream_t s = junk_stream(seed, 2500);
    // Chunk sizes come from a generator of their own; the stream is already complete and does not
    // depend on them.
    std::mt19937 rng(seed ^ 0x5EED);
    // One decoder serves all bursts, so its offsets must go on counting across each flush.
    transfer_decoder_t dec(1);
    std::vector<decoded_t> got;
    size_t at_flush = 0;  // frames the decoder still held when the burst ended
    auto drain = [&] {
      transfer_frame_t f;
      for (transfer_step_t st; (st = dec.next(&f)) != TRANSFER_NEED_MORE;) {
        if (st != TRANSFER_DECODED) continue;
        const uint8_t* p = s.bytes.data() + dec.last_offset();
        got.push_back({dec.last_offset(), bytes_t(p, p + f.total)});
      }
    };
    size_t from = 0;
    for (size_t end : s.burst_ends) {
      while (from < end) {
        // Chunks are 1 to 100 bytes and stop at the burst's end, so the flush comes before any
        // byte of the next burst.
        const size_t n = std::min<size_t>(end - from, 1 + rng() % 100);
        dec.feed(s.bytes.data() + from, n);
        from += n;
        drain();
      }
      const size_t before = got.size();
      // The held frames come out of the next() calls after the flush, not out of flush() itself;
      // the second drain fetches and counts them.
      dec.flush();
      drain();
      at_flush += got.size() - before;
      ASSERT_EQ(dec.pending(), 0u) << "seed " << seed;
    }
    std::printf("seed %u: %zu frames in %zu bytes, %zu bursts, %zu held behind a false start at a burst's end, "
                "%llu start bytes given up, %llu failed their check\n",
                seed, s.want.size(), s.bytes.size(), s.burst_ends.size(), at_flush,
                (unsigned long long)dec.stats().corrupt, (unsigned long long)dec.stats().failed_check);
    EXPECT_EQ(got, s.want) << "seed " << seed;
    // Shows that the junk really did contain false starts, without which the test would prove
    // little.
    EXPECT_GT(dec.stats().corrupt, 0u) << "seed " << seed;
  }
}

TEST(TransferDecoder, FlushDecodesWhatAFalseStartHeldAndDropsTheRest) {
  const bytes_t frame = module_frame("AA 08 03 01 00 05 00 00 00 07", true);
  // A false start announcing a CAN FD frame of 40 bytes, the whole frame, a
  // cut frame's head.
  bytes_t stream = hex_bytes("00 AC 24 03 01 80");
  stream.insert(stream.end(), frame.begin(), frame.end());
  for (uint8_t b : hex_bytes("AB 0A 03")) stream.push_back(b);
  transfer_decoder_t dec(1);
  transfer_frame_t f;
  dec.feed(stream.data(), stream.size());
  EXPECT_EQ(dec.next(&f), TRANSFER_NEED_MORE);
  // Only the leading 00 has been dropped; everything from the false start on is kept.
  EXPECT_EQ(dec.pending(), stream.size() - 1);
  dec.flush();
  std::vector<transfer_step_t> steps;
  for (transfer_step_t st; (st = dec.next(&f)) != TRANSFER_NEED_MORE;) {
    steps.push_back(st);
    if (st == TRANSFER_DECODED) {
      EXPECT_EQ(f.id, 5u);
      EXPECT_EQ(dec.last_offset(), 6u);
    }
  }
  EXPECT_EQ(steps, (std::vector<transfer_step_t>{TRANSFER_SKIPPED, TRANSFER_DECODED, TRANSFER_SKIPPED}));
  EXPECT_EQ(dec.pending(), 0u);
  // The two are the start bytes AC and AB. The junk below is the 00, the four bytes after AC and
  // the two after AB.
  EXPECT_EQ(dec.stats().corrupt, 2u);
  EXPECT_EQ(dec.stats().junk_bytes, 1u + 4u + 2u);
  // The next feed waits for a frame's rest again.
  dec.feed(stream.data() + 1, 3);
  EXPECT_EQ(dec.next(&f), TRANSFER_NEED_MORE);
  EXPECT_EQ(dec.pending(), 3u);
}

TEST(TransferDecoder, FramesThatFailTheirCheckAreCounted) {
  // The module sends without a CRC while the decoder expects one: a frame of
  // two data bytes or more is whole but its last two bytes are no CRC.
  transfer_decoder_t dec(1);
  bytes_t stream;
  for (uint32_t id = 1; id <= 6; id++) {
    // The sizes alternate between 8 and 3 data bytes. With a CRC expected, the last two data bytes
    // are taken for it, so L is long enough and only the check fails. None of the bytes after the
    // start byte is itself a start byte.
    const bytes_t f = as_module(built(0, 0, id, bytes_t(id % 2 ? 8 : 3, uint8_t(id)), 0), 0);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // A frame with a proper CRC behind the six shows that their failure does not cost the next one.
  const bytes_t good = as_module(built(1, 0, 0x77, {1, 2}, 1), 1);
  stream.insert(stream.end(), good.begin(), good.end());
  dec.feed(stream.data(), stream.size());
  dec.flush();
  std::vector<uint32_t> ids;
  transfer_frame_t f;
  for (transfer_step_t st; (st = dec.next(&f)) != TRANSFER_NEED_MORE;)
    if (st == TRANSFER_DECODED) ids.push_back(f.id);
  EXPECT_EQ(ids, std::vector<uint32_t>{0x77});
  EXPECT_EQ(dec.stats().failed_check, 6u);
}
