// Frame records of the data assistant: one per frame sent or received, their
// text forms (table and CSV) and the reverse forms the data page reads its
// choices back with. No state, no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "data_assistant/transfer_frame.h"

constexpr size_t FRAME_TIME_SIZE = 32;  // "%04d-%02d-%02d %02d:%02d:%02d" and its zero

struct frame_record_t {
  char time[FRAME_TIME_SIZE];  // local time when the record was made, to the second
  uint64_t time_us;            // the same moment, wall clock, microseconds since 1970
  uint32_t route;              // route index 0..4 (route code - 1)
  uint32_t id;
  uint32_t format;     // 0 standard, 1 extended
  uint32_t type;       // 0 CAN, 1 CAN FD
  uint32_t direction;  // 0 sent ("tx"), 1 received ("rx")
  int32_t length;      // data bytes, 0..64
  uint8_t data[TRANSFER_MAX_DATA];
};

enum frame_direction_t : uint32_t { FRAME_TX = 0, FRAME_RX = 1 };

// A zeroed record, or nullptr when memory is short. frame_record_destroy
// takes a void* so that it can be a record list's destroy function.
frame_record_t* frame_record_create();
void frame_record_destroy(void* record);

// Text forms; an index outside the table gives "未知".
const char* frame_route_text(uint32_t route);      // "uart1-can1" .. "spi1-can2"
const char* frame_format_text(uint32_t format);    // "标准帧", "扩展帧"
const char* frame_type_text(uint32_t type);        // "can", "canfd"
const char* frame_direction_text(uint32_t dir);    // "tx", "rx"

// Reverse forms: exact text -> index, else -1.
int32_t frame_route_index(const char* text);     // the route texts
int32_t frame_format_index(const char* text);    // "标准帧" 0, "扩展帧" 1
int32_t frame_type_index(const char* text);      // "CAN" 0, "CANFD" 1 (upper case)
int32_t frame_crc_mode_index(const char* text);  // "带校验" 1, "不带校验" 0

// Transfer frame flags of a format and type: 0x00, 0x08, 0x80, 0x88.
uint8_t frame_flags(uint32_t format, uint32_t type);
// A received frame as a record (direction rx): route codes 1..5 give index
// code - 1, any other code index 0; flags 0x08 / 0x80 / 0x88 give extended /
// CAN FD, any other value standard CAN.
// time_us is the record's moment (0 when the caller has none).
void frame_record_from_transfer(const transfer_frame_t& frame, const char* time_text, frame_record_t* out,
                                uint64_t time_us = 0);

// Local time "%04d-%02d-%02d %02d:%02d:%02d". The cache keeps the text of
// the last second, so a flood of records costs one conversion per second.
struct frame_time_cache_t {
  time_t second = -1;
  char text[FRAME_TIME_SIZE] = {0};
};
const char* frame_time_text(frame_time_cache_t* cache);
// The wall clock now, microseconds since 1970.
uint64_t frame_time_now_us();
// The text of the second time_us falls in (same cache), so a record's text
// and its microseconds always name the same second.
const char* frame_time_text_at(frame_time_cache_t* cache, uint64_t time_us);
// "YYYY-MM-DD HH:MM:SS.mmm" (digits 3) or ".uuuuuu" (digits 6), local time,
// into out (FRAME_TIME_SIZE bytes); the record's text when it has no
// microseconds. Returns out.
char* frame_time_fine(const frame_record_t& record, int digits, char* out);

// The record's CSV line "time,route,0x%02x,format-type,direction,%d,data"
// where data is each byte as "0x%02x " and the line ends with CR LF (the
// same bytes on every platform). out must hold FRAME_CSV_LINE_MAX bytes;
// returns the length written (no terminating zero counted, one is written).
constexpr size_t FRAME_CSV_LINE_MAX = 512;
size_t frame_record_csv(const frame_record_t& record, char* out);
