// The data link: the engine of the data assistant. One context for the whole
// program (data_link()), two workers on the current family's serial port:
//   "can_data_read_entry"  receives, decodes every transfer frame (a frame
//                          split across reads is kept for the next one,
//                          unless the line stays silent for half a second
//                          after it: then it was cut short, and only the
//                          whole frames inside it are taken) and lists and
//                          records it;
//   "can_data_write_entry" sends one frame per post of "semaphore_write".
// Both add frame records to a bounded list (capacity "fifo_size" of the
// settings, 5000 when absent or not a positive number) and lines to
// "can_record_data.csv", under the link's mutex.
//
// No Qt. The data page (GUI thread) uses it like this:
//   - data_link_start(link, family) when it opens: sends "transfer", sets the
//     state to receiving, creates the list, the semaphore and the workers on
//     the first call only (later calls take the port and the mode
//     again);
//   - data_link_set_state(link, DATA_LINK_PAUSED / DATA_LINK_RECEIVING) for
//     its pause check button; data_link_send_mode(link, COM_MODE_CONFIG) and
//     the pause for its back button;
//   - to send: data_link_send_set(link, params) then data_link_post(link);
//     while data_link_finished(link) is false the previous frame is still in
//     flight (the page's timer skips its tick then);
//     the writer lets a mode command still going out (the start's
//     "transfer") finish first, so a frame posted at once never overtakes it;
//   - to show rows: data_link_lock(link), data_link_records(link) (position
//     0 is the oldest record), data_link_unlock(link); the page's clear button
//     uses data_link_clear(link);
//   - data_link_set_refresh_hook(link, fn, ctx): fn(ctx) runs on the GUI
//     thread (through idle_queue) when rows were added: at most one refresh
//     is queued at a time and at most one per 30 ms however many frames
//     arrive, and the last rows are always refreshed within about 100 ms.
//     The hook sets the table's row count and re-enables the write button;
//   - data_link_set_lost_hook(link, fn, ctx): fn(ctx) runs on the GUI thread
//     once when the link's port is lost (data_link_port_lost), so the page
//     can say so.
// The port is lost when it fails three transfers in a row (reads, writes, or
// while paused a look at its line state) without this program having closed
// it: the module was unplugged, or the other end of the line hung up. A lost
// port is not read again; it stays lost until the link is given another
// port (or none). A port its owner closed is let go of instead, never lost.
// data_link_stop ends and joins both workers (tests, benchmarks); the
// program's link runs to the end of the program.
#pragma once

#include <cstdint>

#include <vector>

#include "data_assistant/can_log.h"
#include "data_assistant/frame_record.h"
#include "data_assistant/record_list.h"
#include "device/dev_info.h"
#include "toolkit/tk_core.h"

struct serial_port_t;

enum data_link_state_t : uint8_t { DATA_LINK_RECEIVING = 0, DATA_LINK_PAUSED = 1 };

constexpr int32_t DATA_LINK_DEFAULT_CAPACITY = 5000;
constexpr uint32_t DATA_LINK_READ_SIZE = 1024;     // bytes per read
constexpr uint32_t DATA_LINK_BYTE_GAP_MS = 10;     // a read ends this long after its last byte
constexpr uint32_t DATA_LINK_REFRESH_MS = 30;      // least time between two queued refreshes
constexpr uint32_t DATA_LINK_RECENT_FRAMES = 32;   // frames the recent check outcomes cover
constexpr uint32_t DATA_LINK_STACK_SIZE = 0x100000;

// What the data page hands the writer. Written by the GUI thread only while
// no send is in flight; the writer takes a copy after the semaphore.
struct data_link_send_t {
  uint32_t route = 0;      // route index 0..4
  uint32_t id = 0;
  uint32_t format = 0;     // 0 standard, 1 extended
  uint32_t type = 0;       // 0 CAN, 1 CAN FD
  uint32_t direction = 0;  // always 0 (tx)
  uint32_t length = 0;     // data bytes, at most 64
  uint8_t data[TRANSFER_MAX_DATA] = {};
  uint8_t crc_mode = 0;    // 0 without, 1 with CRC; the reader parses with it too
};

struct data_link_counters_t {
  uint64_t received = 0;        // frames decoded and listed
  uint64_t sent = 0;            // frames written to the port
  uint64_t dropped = 0;         // oldest records pushed out of the full list
  uint64_t foreign = 0;         // well-formed frames of another kind skipped (echoes)
  uint64_t corrupt = 0;         // start bytes that began no frame
  uint64_t junk_bytes = 0;      // bytes outside frames
  uint64_t read_failures = 0;
  uint64_t write_failures = 0;
  uint64_t refreshes_queued = 0;
  uint64_t file_writes = 0;     // system calls that wrote record lines
  uint64_t failed_check = 0;    // whole module frames whose CRC did not match (of the corrupt)
  // Of the last frames since the port or the CRC mode changed (at most
  // DATA_LINK_RECENT_FRAMES, decoded or failed their check), how many
  // failed: all of them when the module's CRC mode is not the program's.
  uint32_t recent_frames = 0;
  uint32_t recent_failed = 0;
  uint64_t ports_lost = 0;      // ports that hung up under the link
};

struct data_link_t;
typedef void (*data_link_refresh_t)(void* ctx);

// The program's link (created on first use, never freed).
data_link_t* data_link();
// A separate link (tests, benchmarks), released with data_link_destroy.
data_link_t* data_link_create();
void data_link_destroy(data_link_t* link);

// Where "fifo_size" is read from (default the window's data_settings_path(),
// created with the data page's defaults when missing) and where records go
// (default record_file_path(); "" records to no file); set before the first
// start. A null path keeps what is set.
void data_link_set_paths(data_link_t* link, const char* settings_path, const char* record_path);
// The capacity a "fifo_size" text gives: a positive decimal number, else 5000.
int32_t data_link_capacity_of(const char* fifo_size);

// Starts (or restarts) the link when the data page opens, on the port of
// `family` (FAMILY_NONE: the port the link already has). 0, or -1 when the
// list, the semaphore or a worker cannot be created.
int data_link_start(data_link_t* link, family_t family);
// Ends both workers and waits for them (bounded by a read slice).
void data_link_stop(data_link_t* link);
// The port the link works on; data_link_start takes its family's.
// The link holds its own reference (com_port_ref) and lets go of it when the
// port's owner closes it. Tests and benchmarks may set one directly
// (nullptr: none). data_link_port gives the pointer without a reference.
void data_link_set_port(data_link_t* link, serial_port_t* port);
serial_port_t* data_link_port(data_link_t* link);

void data_link_set_state(data_link_t* link, uint8_t state);
uint8_t data_link_state(data_link_t* link);
// set_work_mode on the link's port: "config" (0) or "transfer" (1).
ret_t data_link_send_mode(data_link_t* link, uint8_t mode);
uint8_t data_link_work_mode(data_link_t* link);
// The program's end: a link that left its module in transfer mode (the data
// page still open) pauses and tells it "config", as the page's back button
// does, and waits up to timeout_ms for the command to be out, so the module
// answers configuration requests again. False when a command was due and
// did not go out in time.
bool data_link_end(data_link_t* link, uint32_t timeout_ms);

void data_link_send_set(data_link_t* link, const data_link_send_t& params);
// Clears the finished flag and posts "semaphore_write" once.
ret_t data_link_post(data_link_t* link);
bool data_link_finished(data_link_t* link);

// The record list under the link's mutex.
void data_link_lock(data_link_t* link);
void data_link_unlock(data_link_t* link);
record_list_t* data_link_records(data_link_t* link);  // nullptr before the first start
uint32_t data_link_record_count(data_link_t* link);   // takes the mutex itself
void data_link_clear(data_link_t* link);              // destroys every record, forgets the figures
// One row per route, identifier and direction of every record since the
// start or the last clear (also those the list's bound pushed out).
std::vector<can_id_row_t> data_link_id_rows(data_link_t* link);

data_link_counters_t data_link_counters(data_link_t* link);
void data_link_set_refresh_hook(data_link_t* link, data_link_refresh_t fn, void* ctx);
// The link's current port hung up (see above); false with no port.
bool data_link_port_lost(data_link_t* link);
void data_link_set_lost_hook(data_link_t* link, data_link_refresh_t fn, void* ctx);
