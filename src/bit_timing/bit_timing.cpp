/*
 * Turns divider, BRP, TSEG1 and TSEG2 into bit rates and sample points, and checks them against
 * the rates and sample points a user chose. The rate is the clock divided by divider * BRP *
 * (TSEG1 + TSEG2); a whole-number form serves table look-ups and checks, a floating one the
 * readout. Settings live in a property object where two channels share each 32-bit value, one per
 * half, so storing one channel has to keep the other. No state is held here between calls.
 */
#include "bit_timing/bit_timing.h"

#include <cmath>
#include <cstdio>

#include "toolkit/lang.h"

// The position in this table is what bt_rate_index_store saves, so inserting or reordering entries
// changes the meaning of stored indexes. 1000 kbit/s is index 10 here but 3 in the data table.
const bt_rate_t BT_NOMINAL_RATES[BT_NOMINAL_OFFERED] = {
    {40, "40K"},   {50, "50K"},   {80, "80K"},   {100, "100K"}, {125, "125K"}, {200, "200K"},
    {250, "250K"}, {400, "400K"}, {500, "500K"}, {800, "800K"}, {1000, "1M"},
};

const bt_rate_t BT_DATA_RATES[BT_DATA_OFFERED] = {
    {400, "400K"}, {500, "500K"}, {800, "800K"}, {1000, "1M"}, {2000, "2M"}, {4000, "4M"}, {5000, "5M"},
};

const bt_divider_t BT_DIVIDERS[BT_DIVIDER_COUNT] = {{0, 2, "2"}, {2, 4, "4"}, {3, 5, "5"}, {6, 8, "8"}};

// The order has to match the BT_PACKED_ indexes. The divider and nominal keys come before the data
// keys, which lets bt_channel_store leave out the data part by stopping early.
const char* const BT_PACKED_KEYS[BT_PACKED_COUNT] = {
    "canfd_bps_do_div_qrn260f",     "canfd_bps_do_brp_z_qrn260f",   "canfd_bps_do_tseg1_z_qrn260f",
    "canfd_bps_do_tseg2_z_qrn260f", "canfd_bps_do_brp_c_qrn260f",   "canfd_bps_do_tseg1_c_qrn260f",
    "canfd_bps_do_tseg2_c_qrn260f",
};

namespace {

// 666 is what truncation makes of 666.67 kbit/s: a stored timing may have
// it, the rate choices do not offer it.
constexpr uint32_t kNominalRecognised[] = {40, 50, 80, 100, 125, 200, 250, 400, 500, 666, 800, 1000};
constexpr uint32_t kDataRecognised[] = {400, 500, 666, 800, 1000, 2000, 4000, 5000};

template <size_t N>
bool contains(const uint32_t (&table)[N], uint32_t v) {
  for (uint32_t x : table)
    if (x == v) return true;
  return false;
}

uint32_t low16(uint32_t v) { return v & 0xFFFFu; }

}  // namespace

bt_rates_t bt_offered_rates(bt_phase_t phase) {
  return phase == BT_NOMINAL ? bt_rates_t{BT_NOMINAL_RATES, BT_NOMINAL_OFFERED}
                             : bt_rates_t{BT_DATA_RATES, BT_DATA_OFFERED};
}

int bt_rate_index(bt_phase_t phase, uint32_t kbps) {
  const bt_rates_t r = bt_offered_rates(phase);
  for (uint32_t i = 0; i < r.count; i++)
    if (r.rates[i].kbps == kbps) return static_cast<int>(i);
  return -1;
}

bool bt_rate_recognised(bt_phase_t phase, uint32_t kbps) {
  return phase == BT_NOMINAL ? contains(kNominalRecognised, kbps) : contains(kDataRecognised, kbps);
}

uint32_t bt_rate_kbps(uint32_t divider, const bt_timing_t& t) {
  // 16-bit values: the product needs 64 bits.
  const uint64_t clocks = static_cast<uint64_t>(t.brp) * (static_cast<uint64_t>(t.tseg1) + t.tseg2);
  if (divider == 0 || clocks == 0) return 0;
  // Each division drops its remainder, which gives the same result as cutting the exact rate down
  // to whole kbit/s: 666.67 becomes 666. Callers compare this value for equality, so rounding here
  // would change which timings match.
  return static_cast<uint32_t>(((uint64_t{BT_CLOCK_KHZ} * 1000 / divider) / clocks) / 1000);
}

double bt_rate_exact_kbps(uint32_t divider, const bt_timing_t& t) {
  const double clocks = static_cast<double>(divider) * t.brp * (static_cast<double>(t.tseg1) + t.tseg2);
  // A zero in any factor gives 0.0 instead of a division by zero.
  return clocks > 0 ? BT_CLOCK_KHZ / clocks : 0.0;
}

float bt_sample_point(uint32_t tseg1, uint32_t tseg2) {
  const uint64_t sum = static_cast<uint64_t>(tseg1) + tseg2;
  if (sum == 0) return 0.0f;
  // The share of the bit that lies before the sample point, in percent: TSEG1 15 and TSEG2 5 give
  // 15 / 20, so 75.
  return static_cast<float>(tseg1) / static_cast<float>(sum) * 100.0f;
}

std::string bt_sample_text(uint32_t tseg1, uint32_t tseg2) {
  char text[32];
  snprintf(text, sizeof(text), "%.2f", bt_sample_point(tseg1, tseg2));
  return text;
}

bt_readout_t bt_readout(uint32_t divider, const bt_timing_t& t, uint32_t chosen_kbps) {
  bt_readout_t r;
  r.valid = !t.any_zero() && divider != 0;
  if (!r.valid) return r;
  r.rate_kbps = bt_rate_exact_kbps(divider, t);
  // The sign tells the direction: 505 kbit/s against a chosen 500 gives +1 %, 495 gives -1 %. With
  // no chosen rate the error is 0.
  r.error_percent = chosen_kbps != 0 ? (r.rate_kbps / chosen_kbps - 1.0) * 100.0 : 0.0;
  r.quanta = t.quanta();
  return r;
}

std::string bt_readout_text(const bt_timing_t& t, const bt_readout_t& r) {
  if (!r.valid) return TR("请填写非零的 BRP、TSEG1、TSEG2");
  // -0.00 reads like an error where there is none.
  const double error = std::fabs(r.error_percent) < 0.005 ? 0.0 : r.error_percent;
  return tk_format(TR("实际速率 %.3f kbit/s  误差 %+.2f%%  采样点 %s%%  每位 %u tq"), r.rate_kbps, error,
                   bt_sample_text(t.tseg1, t.tseg2).c_str(), r.quanta);
}

// Channel 2 is the upper half and any other number the lower: 0x00030005 holds 3 for channel 2 and
// 5 for channel 1.
uint32_t bt_half_get(uint32_t packed, int channel) { return channel == 2 ? packed >> 16 : low16(packed); }

uint32_t bt_half_set(uint32_t packed, int channel, uint32_t value) {
  // The value is cut to 16 bits so that it cannot spill into the other channel. Setting channel 1
  // of 0x00030005 to 7 gives 0x00030007.
  return channel == 2 ? (low16(value) << 16) | low16(packed) : (packed & 0xFFFF0000u) | low16(value);
}

bt_channel_timing_t bt_channel_read(tk_object_t* props, int channel) {
  uint32_t v[BT_PACKED_COUNT];
  for (int i = 0; i < BT_PACKED_COUNT; i++)
    v[i] = bt_half_get(tk_object_get_prop_uint32(props, BT_PACKED_KEYS[i], 0), channel);
  bt_channel_timing_t t;
  t.code = v[BT_PACKED_DIV];
  t.z = {v[BT_PACKED_BRP_Z], v[BT_PACKED_TSEG1_Z], v[BT_PACKED_TSEG2_Z]};
  t.c = {v[BT_PACKED_BRP_C], v[BT_PACKED_TSEG1_C], v[BT_PACKED_TSEG2_C]};
  return t;
}

bool bt_channel_store(tk_object_t* props, int channel, const bt_channel_timing_t& t, bool with_data) {
  const uint32_t v[BT_PACKED_COUNT] = {t.code, t.z.brp, t.z.tseg1, t.z.tseg2, t.c.brp, t.c.tseg1, t.c.tseg2};
  // Without data, the divider and the three nominal values are written and the stored data timing
  // stays untouched.
  const int count = with_data ? BT_PACKED_COUNT : BT_PACKED_BRP_C;
  bool ok = true;
  for (int i = 0; i < count; i++) {
    const uint32_t old = tk_object_get_prop_uint32(props, BT_PACKED_KEYS[i], 0);
    // The store stands before "&& ok" so that it still runs after an earlier key has failed.
    // Swapping the two would skip the remaining keys.
    ok = tk_object_set_prop_uint32(props, BT_PACKED_KEYS[i], bt_half_set(old, channel, v[i])) == RET_OK && ok;
  }
  return ok;
}

std::string bt_rate_index_key(int channel, bt_phase_t phase) {
  // Channel 1 gives "canfd1_speed_zc_qrn260f" for the nominal phase and
  // "canfd1_speed_data_qrn260f" for the data phase.
  return tk_format("canfd%d_speed_%s_qrn260f", channel, phase == BT_NOMINAL ? "zc" : "data");
}

std::string bt_mode_key(int channel) { return tk_format("canfd%d_mode_qrn260f", channel); }

bool bt_rate_index_store(tk_object_t* props, int channel, bt_phase_t phase, uint32_t kbps) {
  const int index = bt_rate_index(phase, kbps);
  // A rate that is recognised but not offered, such as 666, has no index; the stored one is then
  // left alone.
  if (index < 0) return false;
  return tk_object_set_prop_uint8(props, bt_rate_index_key(channel, phase).c_str(), static_cast<uint8_t>(index)) ==
         RET_OK;
}

bt_recognised_t bt_recognise(const bt_channel_timing_t& t) {
  bt_recognised_t r;
  // One zero in either phase leaves the whole result as constructed, even if the other phase is
  // complete.
  if (t.z.any_zero() || t.c.any_zero()) return r;
  const uint32_t divider = bt_divider_of(t.code);
  r.rate_z = bt_rate_kbps(divider, t.z);
  r.rate_c = bt_rate_kbps(divider, t.c);
  r.z = bt_rate_recognised(BT_NOMINAL, r.rate_z);
  r.c = bt_rate_recognised(BT_DATA, r.rate_c);
  r.smp_z = r.z ? bt_sample_point(t.z.tseg1, t.z.tseg2) : 0.0f;
  r.smp_c = r.c ? bt_sample_point(t.c.tseg1, t.c.tseg2) : 0.0f;
  return r;
}

bool bt_sample_point_fits(float typed, uint32_t tseg1, uint32_t tseg2) {
  // The typed value is first rounded to two decimals, which removes float noise, then compared as
  // a fraction of 1. With TSEG1 15 and TSEG2 5, 75.00 fits, while 75.01 is off by 0.0001 and does
  // not. The caller has to rule out a zero sum.
  const double hundredths = std::round(static_cast<double>(typed) * 100.0);
  const float ratio = static_cast<float>(tseg1) / static_cast<float>(static_cast<uint64_t>(tseg1) + tseg2);
  return std::fabs(hundredths / 10000.0 - static_cast<double>(ratio)) <= 0.00001;
}

bt_verdict_t bt_check(const bt_check_input_t& in) {
  const uint32_t divider = bt_divider_of(in.code);
  const bool data = in.mode != 0;
  // The zero checks come first because the later steps divide by these values. After that the
  // first mismatch is returned, nominal before data, so one verdict may hide others.
  if (divider == 0 || in.z.any_zero()) return BT_ZERO_NOMINAL;
  if (data && in.c.any_zero()) return BT_ZERO_DATA;
  if (bt_rate_kbps(divider, in.z) != in.rate_z) return BT_RATE_NOMINAL;
  if (!bt_sample_point_fits(in.smp_z, in.z.tseg1, in.z.tseg2)) return BT_SMP_NOMINAL;
  // In mode 0 the data values are not looked at, so leftovers there cannot fail the check.
  if (!data) return BT_CONSISTENT;
  if (bt_rate_kbps(divider, in.c) != in.rate_c) return BT_RATE_DATA;
  if (!bt_sample_point_fits(in.smp_c, in.c.tseg1, in.c.tseg2)) return BT_SMP_DATA;
  return BT_CONSISTENT;
}

const char* bt_verdict_text(bt_verdict_t v) {
  switch (v) {
    case BT_CONSISTENT: return "consistent";
    case BT_ZERO_NOMINAL: return "a nominal value or the divider is 0";
    case BT_ZERO_DATA: return "a data value is 0";
    case BT_RATE_NOMINAL: return "the nominal timing does not give the chosen rate";
    case BT_SMP_NOMINAL: return "the nominal sample point does not fit TSEG1/TSEG2";
    case BT_RATE_DATA: return "the data timing does not give the chosen rate";
    case BT_SMP_DATA: return "the data sample point does not fit TSEG1/TSEG2";
  }
  // Reached only by a value outside the listed verdicts. With no default case, compilers can warn
  // when a new verdict lacks its text.
  return "?";
}
