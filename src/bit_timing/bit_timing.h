// CAN FD bit timing of the QRN260F family's two channels: rate and sample
// point arithmetic, the rate tables and their preset indexes, the channel
// halves of the seven packed timing properties, recognition of a stored
// timing and the consistency rule. Pure functions (the property helpers
// take the object explicitly); no Qt.
//
// One bit lasts BRP x (TSEG1 + TSEG2) periods of the divided 200 MHz clock:
// TSEG1 counts the sync segment, so the sample point is TSEG1 / (TSEG1 +
// TSEG2). The nominal (arbitration) phase is `z`, the data phase `c`.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/tk_core.h"

constexpr uint32_t BT_CLOCK_KHZ = 200000;
constexpr int BT_CHANNELS = 2;

enum bt_phase_t : uint8_t { BT_NOMINAL = 0, BT_DATA = 1 };

// The phase letter of widget, property and file names.
inline char bt_phase_letter(bt_phase_t phase) { return phase == BT_NOMINAL ? 'z' : 'c'; }

// ---------------------------------------------------------------- rate tables

struct bt_rate_t {
  uint32_t kbps;
  const char* text;  // option text of the calculator's rate choice
};

constexpr uint32_t BT_NOMINAL_OFFERED = 11;
constexpr uint32_t BT_DATA_OFFERED = 7;
constexpr uint32_t BT_DIVIDER_COUNT = 4;

// Offered for choice, in preset-index order (the index is the position).
extern const bt_rate_t BT_NOMINAL_RATES[BT_NOMINAL_OFFERED];
extern const bt_rate_t BT_DATA_RATES[BT_DATA_OFFERED];

struct bt_rates_t {
  const bt_rate_t* rates;
  uint32_t count;
};
bt_rates_t bt_offered_rates(bt_phase_t phase);

// Divider codes and the divider texts the user sees ("2", "4", "5", "8").
struct bt_divider_t {
  uint32_t code;
  uint32_t divider;  // code + 2
  const char* text;
};
extern const bt_divider_t BT_DIVIDERS[BT_DIVIDER_COUNT];
inline uint32_t bt_divider_of(uint32_t code) { return code + 2; }

// Preset index of an offered rate, or -1.
int bt_rate_index(bt_phase_t phase, uint32_t kbps);
// Whether a stored timing's rate is one the phase recognises (666 is, though
// it is offered nowhere).
bool bt_rate_recognised(bt_phase_t phase, uint32_t kbps);

// ---------------------------------------------------------------- one phase

struct bt_timing_t {
  uint32_t brp = 0, tseg1 = 0, tseg2 = 0;

  uint32_t quanta() const { return tseg1 + tseg2; }  // time quanta per bit
  bool any_zero() const { return brp == 0 || tseg1 == 0 || tseg2 == 0; }
  bool operator==(const bt_timing_t&) const = default;
};

// Integer form of the rate in kbit/s, each division truncating; 0 when the
// product or the divider is 0.
uint32_t bt_rate_kbps(uint32_t divider, const bt_timing_t& t);
// The rate without truncation, in kbit/s.
double bt_rate_exact_kbps(uint32_t divider, const bt_timing_t& t);
// Sample point in percent, single precision; 0 when TSEG1 + TSEG2 is 0.
float bt_sample_point(uint32_t tseg1, uint32_t tseg2);
// "%.2f" of the sample point.
std::string bt_sample_text(uint32_t tseg1, uint32_t tseg2);

// What the calculator shows beside a phase while it is typed.
struct bt_readout_t {
  bool valid = false;       // BRP, TSEG1 and TSEG2 all non-zero
  double rate_kbps = 0;     // true rate
  double error_percent = 0; // against the chosen rate
  uint32_t quanta = 0;      // time quanta per bit
};
bt_readout_t bt_readout(uint32_t divider, const bt_timing_t& t, uint32_t chosen_kbps);
// "实际速率 1000.000 kbit/s  误差 +0.00%  采样点 80.00%  每位 40 tq".
std::string bt_readout_text(const bt_timing_t& t, const bt_readout_t& r);

// ---------------------------------------------------------------- packed properties

// The seven packed properties: channel 1 in bits 0-15, channel 2 in 16-31.
enum bt_packed_t : uint8_t {
  BT_PACKED_DIV,
  BT_PACKED_BRP_Z,
  BT_PACKED_TSEG1_Z,
  BT_PACKED_TSEG2_Z,
  BT_PACKED_BRP_C,
  BT_PACKED_TSEG1_C,
  BT_PACKED_TSEG2_C,
  BT_PACKED_COUNT
};
extern const char* const BT_PACKED_KEYS[BT_PACKED_COUNT];

// channel 1 or 2.
uint32_t bt_half_get(uint32_t packed, int channel);
uint32_t bt_half_set(uint32_t packed, int channel, uint32_t value);

// One channel's timing as its halves of the packed properties hold it.
struct bt_channel_timing_t {
  uint32_t code = 0;  // divider code
  bt_timing_t z, c;
};

// Absent properties read as 0.
bt_channel_timing_t bt_channel_read(tk_object_t* props, int channel);
// Replaces the channel's halves (low 16 bits of each value) of the divider
// and the nominal values, and of the data values when with_data; the other
// channel's halves stay. False when a store failed.
bool bt_channel_store(tk_object_t* props, int channel, const bt_channel_timing_t& t, bool with_data);

// Property keys of a channel: "canfd1_speed_zc_qrn260f" (nominal rate
// index), "canfd1_speed_data_qrn260f" (data rate index), "canfd1_mode_qrn260f".
std::string bt_rate_index_key(int channel, bt_phase_t phase);
std::string bt_mode_key(int channel);
// Sets the phase's rate index property from an offered rate; any other rate
// leaves it unchanged (returns false then, or when the store failed).
bool bt_rate_index_store(tk_object_t* props, int channel, bt_phase_t phase, uint32_t kbps);

// ---------------------------------------------------------------- recognition

struct bt_recognised_t {
  bool z = false, c = false;
  uint32_t rate_z = 0, rate_c = 0;
  float smp_z = 0, smp_c = 0;
};
// Nothing when one of the six values is 0; each phase on its own otherwise.
bt_recognised_t bt_recognise(const bt_channel_timing_t& t);

// ---------------------------------------------------------------- consistency

enum bt_verdict_t : uint8_t {
  BT_CONSISTENT,
  BT_ZERO_NOMINAL,  // divider, nominal BRP, TSEG1 or TSEG2 is 0
  BT_ZERO_DATA,     // a data value is 0 (only with a data phase)
  BT_RATE_NOMINAL,  // the nominal timing does not give the chosen rate
  BT_SMP_NOMINAL,   // the typed nominal sample point does not fit TSEG1/TSEG2
  BT_RATE_DATA,
  BT_SMP_DATA,
};

struct bt_check_input_t {
  uint32_t mode = 1;  // channel mode; 0 has no data phase
  uint32_t code = 3;  // divider code
  bt_timing_t z, c;
  uint32_t rate_z = 0, rate_c = 0;  // chosen rates, kbit/s
  float smp_z = 0, smp_c = 0;       // typed sample points, percent
};

// The typed sample point is taken to the nearest hundredth of a percent
// (truncating would refuse 75.20 for 94/31, which the program itself shows)
// and compared with the segments' ratio within 0.00001.
bool bt_sample_point_fits(float typed, uint32_t tseg1, uint32_t tseg2);
bt_verdict_t bt_check(const bt_check_input_t& in);
const char* bt_verdict_text(bt_verdict_t v);
