#include "data_assistant/data_link.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data_assistant/data_settings.h"
#include "data_assistant/record_file.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "serial/com_channel.h"

namespace {

constexpr uint32_t kPausedSleepMs = 100;
// Silence is waited for in slices this long, so that a pause or a stop
// takes effect at once instead of after a whole read of silence.
constexpr uint32_t kReadSliceMs = 100;
// After a failed read (a port that hung up fails every read at once).
constexpr uint32_t kFailureBackoffMs = 100;
// Beyond the write bound of a mode command (500 ms a byte + 1000 ms).
constexpr uint32_t kModeCommandWaitMs = 6000;
// A module sends a frame's bytes back to back, so a partial frame still
// waiting after this many read slices of silence was cut short: what comes
// next starts afresh instead of completing it (without a CRC it would be
// taken as the cut frame's rest, and the whole frame that follows lost).
// The tail is searched to its end first: a false start byte in junk may
// have held a whole frame as the rest of a longer one.
constexpr int kStaleTailSlices = 5;
// Failed transfers in a row that make a port lost: a hung-up line fails
// every one at once, a passing error does not fail three.
constexpr int kLostAfterFailures = 3;

// Failure messages by com_fail_t (COM_OK unused).
using fail_texts_t = const char* const[5];
fail_texts_t kReadFailTexts = {"", "Create read event failed\n", "Async read operation failed with error code: %lu\n",
                               "Wait for async read operation failed\n",
                               "Get overlapped result for async read failed\n"};
fail_texts_t kWriteFailTexts = {"", "Create write event failed\n",
                                "Async write operation failed with error code: %lu\n",
                                "Wait for async write operation failed\n",
                                "Get overlapped result for async write failed\n"};

void print_failure(fail_texts_t& texts, const com_io_t& io) {
  if (io.fail > COM_OK && io.fail <= COM_FAIL_RESULT) log_printf(texts[io.fail], (unsigned long)io.os_error);
}

ret_t refresh_step(void* ctx);

}  // namespace

// Outlives its link while a refresh step that names it is queued.
struct refresh_slot_t {
  std::mutex m;
  data_link_t* link = nullptr;
  bool queued = false;
  data_link_refresh_t fn = nullptr;
  void* ctx = nullptr;
};

struct data_link_t {
  std::mutex start_m;  // start, stop, destroy
  // The program's own files unless set: found at the first start, so that a
  // link given other paths never makes the program's folders.
  std::optional<std::string> settings_path, record_path;

  std::mutex m;  // the record list, the record file and the figures per identifier
  record_list_t* list = nullptr;
  // Every record since the start or the last clear, also those the bound
  // pushed out of the list before anyone looked.
  can_id_stats_t id_stats;
  record_file_t* file = nullptr;

  // The link's own reference to its port; each read and write takes one
  // more for its duration, so a port replaced or closed meanwhile is never
  // freed under a call.
  std::mutex port_m;
  serial_port_t* port = nullptr;
  // Changes with every other port (or none): a new port may be allocated
  // where a released one was, so the reader cannot go by the address.
  uint64_t port_gen = 0;
  work_mode_ctx_t mode_ctx;
  // The port of port_gen hung up (guarded by port_m); failed transfers in
  // a row on it, by the reader and the writer.
  bool lost = false;
  std::atomic<int> failure_run{0};
  std::atomic<uint8_t> work_mode{COM_MODE_CONFIG};
  std::atomic<uint8_t> state{DATA_LINK_RECEIVING};

  tk_semaphore_t* sem = nullptr;
  tk_thread_t* reader = nullptr;
  tk_thread_t* writer = nullptr;
  std::atomic<bool> quit{false};

  std::mutex send_m;
  data_link_send_t send;
  bool send_pending = false;  // parameters set since the last send
  std::atomic<uint8_t> crc_mode{0};
  std::atomic<bool> finished{true};

  refresh_slot_t* slot = new refresh_slot_t;
  refresh_slot_t* lost_slot = new refresh_slot_t;
  std::atomic<bool> dirty{false};
  std::atomic<uint64_t> last_queue_ms{0};

  struct {
    std::atomic<uint64_t> received{0}, sent{0}, dropped{0}, foreign{0}, corrupt{0}, junk_bytes{0},
        read_failures{0}, write_failures{0}, refreshes_queued{0}, file_writes{0}, failed_check{0}, ports_lost{0};
  } counters;
  // The last frames' outcomes, newest in bit 0 (1: failed its check), and
  // how many of those bits hold one (at most DATA_LINK_RECENT_FRAMES).
  std::atomic<uint64_t> recent_bits{0};
  std::atomic<uint32_t> recent_count{0};

  data_link_t() {
    slot->link = this;
    lost_slot->link = this;
  }

  // Under port_m: from now on the link works on another port (or none).
  void next_port() {
    port_gen++;
    lost = false;
    failure_run.store(0);
  }

  void forget_recent() {
    recent_count.store(0);
    recent_bits.store(0);
  }

  void set_port(serial_port_t* p) {
    com_port_ref(p);
    serial_port_t* old;
    {
      std::lock_guard<std::mutex> g(port_m);
      old = port;
      port = p;
      if (p != old) next_port();
    }
    com_port_unref(old);
  }

  // A reference for one call (com_port_unref it), or nullptr; *gen tells
  // which port it is, *was_lost whether it hung up already.
  serial_port_t* take_port(uint64_t* gen = nullptr, bool* was_lost = nullptr) {
    std::lock_guard<std::mutex> g(port_m);
    if (gen) *gen = port_gen;
    if (was_lost) *was_lost = lost;
    return com_port_ref(port);
  }

  // Whoever owned the port closed it: let go of it instead of failing on
  // it until the next start.
  void drop_port(serial_port_t* p) {
    {
      std::lock_guard<std::mutex> g(port_m);
      if (port != p) return;
      port = nullptr;
      next_port();
    }
    com_port_unref(p);
  }

  void transfer_done() { failure_run.store(0); }

  // A transfer on p (the port of generation gen) failed. A port its owner
  // closed is let go of; a run of failures on one nobody closed is a lost
  // port, told once through the lost hook.
  void transfer_failed(serial_port_t* p, uint64_t gen) {
    if (p == nullptr) return;
    if (com_port_closed(p)) {
      drop_port(p);
      return;
    }
    if (failure_run.fetch_add(1) + 1 < kLostAfterFailures) return;
    {
      std::lock_guard<std::mutex> g(port_m);
      if (port_gen != gen || lost) return;
      lost = true;
    }
    counters.ports_lost++;
    log_printf("Serial port lost: %s\n", p->path());
    {
      std::lock_guard<std::mutex> g(lost_slot->m);
      if (lost_slot->queued || !lost_slot->fn) return;
      lost_slot->queued = true;
    }
    if (idle_queue(refresh_step, lost_slot) != RET_OK) {
      std::lock_guard<std::mutex> g(lost_slot->m);
      lost_slot->queued = false;
    }
  }

  // Queues the page's refresh unless one is queued or the last one was
  // queued less than the refresh period ago; the reader polls, so a
  // deferred one follows within a read slice.
  void poll_refresh() {
    if (!dirty.load(std::memory_order_acquire)) return;
    const uint64_t now = time_now_ms();
    if (now - last_queue_ms.load() < DATA_LINK_REFRESH_MS) return;
    {
      std::lock_guard<std::mutex> g(slot->m);
      if (slot->queued) return;
      slot->queued = true;
    }
    dirty.store(false);
    last_queue_ms.store(now);
    if (idle_queue(refresh_step, slot) == RET_OK) {
      counters.refreshes_queued++;
    } else {
      std::lock_guard<std::mutex> g(slot->m);
      slot->queued = false;
    }
  }

  void request_refresh() {
    dirty.store(true, std::memory_order_release);
    poll_refresh();
  }

  // Records and their CSV lines (one batch, one write) into the list and the file.
  void commit(const std::vector<frame_record_t*>& records, const std::string& lines) {
    {
      std::lock_guard<std::mutex> g(m);
      (void)record_file_append(file, lines.data(), lines.size());
      const uint64_t before = record_list_evicted(list);
      for (frame_record_t* r : records) {
        id_stats.add(*r);
        record_list_append(list, r);
      }
      counters.dropped += record_list_evicted(list) - before;
      counters.file_writes.store(record_file_writes(file));
    }
  }
};

namespace {

ret_t refresh_step(void* ctx) {
  auto* slot = static_cast<refresh_slot_t*>(ctx);
  data_link_refresh_t fn;
  void* hook_ctx;
  bool orphan;
  {
    std::lock_guard<std::mutex> g(slot->m);
    slot->queued = false;
    orphan = !slot->link;
    fn = slot->fn;
    hook_ctx = slot->ctx;
  }
  if (orphan) {
    delete slot;  // the link went while this step was queued and left the slot to it
    return RET_OK;
  }
  if (fn) fn(hook_ctx);
  return RET_OK;
}

void append_csv(std::string& lines, const frame_record_t& r) {
  const size_t at = lines.size();
  lines.resize(at + FRAME_CSV_LINE_MAX);
  lines.resize(at + frame_record_csv(r, &lines[at]));
}

void* read_entry(void* arg) {
  auto* link = static_cast<data_link_t*>(arg);
  std::vector<uint8_t> buf(DATA_LINK_READ_SIZE);
  std::vector<frame_record_t*> records;
  std::string lines;
  lines.reserve(64 * 1024);
  transfer_decoder_t dec;
  transfer_decoder_stats_t seen;
  frame_time_cache_t clock;
  uint64_t last_gen = UINT64_MAX;
  bool failing = false;
  int silent_slices = 0;  // read slices without a byte since the last one that had some

  auto outcome = [&](bool failed) {
    link->recent_bits.store(link->recent_bits.load() << 1 | (failed ? 1 : 0));
    if (link->recent_count.load() < DATA_LINK_RECENT_FRAMES) link->recent_count++;
  };

  // Decodes what the decoder holds (after a feed, or a flush).
  auto decode = [&] {
    dec.set_crc_mode(link->crc_mode.load());
    transfer_frame_t f;
    uint64_t failed = dec.stats().failed_check;
    for (transfer_step_t st; (st = dec.next(&f)) != TRANSFER_NEED_MORE;) {
      if (dec.stats().failed_check != failed) {
        failed = dec.stats().failed_check;
        outcome(true);
      }
      if (st != TRANSFER_DECODED) continue;
      outcome(false);
      frame_record_t* r = frame_record_create();
      if (!r) continue;  // no memory for it: the record is dropped
      const uint64_t now_us = frame_time_now_us();
      frame_record_from_transfer(f, frame_time_text_at(&clock, now_us), r, now_us);
      append_csv(lines, *r);
      records.push_back(r);
    }
    const transfer_decoder_stats_t& now = dec.stats();
    link->counters.foreign += now.foreign - seen.foreign;
    link->counters.corrupt += now.corrupt - seen.corrupt;
    link->counters.junk_bytes += now.junk_bytes - seen.junk_bytes;
    link->counters.failed_check += now.failed_check - seen.failed_check;
    seen = now;
    if (records.empty()) return;
    link->commit(records, lines);
    link->counters.received += records.size();
    records.clear();
    lines.clear();
    link->request_refresh();
  };

  while (!link->quit.load()) {
    link->poll_refresh();
    uint64_t gen = 0;
    bool lost = false;
    serial_port_t* port = link->take_port(&gen, &lost);
    if (port && lost && com_port_closed(port)) link->drop_port(port);
    if (!port || lost) {
      // A lost port is not read again: it fails every read at once.
      com_port_unref(port);
      sleep_ms(kPausedSleepMs);
      continue;
    }
    if (link->state.load() == DATA_LINK_PAUSED) {
      // Nothing is read, but a port that hangs up meanwhile is noticed.
      if (com_clear_errors(port, nullptr, nullptr) != 0)
        link->transfer_failed(port, gen);
      else
        link->transfer_done();
      com_port_unref(port);
      sleep_ms(kPausedSleepMs);
      continue;
    }
    if (gen != last_gen) {
      // A tail from another port is not the start of this one's frames.
      dec.reset();
      seen = transfer_decoder_stats_t{};
      link->forget_recent();
      last_gen = gen;
      silent_slices = 0;
    }
    serial_read_timeouts_t t;
    t.interval_us = uint64_t(DATA_LINK_BYTE_GAP_MS) * 1000;
    t.total_us = uint64_t(kReadSliceMs) * 1000;
    // Received input is never purged: what arrives between two reads is the
    // start of the next one.
    com_io_t io = com_read_timed(port, buf.data(), DATA_LINK_READ_SIZE, t);
    if (io.count > 0) {
      silent_slices = 0;
      dec.feed(buf.data(), io.count);
      decode();
    } else if (io.ok() && ++silent_slices == kStaleTailSlices && dec.pending() > 0) {
      dec.flush();
      decode();
    }
    if (!io.ok()) {
      link->counters.read_failures++;
      if (!failing) print_failure(kReadFailTexts, io);  // once per run of failures
      failing = true;
      link->transfer_failed(port, gen);
      com_port_unref(port);
      sleep_ms(kFailureBackoffMs);
      continue;
    }
    com_port_unref(port);
    failing = false;
    link->transfer_done();
  }
  return nullptr;
}

void* write_entry(void* arg) {
  auto* link = static_cast<data_link_t*>(arg);
  frame_time_cache_t clock;
  for (;;) {
    tk_semaphore_wait(link->sem, UINT32_MAX);
    if (link->quit.load()) break;
    data_link_send_t p;
    bool pending;
    {
      std::lock_guard<std::mutex> g(link->send_m);
      p = link->send;
      pending = link->send_pending;
      link->send_pending = false;  // the send data is used once
    }
    const uint64_t now_us = frame_time_now_us();
    const char* now = frame_time_text_at(&clock, now_us);
    if (pending) {
      const uint32_t n = std::min<uint32_t>(p.length, TRANSFER_MAX_DATA);
      if (frame_record_t* r = frame_record_create()) {
        std::snprintf(r->time, sizeof r->time, "%s", now);
        r->time_us = now_us;
        r->route = p.route;
        r->id = p.id;
        r->format = p.format;
        r->type = p.type;
        r->direction = FRAME_TX;
        r->length = int32_t(n);
        std::memcpy(r->data, p.data, n);
        std::string line;
        append_csv(line, *r);
        link->commit({r}, line);
      }
      uint8_t frame[TRANSFER_MAX_FRAME];
      const uint32_t size =
          transfer_build_route(p.route, frame_flags(p.format, p.type), p.id, p.data, n, p.crc_mode, frame);
      // Bounded by the write time-out; nothing received is discarded after it.
      uint64_t gen = 0;
      serial_port_t* port = link->take_port(&gen);
      // "transfer" goes out on a thread of its own when the page opens: a
      // frame posted at once must not overtake it. This thread waits, not the page.
      com_mode_commands_wait(port, kModeCommandWaitMs);
      com_io_t io = com_write(port, frame, size);
      if (!io.ok()) {
        link->counters.write_failures++;
        print_failure(kWriteFailTexts, io);
        // A write that ran out of time met a module that reads slowly, not a lost line.
        if (io.fail != COM_FAIL_WAIT) link->transfer_failed(port, gen);
      } else if (size > 0) {
        link->counters.sent++;
        link->transfer_done();
      }
      com_port_unref(port);
    }
    link->request_refresh();
    link->finished.store(true);
  }
  return nullptr;
}

// The family's port; for no family the link keeps its own.
serial_port_t* port_of_family(family_t family, serial_port_t* keep) {
  if (family == FAMILY_NONE) return keep;
  family_state_t st = family_state(family);
  return st.port ? *st.port : nullptr;
}

}  // namespace

data_link_t* data_link() {
  static data_link_t* link = new data_link_t;  // never freed: its workers run to the end
  return link;
}

data_link_t* data_link_create() { return new data_link_t; }

void data_link_destroy(data_link_t* link) {
  if (!link) return;
  data_link_stop(link);
  for (refresh_slot_t* s : {link->slot, link->lost_slot}) {
    bool queued;
    {
      std::lock_guard<std::mutex> g(s->m);
      s->link = nullptr;
      queued = s->queued;
    }
    if (!queued) delete s;  // else the queued step frees it
  }
  link->set_port(nullptr);
  record_list_destroy(link->list);
  record_file_destroy(link->file);
  tk_semaphore_destroy(link->sem);
  delete link;
}

void data_link_set_paths(data_link_t* link, const char* settings_path, const char* record_path) {
  if (!link) return;
  std::lock_guard<std::mutex> g(link->start_m);
  if (settings_path) link->settings_path = settings_path;
  if (record_path && !link->file) link->record_path = record_path;
}

int32_t data_link_capacity_of(const char* text) {
  if (!text || !*text) return DATA_LINK_DEFAULT_CAPACITY;
  int64_t v = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return DATA_LINK_DEFAULT_CAPACITY;
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return DATA_LINK_DEFAULT_CAPACITY;
  }
  return v > 0 ? int32_t(v) : DATA_LINK_DEFAULT_CAPACITY;
}

int data_link_start(data_link_t* link, family_t family) {
  return_value_if_fail(link != nullptr, -1);
  std::lock_guard<std::mutex> g(link->start_m);
  if (!link->list) {
    // The capacity is read once, at the first start.
    // The settings read of the data page: a missing file is created with its defaults.
    const std::string settings = link->settings_path ? *link->settings_path : data_settings_path();
    tk_object_t* conf = data_settings_load(settings.c_str());
    int32_t capacity = data_link_capacity_of(conf ? tk_object_get_prop_str(conf, "fifo_size") : nullptr);
    if (conf) tk_object_unref(conf);
    record_list_t* list = record_list_create(capacity, frame_record_destroy, nullptr);
    if (!list) return -1;
    std::lock_guard<std::mutex> lg(link->m);
    link->list = list;
    // An empty path records nothing (the command line without --record).
    const std::string record = link->record_path ? *link->record_path : record_file_path();
    link->file = record.empty() ? nullptr : record_file_create(record.c_str());
  }
  {
    serial_port_t* keep;
    {
      std::lock_guard<std::mutex> pg(link->port_m);
      keep = link->port;
    }
    link->set_port(port_of_family(family, keep));
  }
  data_link_send_mode(link, COM_MODE_TRANSFER);
  link->state.store(DATA_LINK_RECEIVING);
  if (!link->sem) link->sem = tk_semaphore_create(0, "semaphore_write");
  if (!link->sem) return -1;
  link->quit.store(false);
  if (!link->reader) link->reader = tk_thread_spawn(read_entry, link, "can_data_read_entry", 4, DATA_LINK_STACK_SIZE);
  if (!link->reader) return -1;
  if (!link->writer) link->writer = tk_thread_spawn(write_entry, link, "can_data_write_entry", 4, DATA_LINK_STACK_SIZE);
  if (!link->writer) return -1;
  return 0;
}

void data_link_stop(data_link_t* link) {
  if (!link) return;
  std::lock_guard<std::mutex> g(link->start_m);
  link->quit.store(true);
  if (link->sem) tk_semaphore_post(link->sem);
  for (tk_thread_t** t : {&link->reader, &link->writer}) {
    if (!*t) continue;
    tk_thread_join(*t);
    tk_thread_destroy(*t);
    *t = nullptr;
  }
}

void data_link_set_port(data_link_t* link, serial_port_t* port) {
  if (link) link->set_port(port);
}

serial_port_t* data_link_port(data_link_t* link) {
  if (!link) return nullptr;
  std::lock_guard<std::mutex> g(link->port_m);
  return link->port;
}

void data_link_set_state(data_link_t* link, uint8_t state) {
  if (link) link->state.store(state ? DATA_LINK_PAUSED : DATA_LINK_RECEIVING);
}

uint8_t data_link_state(data_link_t* link) { return link ? link->state.load() : uint8_t(DATA_LINK_PAUSED); }

ret_t data_link_send_mode(data_link_t* link, uint8_t mode) {
  if (!link) return RET_BAD_PARAMS;
  {
    std::lock_guard<std::mutex> g(link->port_m);
    link->mode_ctx.port = link->port;  // set_work_mode takes its own reference
  }
  link->work_mode.store(mode);
  return set_work_mode(&link->mode_ctx, mode);
}

uint8_t data_link_work_mode(data_link_t* link) { return link ? link->work_mode.load() : uint8_t(COM_MODE_CONFIG); }

bool data_link_end(data_link_t* link, uint32_t timeout_ms) {
  if (!link || link->work_mode.load() != COM_MODE_TRANSFER) return true;
  serial_port_t* port = nullptr;
  {
    std::lock_guard<std::mutex> g(link->port_m);
    // A lost port has no module to tell; one its owner closed has no line.
    if (link->port == nullptr || link->lost) return true;
    port = com_port_ref(link->port);
  }
  data_link_set_state(link, DATA_LINK_PAUSED);
  const bool sent = data_link_send_mode(link, COM_MODE_CONFIG) == RET_OK && com_mode_commands_wait(port, timeout_ms);
  com_port_unref(port);
  return sent;
}

void data_link_send_set(data_link_t* link, const data_link_send_t& params) {
  if (!link) return;
  std::lock_guard<std::mutex> g(link->send_m);
  link->send = params;
  link->send_pending = true;
  // Outcomes under the other CRC mode tell nothing about this one.
  if (link->crc_mode.exchange(params.crc_mode ? 1 : 0) != (params.crc_mode ? 1 : 0)) link->forget_recent();
}

ret_t data_link_post(data_link_t* link) {
  if (!link || !link->sem) return RET_BAD_PARAMS;
  link->finished.store(false);
  return tk_semaphore_post(link->sem);
}

bool data_link_finished(data_link_t* link) { return link && link->finished.load(); }

void data_link_lock(data_link_t* link) {
  if (link) link->m.lock();
}

void data_link_unlock(data_link_t* link) {
  if (link) link->m.unlock();
}

record_list_t* data_link_records(data_link_t* link) { return link ? link->list : nullptr; }

uint32_t data_link_record_count(data_link_t* link) {
  if (!link) return 0;
  std::lock_guard<std::mutex> g(link->m);
  return record_list_count(link->list);
}

void data_link_clear(data_link_t* link) {
  if (!link) return;
  std::lock_guard<std::mutex> g(link->m);
  record_list_clear(link->list);
  link->id_stats.clear();
}

std::vector<can_id_row_t> data_link_id_rows(data_link_t* link) {
  if (!link) return {};
  can_id_stats_t copy;
  {
    std::lock_guard<std::mutex> g(link->m);
    copy = link->id_stats;
  }
  return copy.rows();  // ordered outside the lock: the reader waits for the copy only
}

data_link_counters_t data_link_counters(data_link_t* link) {
  data_link_counters_t c;
  if (!link) return c;
  auto& a = link->counters;
  c.received = a.received.load();
  c.sent = a.sent.load();
  c.dropped = a.dropped.load();
  c.foreign = a.foreign.load();
  c.corrupt = a.corrupt.load();
  c.junk_bytes = a.junk_bytes.load();
  c.read_failures = a.read_failures.load();
  c.write_failures = a.write_failures.load();
  c.refreshes_queued = a.refreshes_queued.load();
  c.file_writes = a.file_writes.load();
  c.failed_check = a.failed_check.load();
  c.ports_lost = a.ports_lost.load();
  c.recent_frames = link->recent_count.load();
  const uint64_t bits = link->recent_bits.load();
  for (uint32_t i = 0; i < c.recent_frames; i++) c.recent_failed += (bits >> i) & 1;
  return c;
}

void data_link_set_refresh_hook(data_link_t* link, data_link_refresh_t fn, void* ctx) {
  if (!link) return;
  std::lock_guard<std::mutex> g(link->slot->m);
  link->slot->fn = fn;
  link->slot->ctx = ctx;
}

bool data_link_port_lost(data_link_t* link) {
  if (!link) return false;
  std::lock_guard<std::mutex> g(link->port_m);
  return link->port != nullptr && link->lost;
}

void data_link_set_lost_hook(data_link_t* link, data_link_refresh_t fn, void* ctx) {
  if (!link) return;
  std::lock_guard<std::mutex> g(link->lost_slot->m);
  link->lost_slot->fn = fn;
  link->lost_slot->ctx = ctx;
}
