// Writes the calculator's candidate timing lists: one file per channel,
// phase, divider and offered rate (2 x (11 + 7) x 4 = 144 files), into the
// folder given as the only argument. See README.md beside this file for the
// ranges and the order of the lines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bit_timing/bit_timing.h"
#include "bit_timing/bps_list.h"

namespace {

struct range_t {
  uint32_t min, max;
};

// Controller ranges per phase; TSEG1 counts the sync segment.
struct phase_limits_t {
  range_t brp, tseg1, tseg2;
  range_t quanta;          // time quanta per bit, TSEG1 + TSEG2
  range_t smp_hundredths;  // sample points offered at all
};

constexpr phase_limits_t kNominal = {{1, 512}, {2, 256}, {1, 128}, {8, 384}, {5000, 9500}};
constexpr phase_limits_t kData = {{1, 32}, {2, 32}, {1, 16}, {5, 48}, {5000, 9500}};

constexpr double kMaxRateError = 0.01;

struct line_t {
  bt_timing_t t;
  bool exact;
  uint32_t smp_distance;  // hundredths of a percent away from the recommendation
  double rate_error;
  std::string text;
};

// Recommended sample points: 87.5 % up to 500 kbit/s, 80 % up to 800,
// 75 % above for the nominal phase; 75 % to 80 % for the data phase.
uint32_t smp_distance(bt_phase_t phase, uint32_t kbps, uint32_t hundredths) {
  uint32_t lo, hi;
  if (phase == BT_DATA) {
    lo = 7500, hi = 8000;
  } else {
    lo = hi = kbps <= 500 ? 8750 : kbps <= 800 ? 8000 : 7500;
  }
  return hundredths < lo ? lo - hundredths : hundredths > hi ? hundredths - hi : 0;
}

std::vector<line_t> lines_for(bt_phase_t phase, uint32_t divider, uint32_t code, uint32_t kbps) {
  const phase_limits_t& lim = phase == BT_NOMINAL ? kNominal : kData;
  std::vector<line_t> lines;
  for (uint32_t brp = lim.brp.min; brp <= lim.brp.max; brp++) {
    for (uint32_t quanta = lim.quanta.min; quanta <= lim.quanta.max; quanta++) {
      // The rate depends only on BRP x quanta: test it once per pair.
      const bt_timing_t probe{brp, quanta - 1, 1};
      if (bt_rate_kbps(divider, probe) != kbps) continue;
      const double error = bt_rate_exact_kbps(divider, probe) / kbps - 1.0;
      if (std::fabs(error) > kMaxRateError) continue;
      for (uint32_t tseg2 = lim.tseg2.min; tseg2 <= lim.tseg2.max && tseg2 < quanta; tseg2++) {
        const uint32_t tseg1 = quanta - tseg2;
        if (tseg1 < lim.tseg1.min || tseg1 > lim.tseg1.max) continue;
        const bt_timing_t t{brp, tseg1, tseg2};
        const std::string smp = bt_sample_text(tseg1, tseg2);
        const int64_t hundredths = bt_hundredths(smp.c_str(), true);
        if (hundredths < lim.smp_hundredths.min || hundredths > lim.smp_hundredths.max) continue;
        // Only what the calculator stores without a warning, checked as it
        // checks: the data phase beside a nominal 1/32/8 of the same divider.
        bt_check_input_t in;
        in.code = code;
        const float typed = std::strtof(smp.c_str(), nullptr);
        if (phase == BT_NOMINAL) {
          in.mode = 0;
          in.z = t, in.rate_z = kbps, in.smp_z = typed;
        } else {
          in.mode = 1;
          in.z = {1, 32, 8}, in.rate_z = bt_rate_kbps(divider, in.z), in.smp_z = 80.0f;
          in.c = t, in.rate_c = kbps, in.smp_c = typed;
        }
        if (bt_check(in) != BT_CONSISTENT) continue;
        line_t l;
        l.t = t;
        l.exact = error == 0.0;
        l.smp_distance = smp_distance(phase, kbps, static_cast<uint32_t>(hundredths));
        l.rate_error = std::fabs(error);
        l.text = tk_format("%u-%u-%u-%u-%s", brp, tseg1, tseg2, t.quanta(), smp.c_str());
        lines.push_back(l);
      }
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const line_t& a, const line_t& b) {
    if (a.exact != b.exact) return a.exact;
    if (a.smp_distance != b.smp_distance) return a.smp_distance < b.smp_distance;
    if (a.t.brp != b.t.brp) return a.t.brp < b.t.brp;
    if (a.rate_error != b.rate_error) return a.rate_error < b.rate_error;
    return a.t.tseg1 > b.t.tseg1;
  });
  return lines;
}

// Through a temporary file, so that a reader never sees half a list.
bool write_file(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  int files = 0, empty = 0;
  size_t longest = 0;
  for (bt_phase_t phase : {BT_NOMINAL, BT_DATA}) {
    const bt_rates_t rates = bt_offered_rates(phase);
    for (uint32_t r = 0; r < rates.count; r++) {
      for (const bt_divider_t& d : BT_DIVIDERS) {
        std::string content;
        const std::vector<line_t> lines = lines_for(phase, d.divider, d.code, rates.rates[r].kbps);
        for (const line_t& l : lines) content += l.text + "\n";
        longest = std::max(longest, lines.size());
        if (lines.empty()) empty++;
        // Both channels have the same controller: the same lists.
        for (int channel = 1; channel <= BT_CHANNELS; channel++) {
          const std::string path = bt_list_path(channel, phase, d.divider, rates.rates[r].kbps, dir);
          if (!write_file(path, content)) {
            fprintf(stderr, "bps_gen: cannot write %s\n", path.c_str());
            return 1;
          }
          files++;
        }
      }
    }
  }
  printf("bps_gen: %d files (%d empty per channel) in %s, longest list %zu lines\n", files, empty, dir.c_str(),
         longest);
  return 0;
}
