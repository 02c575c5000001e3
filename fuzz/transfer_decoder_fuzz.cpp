// libFuzzer target for the transfer frame stream decoder (cmake --preset
// fuzz). Input: byte 0 = CRC mode (bit 0) and a seed for the chunk sizes,
// the rest = the stream. Every chunk is fed from its own heap copy of exact
// size, so ASan sees any read past it. The frames of the chunked run must
// equal those of the stream fed in one piece, each must parse on its own at
// its offset, and the kept tail must stay under one frame; the flush at the
// stream's end leaves nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data_assistant/transfer_frame.h"

namespace {

struct got_t {
  uint64_t offset;
  transfer_frame_t frame;
};

void must(bool ok) {
  if (!ok) std::abort();
}

void drain(transfer_decoder_t& dec, std::vector<got_t>& out) {
  transfer_frame_t f;
  for (;;) {
    transfer_step_t s = dec.next(&f);
    if (s == TRANSFER_NEED_MORE) break;
    if (s == TRANSFER_DECODED) out.push_back({dec.last_offset(), f});
  }
  must(dec.pending() < TRANSFER_MAX_FRAME);
}

void finish(transfer_decoder_t& dec, std::vector<got_t>& out) {
  dec.flush();
  drain(dec, out);
  must(dec.pending() == 0);
}

bool same(const transfer_frame_t& a, const transfer_frame_t& b) {
  return a.route == b.route && a.flags == b.flags && a.id == b.id && a.n == b.n && a.total == b.total &&
         std::memcmp(a.data, b.data, a.n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int crc = data[0] & 1;
  uint32_t seed = data[0] >> 1;
  const uint8_t* stream = data + 1;
  const size_t len = size - 1;

  std::vector<got_t> whole, chunked;
  {
    transfer_decoder_t dec(crc);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[len ? len : 1]);
    if (len) std::memcpy(copy.get(), stream, len);
    dec.feed(copy.get(), len);
    drain(dec, whole);
    finish(dec, whole);
  }
  {
    transfer_decoder_t dec(crc);
    size_t at = 0;
    while (at < len) {
      seed = seed * 1103515245u + 12345u;
      // Mostly small chunks (the interesting cuts), now and then a large one.
      size_t n = (seed >> 16) % 8 == 0 ? 1 + (seed >> 8) % 300 : 1 + (seed >> 8) % 12;
      if (n > len - at) n = len - at;
      std::unique_ptr<uint8_t[]> chunk(new uint8_t[n]);
      std::memcpy(chunk.get(), stream + at, n);
      dec.feed(chunk.get(), n);
      at += n;
      drain(dec, chunked);
    }
    finish(dec, chunked);
  }

  must(whole.size() == chunked.size());
  uint64_t end = 0;
  for (size_t i = 0; i < whole.size(); i++) {
    must(whole[i].offset == chunked[i].offset && same(whole[i].frame, chunked[i].frame));
    must(whole[i].offset >= end);  // in order, never overlapping
    end = whole[i].offset + whole[i].frame.total;
    must(end <= len);
    transfer_frame_t alone;
    must(transfer_parse(stream + whole[i].offset, whole[i].frame.total, crc, &alone) == TRANSFER_OK);
    must(alone.start == 0 && same(alone, whole[i].frame));
  }
  return 0;
}
