/*
 * Checks the bit-timing arithmetic and its storage without opening a window. A stored code gives a
 * divider D, and D with one phase's prescaler and two segments gives a rate in kbit/s, which is
 * then looked up among the offered rates or judged against what the user entered. The storage
 * tests use a fresh property object each, where one 32-bit value holds channel 1 in its low half
 * and channel 2 in its high half. Expected figures follow from a 200000 kHz clock: rate = 200000 /
 * (D x brp x (tseg1 + tseg2)), truncated.
 */
#include <gtest/gtest.h>

#include "bit_timing/bit_timing.h"

namespace {

// One row of inputs and expected results. Being recognised is wider than being offered: 666 has
// index -1 in both phases, yet both recognise it.
struct timing_case_t {
  uint32_t code;
  bt_timing_t t;
  uint32_t kbps;
  const char* smp;
  int nominal_index, data_index;  // -1: offered in neither choice
  bool nominal_recognised, data_recognised;
};

}  // namespace

TEST(BitTiming, RateSamplePointAndIndexes) {
  // Worked row: code 3 is D 5, so 1/32/8 gives 200000 / (5 x 1 x 40) = 1000 kbit/s, sampled at 32
  // / 40 = 80.00 %. The other codes here are 0 for D 2, 4 for D 6 and 6 for D 8. The sum of the
  // two segments is the whole bit; nothing is added to it.
  const timing_case_t cases[] = {
      {3, {1, 32, 8}, 1000, "80.00", 10, 3, true, true},
      {3, {1, 6, 2}, 5000, "75.00", -1, 6, false, true},
      {3, {1, 40, 20}, 666, "66.67", -1, -1, true, true},   // 666.67 truncated
      {6, {5, 16, 4}, 250, "80.00", 6, -1, true, false},
      {4, {1, 32, 8}, 833, "80.00", -1, -1, false, false},  // the creation values
      {0, {1, 7, 1}, 12500, "87.50", -1, -1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kbps);
    const uint32_t d = bt_divider_of(c.code);
    EXPECT_EQ(bt_rate_kbps(d, c.t), c.kbps);
    EXPECT_EQ(bt_sample_text(c.t.tseg1, c.t.tseg2), c.smp);
    EXPECT_EQ(bt_rate_index(BT_NOMINAL, c.kbps), c.nominal_index);
    EXPECT_EQ(bt_rate_index(BT_DATA, c.kbps), c.data_index);
    EXPECT_EQ(bt_rate_recognised(BT_NOMINAL, c.kbps), c.nominal_recognised);
    EXPECT_EQ(bt_rate_recognised(BT_DATA, c.kbps), c.data_recognised);
  }
  // The integer form needs 64 bits for the largest 16-bit values.
  EXPECT_EQ(bt_rate_kbps(2, {0xFFFF, 0xFFFF, 0xFFFF}), 0u);
  // A zero prescaler makes the divisor zero; the result is 0 instead of a division fault.
  EXPECT_EQ(bt_rate_kbps(2, {0, 32, 8}), 0u);
  // The exact form keeps the fraction that the integer form drops: 666.67 against 666.
  EXPECT_DOUBLE_EQ(bt_rate_exact_kbps(5, {1, 40, 20}), 200000.0 / 300);
}

TEST(BitTiming, OfferedTablesMatchTheIndexOrder) {
  for (bt_phase_t phase : {BT_NOMINAL, BT_DATA}) {
    const bt_rates_t r = bt_offered_rates(phase);
    // The position in the table is also the number stored as the rate preset, so reordering a
    // table changes the meaning of presets already stored.
    for (uint32_t i = 0; i < r.count; i++) EXPECT_EQ(bt_rate_index(phase, r.rates[i].kbps), static_cast<int>(i));
  }
  EXPECT_STREQ(BT_NOMINAL_RATES[10].text, "1M");
  EXPECT_STREQ(BT_DATA_RATES[6].text, "5M");
}

TEST(BitTiming, ChannelHalvesKeepTheOtherChannel) {
  // Channel 2 is the upper half: writing 3 turns 0x00010001 into 0x00030001.
  uint32_t v = bt_half_set(0x10001, 2, 3);
  EXPECT_EQ(v, 0x30001u);
  v = bt_half_set(v, 1, 2);
  EXPECT_EQ(v, 0x30002u);
  EXPECT_EQ(bt_half_set(0x12345678, 1, 0xABCDEF), 0x1234CDEFu);  // only 16 bits go in
  EXPECT_EQ(bt_half_get(0x12345678, 1), 0x5678u);
  EXPECT_EQ(bt_half_get(0x12345678, 2), 0x1234u);
}

TEST(BitTiming, ChannelStoreWritesOnlyItsHalves) {
  tk_object_t* props = object_default_create();
  // Both halves start with a pattern that differs from what is written below, so a write that
  // spills into the other channel shows up.
  for (int i = 0; i < BT_PACKED_COUNT; i++) tk_object_set_prop_uint32(props, BT_PACKED_KEYS[i], 0xAAAA5555u);
  const bt_channel_timing_t t{3, {1, 32, 8}, {1, 6, 2}};

  ASSERT_TRUE(bt_channel_store(props, 2, t, true));
  // In the order of BT_PACKED_KEYS: divider code, nominal brp, tseg1 and tseg2, then the same
  // three for data.
  const uint32_t want2[] = {3, 1, 32, 8, 1, 6, 2};
  for (int i = 0; i < BT_PACKED_COUNT; i++)
    EXPECT_EQ(tk_object_get_prop_uint32(props, BT_PACKED_KEYS[i], 0), (want2[i] << 16) | 0x5555u) << i;
  const bt_channel_timing_t back = bt_channel_read(props, 2);
  EXPECT_EQ(back.code, 3u);
  EXPECT_EQ(back.z, t.z);
  EXPECT_EQ(back.c, t.c);

  // Without a data phase the data halves stay as they were.
  ASSERT_TRUE(bt_channel_store(props, 1, {0, {2, 20, 5}, {7, 7, 7}}, false));
  // Channel 1's code 0 goes into the low half under channel 2's 3. The divider is shared by both
  // phases, so it is written even when the data phase is not.
  EXPECT_EQ(tk_object_get_prop_uint32(props, "canfd_bps_do_div_qrn260f", 0), 0x30000u);
  EXPECT_EQ(tk_object_get_prop_uint32(props, "canfd_bps_do_tseg1_z_qrn260f", 0), 0x200014u);
  // Still channel 2's 1 over the starting 0x5555; the 7 passed for channel 1 was not written.
  EXPECT_EQ(tk_object_get_prop_uint32(props, "canfd_bps_do_brp_c_qrn260f", 0), 0x15555u);
  tk_object_unref(props);
}

TEST(BitTiming, RateIndexStoreOnlyForOfferedRates) {
  tk_object_t* props = object_default_create();
  tk_object_set_prop_uint8(props, "canfd2_speed_zc_qrn260f", 10);
  EXPECT_TRUE(bt_rate_index_store(props, 2, BT_NOMINAL, 250));
  EXPECT_EQ(tk_object_get_prop_uint8(props, "canfd2_speed_zc_qrn260f", 0), 6);
  // A rate that is not offered returns false and leaves the earlier 6 in place, although 666
  // counts as recognised elsewhere.
  EXPECT_FALSE(bt_rate_index_store(props, 2, BT_NOMINAL, 666));
  EXPECT_EQ(tk_object_get_prop_uint8(props, "canfd2_speed_zc_qrn260f", 0), 6);
  EXPECT_TRUE(bt_rate_index_store(props, 1, BT_DATA, 2000));
  EXPECT_EQ(tk_object_get_prop_uint8(props, "canfd1_speed_data_qrn260f", 0), 4);
  tk_object_unref(props);
}

TEST(BitTiming, RecognitionOfStoredTiming) {
  // Each phase is recognised by itself, as in the fourth row: 200000 / (8 x 8) = 3125 is no data
  // rate while the nominal 250 is. A zero in either phase, however, voids both, as the last row
  // shows.
  struct {
    bt_channel_timing_t t;
    bool z, c;
    uint32_t rate_z, rate_c;
  } cases[] = {
      {{3, {1, 32, 8}, {1, 6, 2}}, true, true, 1000, 5000},
      {{3, {1, 40, 20}, {1, 40, 20}}, true, true, 666, 666},
      {{4, {1, 32, 8}, {1, 6, 2}}, false, false, 833, 4166},  // the creation values
      {{6, {5, 16, 4}, {1, 6, 2}}, true, false, 250, 3125},
      {{3, {1, 32, 8}, {0, 6, 2}}, false, false, 0, 0},  // one zero: nothing at all
  };
  for (const auto& c : cases) {
    const bt_recognised_t r = bt_recognise(c.t);
    EXPECT_EQ(r.z, c.z);
    EXPECT_EQ(r.c, c.c);
    // Rates are compared only in rows where at least one phase is recognised.
    if (c.z || c.c) {
      EXPECT_EQ(r.rate_z, c.rate_z);
      EXPECT_EQ(r.rate_c, c.rate_c);
    }
  }
  EXPECT_FLOAT_EQ(bt_recognise({3, {1, 32, 8}, {1, 6, 2}}).smp_c, 75.0f);
}

TEST(BitTiming, ConsistencyCheck) {
  auto nominal = [](bt_timing_t z, uint32_t rate, float smp) {
    bt_check_input_t in;
    in.mode = 0;
    in.z = z, in.rate_z = rate, in.smp_z = smp;
    return bt_check(in);
  };
  // No row sets a divider; the rates that pass are those at D 5. The sample point must fit the
  // segments exactly at two decimals: 94 / 125 is 75.20 and passes, while 50 / 60 is 83.333..., so
  // 83.33 is refused even though it is the nearest text.
  struct {
    bt_timing_t z;
    uint32_t rate;
    float smp;
    bt_verdict_t want;
  } cases[] = {
      {{1, 32, 8}, 1000, 80.00f, BT_CONSISTENT},
      {{1, 7, 1}, 5000, 87.50f, BT_CONSISTENT},
      {{1, 50, 10}, 666, 83.33f, BT_SMP_NOMINAL},
      {{1, 6, 1}, 5714, 85.71f, BT_SMP_NOMINAL},
      {{1, 94, 31}, 320, 75.20f, BT_CONSISTENT},  // truncating x 100 would make this 7519
      {{1, 32, 8}, 1000, 80.01f, BT_SMP_NOMINAL},
      {{1, 32, 8}, 800, 80.00f, BT_RATE_NOMINAL},
      {{0, 32, 8}, 1000, 80.00f, BT_ZERO_NOMINAL},
      {{1, 32, 0}, 1000, 80.00f, BT_ZERO_NOMINAL},
  };
  for (const auto& c : cases) EXPECT_EQ(nominal(c.z, c.rate, c.smp), c.want) << c.z.tseg1 << "/" << c.z.tseg2;

  // Mode 0 does not look at the data phase at all; other modes do.
  bt_check_input_t in;
  in.mode = 0;
  in.z = {1, 32, 8}, in.rate_z = 1000, in.smp_z = 80.0f;
  EXPECT_EQ(bt_check(in), BT_CONSISTENT);
  // The data fields have not been set yet, so leaving mode 0 is enough to turn the verdict into
  // BT_ZERO_DATA.
  in.mode = 2;
  EXPECT_EQ(bt_check(in), BT_ZERO_DATA);
  in.c = {1, 6, 2}, in.rate_c = 5000, in.smp_c = 75.0f;
  EXPECT_EQ(bt_check(in), BT_CONSISTENT);
  // 1/6/2 at D 5 is 200000 / 40 = 5000, so 4000 does not fit.
  in.rate_c = 4000;
  EXPECT_EQ(bt_check(in), BT_RATE_DATA);
  in.rate_c = 5000, in.smp_c = 75.01f;
  EXPECT_EQ(bt_check(in), BT_SMP_DATA);
}
