#include "sim_proto.h"

#include <cstring>
#include <iterator>

#include "block_frames/block_frames.h"
#include "device/checks.h"
#include "sim_transfer.h"

namespace module_sim {

namespace {

struct Pattern {
  uint8_t head[4];
  bool any_lead;  // head[0] is any of the host-interface lead bytes
  size_t size;
  RequestKind kind;
};

constexpr Pattern kQrn260f[] = {
    {{0xAA, 0x07, 0x02, 0xFF}, true, 11, RequestKind::RegWrite},
    {{0xAA, 0x02, 0x05, 0xFF}, true, 6, RequestKind::ReadAll},
};
constexpr Pattern kQrn120e[] = {
    {{0xF7, 0xF8, 0x01, 0x3C}, false, 65, RequestKind::WriteConfig},
    {{0xF7, 0xF8, 0x02, 0x04}, false, 9, RequestKind::Verify},
    {{0xF7, 0xF8, 0x03, 0x00}, false, 5, RequestKind::ReadConfig},
    {{0xF7, 0xF8, 0x04, 0x00}, false, 5, RequestKind::ProductInfo},
};

bool is_lead(uint8_t b) { return b == 0xAA || b == 0xAB || b == 0xAC; }

uint32_t le32(const uint8_t* p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void put_le32(std::vector<uint8_t>& v, uint32_t w) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

void put_crc(std::vector<uint8_t>& v) {
  uint16_t c = crc16_x25(v.data(), v.size());
  v.push_back(static_cast<uint8_t>(c & 0xFF));
  v.push_back(static_cast<uint8_t>(c >> 8));
}

void put_xor(std::vector<uint8_t>& v) { v.push_back(xor_check(v.data(), v.size())); }

bool check_ok(bool crc, const uint8_t* p, size_t size) {
  if (crc) {
    uint16_t c = crc16_x25(p, size - 2);
    return p[size - 2] == (c & 0xFF) && p[size - 1] == (c >> 8);
  }
  return p[size - 1] == xor_check(p, size - 1);
}

// 1 = whole request with a good check, 0 = may still become one, -1 = not this one.
int match(const Pattern& pat, bool crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < 4 && i < n; i++) {
    bool ok = (i == 0 && pat.any_lead) ? is_lead(p[0]) : p[i] == pat.head[i];
    if (!ok) return -1;
  }
  if (n < pat.size) return 0;
  return check_ok(crc, p, pat.size) ? 1 : -1;
}

int match_mode(const uint8_t* cmd, size_t len, const uint8_t* p, size_t n) {
  size_t k = n < len ? n : len;
  if (memcmp(p, cmd, k) != 0) return -1;
  return n < len ? 0 : 1;
}

}  // namespace

ScanResult scan_request(Family family, bool transfer, bool transfer_crc, const uint8_t* p, size_t n) {
  ScanResult r;
  if (n == 0) {
    r.scan = Scan::Need;
    return r;
  }
  bool need = false;
  struct Mode { const uint8_t* cmd; size_t len; RequestKind kind; };
  const Mode modes[] = {{kModeConfig, sizeof kModeConfig, RequestKind::ModeConfig},
                        {kModeTransfer, sizeof kModeTransfer, RequestKind::ModeTransfer}};
  for (const Mode& m : modes) {
    int v = match_mode(m.cmd, m.len, p, n);
    if (v == 1) {
      r.scan = Scan::Frame;
      r.size = m.len;
      r.request.kind = m.kind;
      r.request.bytes.assign(p, p + m.len);
      return r;
    }
    need |= v == 0;
  }
  if (transfer) {
    TransferHead h = transfer_scan(p, n, transfer_crc);
    if (h.scan == TransferScan::Frame) {
      r.scan = Scan::Frame;
      r.size = h.size;
      r.request.kind = RequestKind::TransferFrame;
      r.request.bytes.assign(p, p + h.size);
      r.request.lead = p[0];
      r.request.crc = h.crc;
      return r;
    }
    need |= h.scan == TransferScan::Need;
  } else {
    bool crc = family == Family::QRN260F;
    const Pattern* pats = crc ? kQrn260f : kQrn120e;
    size_t count = crc ? std::size(kQrn260f) : std::size(kQrn120e);
    for (size_t i = 0; i < count; i++) {
      int v = match(pats[i], crc, p, n);
      if (v == 1) {
        r.scan = Scan::Frame;
        r.size = pats[i].size;
        r.request.kind = pats[i].kind;
        r.request.bytes.assign(p, p + r.size);
        if (crc) r.request.lead = p[0];
        if (r.request.kind == RequestKind::RegWrite) {
          r.request.reg = p[4];
          r.request.value = le32(p + 5);
        }
        return r;
      }
      need |= v == 0;
    }
  }
  r.scan = need ? Scan::Need : Scan::Skip;
  return r;
}

std::vector<uint8_t> config_reply(const Request& q, ModuleState& s) {
  std::vector<uint8_t> v;
  switch (q.kind) {
    case RequestKind::RegWrite: {
      bool ok = q.reg < kRegCount;
      if (ok) s.regs[q.reg] = q.value;
      v = {q.lead, 0x03, 0x02, 0xFF, ok ? kAckOk260 : kAckRefused260};
      put_crc(v);
      break;
    }
    case RequestKind::ReadAll:
      v = {q.lead, 0x8E, 0x05, 0xFF};
      for (uint32_t w : s.regs) put_le32(v, w);
      put_le32(v, s.version);
      put_crc(v);
      break;
    case RequestKind::WriteConfig:
      memcpy(s.block, q.bytes.data() + 4, kBlockSize);
      v = {0xF7, 0xF8, 0x01, kAckOk120};
      put_xor(v);
      break;
    case RequestKind::Verify: {
      bool ok = memcmp(q.bytes.data() + 4, QRN120E_VERIFY_VALUE, sizeof QRN120E_VERIFY_VALUE) == 0;
      v = {0xF7, 0xF8, 0x02, ok ? kAckOk120 : kAckRefused120};
      put_xor(v);
      break;
    }
    case RequestKind::ReadConfig:
      v = {0xF7, 0xF8, 0x03, 0x3C};
      v.insert(v.end(), s.block, s.block + kBlockSize);
      put_xor(v);
      break;
    case RequestKind::ProductInfo:
      v = {0xF7, 0xF8, 0x04, 0x05};
      v.insert(v.end(), s.info, s.info + kInfoSize);
      put_xor(v);
      break;
    case RequestKind::ModeConfig:
    case RequestKind::ModeTransfer:
    case RequestKind::TransferFrame:
      break;
  }
  return v;
}

void set_reply_status(RequestKind kind, std::vector<uint8_t>& v, uint8_t status) {
  if (kind == RequestKind::RegWrite && v.size() == 7) {
    v[4] = status;
    v.resize(5);
    put_crc(v);
  } else if ((kind == RequestKind::WriteConfig || kind == RequestKind::Verify) && v.size() == 5) {
    v[3] = status;
    v[4] = xor_check(v.data(), 4);
  }
}

void spoil_reply_check(RequestKind kind, bool transfer_crc, std::vector<uint8_t>& v) {
  switch (kind) {
    case RequestKind::RegWrite:
    case RequestKind::ReadAll:
      if (v.size() >= 2) v[v.size() - 1] ^= 0xFF;
      break;
    case RequestKind::TransferFrame:
      if (transfer_crc && v.size() >= 2) v[v.size() - 1] ^= 0xFF;
      break;
    case RequestKind::WriteConfig:
    case RequestKind::Verify:
    case RequestKind::ReadConfig:
    case RequestKind::ProductInfo:
      if (!v.empty()) v.back() ^= 0xFF;
      break;
    case RequestKind::ModeConfig:
    case RequestKind::ModeTransfer:
      break;
  }
}

const char* kind_name(RequestKind kind) {
  switch (kind) {
    case RequestKind::ModeConfig: return "config";
    case RequestKind::ModeTransfer: return "transfer";
    case RequestKind::RegWrite: return "register-write";
    case RequestKind::ReadAll: return "read-all";
    case RequestKind::WriteConfig: return "write-config";
    case RequestKind::Verify: return "verify";
    case RequestKind::ReadConfig: return "read-config";
    case RequestKind::ProductInfo: return "product-info";
    case RequestKind::TransferFrame: return "transfer-frame";
  }
  return "?";
}

}  // namespace module_sim
