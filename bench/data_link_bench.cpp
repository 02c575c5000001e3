// The data link under the simulator's flood on an unpaced pty: every frame
// decoded, listed and recorded. Prints the sustained rate, the frames lost
// (the simulator's count against the link's and the CSV's line count), the
// table refreshes queued per second, the RSS once the list is full against
// ten times as many frames later, and the decoder's rate on its own.
// Prints figures; never fails on a time. Options: --frames N (default
// 1000000 classic, N/5 CAN FD), --quick (smoke run: 50000).
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "data_assistant/data_link.h"
#include "data_assistant/transfer_frame.h"
#include "device/checks.h"
#include "device/dev_info.h"
#include "module_sim.h"
#include "serial/com_channel.h"

namespace {

long rss_kib() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // statm counts in pages: with 4096-byte pages, 5000 resident pages are 20000 KiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts newline bytes in blocks of 64 KiB, so a last line without its newline is not counted. A
// file that cannot be opened counts as 0.
uint64_t lines_in(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  uint64_t n = 0;
  char buf[1 << 16];
  for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;)
    for (ssize_t i = 0; i < r; i++) n += buf[i] == '\n';
  close(fd);
  return n;
}

// A GUI thread stand-in: runs queued calls in order, as the Qt loop would.
struct gui_loop_t {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<idle_func_t, void*>> q;
  bool quit = false;
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      cv.wait(lk, [&] { return quit || !q.empty(); });
      // quit takes effect only once the queue is empty, so calls already queued still run before
      // the thread ends.
      if (quit && q.empty()) return;
      auto call = q.front();
      q.pop_front();
      // The call runs without the mutex: other threads can go on queueing meanwhile, and a call
      // that queues another does not lock up on itself.
      lk.unlock();
      call.first(call.second);
      lk.lock();
    }
  }
};
gui_loop_t* g_gui = nullptr;

// The dispatcher given to the toolkit; it only queues the call and returns, leaving the work to
// the loop's thread. g_gui must be set before it is installed.
void gui_dispatch(idle_func_t fn, void* ctx) {
  std::lock_guard<std::mutex> g(g_gui->m);
  g_gui->q.emplace_back(fn, ctx);
  g_gui->cv.notify_one();
}

// calls is atomic because the GUI thread adds to it while the flood's thread reads it.
struct refresh_count_t {
  std::atomic<uint64_t> calls{0};
  data_link_t* link = nullptr;
};

// What the data page's refresh does: read the row count under the mutex.
void on_refresh(void* ctx) {
  auto* r = static_cast<refresh_count_t*>(ctx);
  (void)data_link_record_count(r->link);
  r->calls++;
}

// rss_full and rss_full_at stay 0 until enough frames have come for the first memory sample.
struct flood_result_t {
  uint64_t sim_sent = 0, received = 0, csv_lines = 0, dropped = 0, corrupt = 0;
  double seconds = 0;
  uint64_t refreshes = 0;
  long rss_full = 0, rss_end = 0;
  uint64_t rss_full_at = 0;
};

// One complete run: simulator, port and link are set up, flooded, measured and taken down. False
// means that the set-up failed and out holds no figures.
bool flood(const char* label, uint8_t flags, size_t length, int crc, uint64_t frames, flood_result_t* out) {
  module_sim::Simulator sim("QRN260F");
  if (!sim.start()) {
    std::printf("simulator: %s\n", sim.error().c_str());
    return false;
  }
  sim.set_record_limit(4096);  // the simulator's own logs stay small
  sim.set_loopback(false);
  // The simulator's CRC setting and the link's crc_mode below both come from crc; the two ends
  // have to agree for frames to be accepted.
  sim.set_transfer_crc(crc != 0);
  sim.set_own_frame(flags, length);
  int err = 0;
  serial_port_t* port = serial_backend()->open(sim.slave_path().c_str(), &err);
  if (!port) {
    std::printf("open %s failed: %d\n", sim.slave_path().c_str(), err);
    return false;
  }
  port->configure(serial_line_t{});
  // data_link_start is given only the family, so the port has to be in the family's record before
  // it is called.
  family_record(FAMILY_QRN260F)->com_handle = port;
  current_model_set("QRN260F");

  const std::string csv = std::string(label) + ".csv";
  // Clears a CSV left under this name, so that the line count belongs to this run alone.
  std::remove(csv.c_str());
  data_link_t* link = data_link_create();
  data_link_set_paths(link, "bench-setting.json", csv.c_str());
  refresh_count_t refreshes;
  // Set before the hook is registered, because on_refresh reads the link through this pointer.
  refreshes.link = link;
  data_link_set_refresh_hook(link, on_refresh, &refreshes);
  data_link_send_t params;
  params.crc_mode = uint8_t(crc);
  data_link_send_set(link, params);
  if (data_link_start(link, FAMILY_QRN260F) != 0) {
    std::printf("data link start failed\n");
    return false;
  }
  for (int i = 0; i < 2000 && !sim.transfer_mode(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const double t0 = now_s();
  sim.set_flood(true, frames);
  // The list is full from its 5000th record on; RSS is taken well after that
  // (a tenth of the run) and at the end.
  const uint64_t full_at = std::max<uint64_t>(frames / 10, 20000);
  uint64_t last = 0;
  double last_progress = t0, t_end = t0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint64_t got = data_link_counters(link).received;
    const double t = now_s();
    // With 1000000 frames the sample is due at 100000; with 50000 the floor of 20000 applies
    // instead of 5000. A run shorter than 20000 frames takes no sample, and its growth is reported
    // as 0.0 %.
    if (!out->rss_full && got >= full_at) {
      out->rss_full = rss_kib();
      out->rss_full_at = got;
    }
    if (got != last) {
      last = got;
      // t_end follows the last progress, so when frames are lost the 3 s of waiting for them do
      // not lower the rate.
      last_progress = t_end = t;
    }
    if (got >= frames || t - last_progress > 3.0) break;
  }
  out->seconds = t_end - t0;
  out->rss_end = rss_kib();
  // The link is stopped before the final counters and the CSV are read, so that they no longer
  // change between one reading and the next.
  data_link_stop(link);
  const data_link_counters_t c = data_link_counters(link);
  out->sim_sent = sim.own_frames_sent();
  out->received = c.received;
  out->dropped = c.dropped;
  out->corrupt = c.corrupt;
  out->csv_lines = lines_in(csv);
  out->refreshes = refreshes.calls.load();
  // The link goes first, then the record's handle, then the port, so that nothing is left pointing
  // at a closed port.
  data_link_destroy(link);
  family_record(FAMILY_QRN260F)->com_handle = nullptr;
  com_close(port);
  std::remove(csv.c_str());
  return true;
}

// frame_bytes is the size on the wire, 11 bytes more than the data: 19 for 8 and 75 for 64. At
// 100000 frames/s, 19 bytes make 1.90 MB/s. The lost count is cast to signed, so receiving more
// than was sent shows as a negative number.
void report(const char* label, size_t frame_bytes, const flood_result_t& r) {
  const double fps = r.seconds > 0 ? double(r.received) / r.seconds : 0;
  std::printf("%-22s %8.0f frames/s  %6.2f MB/s  sent %llu received %llu csv lines %llu lost %lld corrupt %llu\n", label,
              fps, fps * double(frame_bytes) / 1e6, (unsigned long long)r.sim_sent, (unsigned long long)r.received,
              (unsigned long long)r.csv_lines, (long long)(r.sim_sent - r.received), (unsigned long long)r.corrupt);
  std::printf("%-22s %llu refreshes queued in %.2f s = %.1f/s (one per %u ms at most)\n", "",
              (unsigned long long)r.refreshes, r.seconds, r.seconds > 0 ? double(r.refreshes) / r.seconds : 0.0,
              DATA_LINK_REFRESH_MS);
  std::printf("%-22s RSS %ld KiB after %llu frames, %ld KiB after %llu (%+.1f %%)\n", "", r.rss_full,
              (unsigned long long)r.rss_full_at,
              r.rss_end, (unsigned long long)r.received,
              r.rss_full ? 100.0 * double(r.rss_end - r.rss_full) / double(r.rss_full) : 0.0);
}

// Frames with junk between them, the decoder alone, in reads of 1024 bytes.
void decoder_alone() {
  // A fixed seed gives the same stream on every start, which keeps results comparable.
  std::mt19937 rng(3);
  std::vector<uint8_t> stream;
  uint64_t frames = 0;
  while (stream.size() < (32u << 20)) {
    for (int k = int(rng() % 3); k > 0; k--) stream.push_back(uint8_t(rng()));
    const uint8_t flags = rng() & 1 ? 0x80 : 0x00;
    uint8_t data[64];
    // The length is 0 to 64 bytes with flag 0x80 and 0 to 8 without it.
    const uint32_t n = rng() % ((flags & 0x80) ? 65 : 9);
    for (uint32_t i = 0; i < n; i++) data[i] = uint8_t(rng());
    uint8_t f[TRANSFER_MAX_FRAME];
    uint32_t size = transfer_build_route(rng() % 5, flags, rng() & 0x7FF, data, n, 1, f);
    // Byte 2 is changed after the frame was built, which makes its CRC stale. It is computed again
    // over all but the last two bytes and stored low byte first: 0x1234 becomes 0x34, 0x12.
    f[2] = TRANSFER_KIND_MODULE;
    const uint16_t crc = crc16_x25(f, size - 2);
    f[size - 2] = uint8_t(crc);
    f[size - 1] = uint8_t(crc >> 8);
    stream.insert(stream.end(), f, f + size);
    frames++;
  }
  for (int run = 0; run < 3; run++) {
    // A new decoder for each of the three runs, so that neither buffered bytes nor counts carry
    // over.
    transfer_decoder_t dec(1);
    transfer_frame_t f;
    const double t0 = now_s();
    // Blocks end wherever they fall, often inside a frame, so the decoder has to keep the partial
    // frame until the next feed. The last block may be shorter.
    for (size_t at = 0; at < stream.size(); at += DATA_LINK_READ_SIZE) {
      dec.feed(stream.data() + at, std::min<size_t>(DATA_LINK_READ_SIZE, stream.size() - at));
      // Takes out everything the block completed before more is fed.
      while (dec.next(&f) != TRANSFER_NEED_MORE) {
      }
    }
    const double s = now_s() - t0;
    std::printf("decoder alone          %7.1f MB/s  %9.0f frames/s  (%llu of %llu frames, %llu junk bytes)\n",
                double(stream.size()) / s / 1e6, double(dec.stats().decoded) / s,
                (unsigned long long)dec.stats().decoded, (unsigned long long)frames,
                (unsigned long long)dec.stats().junk_bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t frames = 1000000;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--quick")) frames = 50000;
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::strtoull(argv[++i], nullptr, 10);
  }
  char tmpl[] = "/tmp/tw-data-link-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  // The CSV and settings names are relative, so this puts them in the temporary folder.
  std::filesystem::current_path(tmpl);
  log_set_console(false);
  // The loop object has to exist before its thread starts and before the dispatcher is installed,
  // as both reach it through g_gui.
  g_gui = new gui_loop_t;
  g_gui->thread = std::thread([] { g_gui->run(); });
  idle_set_dispatcher(gui_dispatch);
  family_record(FAMILY_QRN260F) = dev_open("QRN260F");

  flood_result_t classic, fd;
  if (flood("classic-8", 0x00, 8, 1, frames, &classic)) report("CAN 8 bytes, CRC", 19, classic);
  if (flood("fd-64", 0x80, 64, 1, frames / 5, &fd)) report("CAN FD 64 bytes, CRC", 75, fd);
  decoder_alone();

  {
    std::lock_guard<std::mutex> g(g_gui->m);
    // Set under the mutex, so the loop cannot miss it between testing its condition and going to
    // sleep.
    g_gui->quit = true;
    g_gui->cv.notify_one();
  }
  g_gui->thread.join();
  // Leaves the folder before it is deleted.
  std::filesystem::current_path("/");
  std::filesystem::remove_all(tmpl);
  return 0;
}
