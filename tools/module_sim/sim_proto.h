// The module's side of the configuration protocols: recognising requests at
// the head of a byte stream and building the replies. Pure functions; the
// simulator's state is passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_frames/block_frames.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "module_sim.h"

namespace module_sim {

inline constexpr uint8_t kModeConfig[7] = {'c', 'o', 'n', 'f', 'i', 'g', 0};
inline constexpr uint8_t kModeTransfer[9] = {'t', 'r', 'a', 'n', 's', 'f', 'e', 'r', 0};

constexpr uint8_t kAckOk260 = QRN260F_ACK_OK;
constexpr uint8_t kAckOk120 = QRN120E_STATUS_ACCEPTED;
constexpr uint8_t kAckRefused120 = 0x14;  // verification value not accepted
constexpr uint8_t kAckRefused260 = 0x81;  // register number out of range

enum class Scan {
  Frame,  // a whole request of `size` bytes at the head
  Need,   // the head may still become a request: wait for more bytes
  Skip,   // the head byte starts nothing: drop it
};

struct ScanResult {
  Scan scan = Scan::Skip;
  size_t size = 0;
  Request request;
};

// One step over the head of `data`: in config mode the family's requests and
// both mode commands, in transfer mode host frames (in CRC mode transfer_crc)
// and both mode commands. A request with a wrong CRC or XOR is a Skip, so the
// stream resynchronises one byte further on.
ScanResult scan_request(Family family, bool transfer, bool transfer_crc, const uint8_t* data, size_t size);

struct ModuleState {
  uint32_t regs[kRegCount];
  uint32_t version;
  uint8_t block[kBlockSize];
  uint8_t info[kInfoSize];
};

// The answer to a config-mode request; a write changes `state`. Empty for
// the mode commands. Transfer frames are sim_transfer's.
std::vector<uint8_t> config_reply(const Request& request, ModuleState& state);

// Reply faults: set the status byte of an acknowledgement (no-op for other
// replies) with its check recomputed, and spoil the reply's check.
void set_reply_status(RequestKind kind, std::vector<uint8_t>& reply, uint8_t status);
void spoil_reply_check(RequestKind kind, bool transfer_crc, std::vector<uint8_t>& reply);

}  // namespace module_sim
