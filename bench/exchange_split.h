// Whose time a worker run is: one run against the paced simulator, split
// from the simulator's own time stamps into
//   wire      the bytes of every request and reply at the line's speed,
//   simulator how much later than its modelled arrival each reply went out,
//   program   the rest: from the start to the first request, between each
//             reply's last byte and the next request, and from the last
//             reply to the end of the run (the pty's hand-over included).
// Used by the worker benchmarks; prints figures, decides nothing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/exchange_workers.h"
#include "device/report.h"
#include "module_sim.h"
#include "serial/serial_port.h"
#include "toolkit/tk_core.h"

namespace bench {

// ------------------------------------------------------------ the program's own code

// The platform's ports behind a wrapper that notes, per exchange, the moment
// the read that took a reply returned and the moment the next write began:
// between them runs only program code (checking the reply, the progress
// report, the drain and the write's set-up). Installed before the
// connect; the rest of a turnaround is the hand-over through the kernel.
class timing_backend_t final : public serial_backend_t {
 public:
  const char* name() const override { return inner_->name(); }
  serial_port_t* open(const char* path, int* os_error) override {
    serial_port_t* p = inner_->open(path, os_error);
    return p != nullptr ? new port_t(this, p) : nullptr;
  }
  void close(serial_port_t* port) override {
    auto* p = static_cast<port_t*>(port);
    inner_->close(p->inner);
    delete p;
  }
  com_resolve_t resolve(const std::string& text, bool strict, std::string* path) override {
    return inner_->resolve(text, strict, path);
  }
  // Seconds of program code from each read's end to the next write, since the last clear.
  std::vector<double> take_gaps() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<double> out;
    out.swap(gaps_);
    read_end_ = {};
    return out;
  }

 private:
  struct port_t final : serial_port_t {
    timing_backend_t* owner;
    serial_port_t* inner;
    port_t(timing_backend_t* o, serial_port_t* p) : owner(o), inner(p) {}
    int set_queue_sizes(uint32_t in, uint32_t out) override { return inner->set_queue_sizes(in, out); }
    int configure(const serial_line_t& line) override { return inner->configure(line); }
    int purge(bool in, bool out) override { return inner->purge(in, out); }
    int clear_errors(uint32_t* in, uint32_t* out) override { return inner->clear_errors(in, out); }
    serial_io_t read(uint8_t* b, uint32_t want, const serial_read_timeouts_t& t) override {
      serial_io_t io = inner->read(b, want, t);
      owner->note_read_end();
      return io;
    }
    serial_io_t read_available(uint8_t* b, uint32_t max) override { return inner->read_available(b, max); }
    serial_io_t write(const uint8_t* data, uint32_t n, uint64_t bound_us) override {
      owner->note_write_start();
      return inner->write(data, n, bound_us);
    }
    const char* path() const override { return inner->path(); }
    void hang_up() override { inner->hang_up(); }
    void release_device() override { inner->release_device(); }
  };

  void note_read_end() {
    std::lock_guard<std::mutex> g(m_);
    read_end_ = std::chrono::steady_clock::now();
  }
  void note_write_start() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> g(m_);
    if (read_end_ != std::chrono::steady_clock::time_point{})
      gaps_.push_back(std::chrono::duration<double>(now - read_end_).count());
    read_end_ = {};
  }

  serial_backend_t* inner_ = serial_backend_native();
  std::mutex m_;
  std::chrono::steady_clock::time_point read_end_{};
  std::vector<double> gaps_;
};

inline timing_backend_t& timing_backend() {
  static auto* b = new timing_backend_t;  // ports may outlive main's objects
  return *b;
}

// ------------------------------------------------------------ a worker bench's surroundings

// Runs that ended in their success text, and in a failure report.
inline int g_successes = 0;
inline int g_failures = 0;

namespace detail {
inline void on_progress(const progress_report_t& r) {
  const std::string text = r.text.value_or("");
  if (text == "写配置完成" || text == "读配置完成" || text == "连接成功") g_successes++;
}
inline void on_fail(const fail_report_t&) { g_failures++; }
inline void on_cleanup(const report_end_t&) {}
inline void on_buttons(widget_t*) {}
inline void quiet(int, const char*) {}
}  // namespace detail

// A working folder of its own (the connect makes "../log" beside it), no
// log output, the hand-pumped idle queue and report steps that only count.
inline bool bench_setup() {
  char root[] = "/tmp/tw-bench-XXXXXX";
  if (mkdtemp(root) == nullptr) return false;
  const std::string bin = std::string(root) + "/bin";
  if (mkdir(bin.c_str(), 0777) != 0 || chdir(bin.c_str()) != 0) return false;
  log_set_sink(detail::quiet);
  serial_backend_install(&timing_backend());
  idle_manual_install();
  report_set_steps({detail::on_progress, detail::on_fail, detail::on_cleanup, detail::on_buttons});
  return true;
}

using clock_t_ = std::chrono::steady_clock;

inline double seconds(clock_t_::duration d) { return std::chrono::duration<double>(d).count(); }

struct split_t {
  double total = 0;
  double wire = 0;
  double simulator = 0;
  double program = 0;
  double program_start = 0;  // of program: before the first request
  double program_end = 0;    // of program: after the last reply
  bool complete = false;  // every request of the run had its reply
  // Of program: from each reply's last byte to the next request's first,
  // one entry per exchange after the first.
  std::vector<double> turnarounds;
  // Of each turnaround: the program's own code, from the read that took the
  // reply to the next write (timing_backend_t).
  std::vector<double> code;
};

// `requests`: the run's requests in order (the simulator's record, cleared
// before the run); t0 and t1: the run's start and end.
inline split_t split_run(const std::vector<module_sim::Request>& requests, clock_t_::time_point t0,
                         clock_t_::time_point t1, double byte_s) {
  split_t s;
  s.total = seconds(t1 - t0);
  s.complete = !requests.empty();
  clock_t_::time_point last = t0;  // the end of what the program waited for
  for (const module_sim::Request& q : requests) {
    const double reply_wire = double(q.reply_size) * byte_s;
    if (last == t0) {
      s.program_start = seconds(q.first_read - t0);
    } else {
      s.turnarounds.push_back(seconds(q.first_read - last));
    }
    s.program += seconds(q.first_read - last);
    s.wire += double(q.bytes.size()) * byte_s + reply_wire;
    if (q.reply_size == 0) {
      s.complete = false;
      last = q.arrived;
      continue;
    }
    s.simulator += std::max(0.0, seconds(q.replied - q.arrived) - reply_wire);
    last = q.replied;
  }
  s.program_end = seconds(t1 - last);
  s.program += s.program_end;
  return s;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

inline double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

// The turnaround from one side's last byte to the other side's first, with
// no program in it: this thread sends `reply_bytes` bytes into a
// pseudo-terminal one wire time apart, as the paced simulator does, and a
// second thread waits for them and answers `request_bytes` bytes at once.
// What the split counts as the program's between two exchanges cannot be
// less than this hand-over (the kernel's work items and two wake-ups);
// seconds per exchange, empty if the pseudo-terminal failed.
inline std::vector<double> pty_floor(int exchanges, int reply_bytes, int request_bytes, double byte_s) {
  std::vector<double> out;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return out;
  int slave = -1;
  if (grantpt(master) == 0 && unlockpt(master) == 0) {
    const char* name = ptsname(master);
    if (name != nullptr) slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (slave < 0) {
    close(master);
    return out;
  }
  termios tio;
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  auto wait_in = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    timespec limit{2, 0};  // bounded: a lost byte ends the measurement
    return ppoll(&p, 1, &limit, nullptr) > 0;
  };
  std::thread program([&] {
    std::vector<uint8_t> buf(size_t(reply_bytes) + 64), request(size_t(request_bytes), 0x5a);
    for (int i = 0; i < exchanges; i++) {
      int got = 0;
      while (got < reply_bytes) {
        if (!wait_in(slave)) return;
        ssize_t n = read(slave, buf.data(), buf.size());
        if (n > 0) got += int(n);
      }
      if (write(slave, request.data(), request.size()) != ssize_t(request.size())) return;
    }
  });
  prctl(PR_SET_TIMERSLACK, 1UL);  // as the simulator's thread
  const auto byte_time = std::chrono::nanoseconds(long(byte_s * 1e9));
  std::vector<uint8_t> in(size_t(request_bytes) + 64);
  for (int i = 0; i < exchanges; i++) {
    auto due = clock_t_::now();
    clock_t_::time_point last;
    for (int b = 0; b < reply_bytes; b++) {
      due += byte_time;
      std::this_thread::sleep_until(due);
      const uint8_t byte = 0xa5;
      if (write(master, &byte, 1) != 1) break;
      last = clock_t_::now();
    }
    if (!wait_in(master)) break;
    const auto first = clock_t_::now();
    out.push_back(seconds(first - last));
    int got = 0;
    while (got < request_bytes && wait_in(master)) {
      ssize_t n = read(master, in.data(), in.size());
      if (n > 0) got += int(n);
    }
  }
  close(slave);  // wakes a program thread still waiting
  program.join();
  close(master);
  return out;
}

// One line: the floor above as a mean and median per exchange, and as a
// share of a run of `exchanges_per_run` exchanges over `wire_s` seconds.
inline void print_floor(const std::vector<double>& floor, int exchanges_per_run, double wire_s) {
  if (floor.empty()) {
    std::printf("  the bare pseudo-terminal hand-over could not be measured\n");
    return;
  }
  std::printf("  a bare pseudo-terminal hand-over, no program code: mean %.0f us, median %.0f us per exchange "
              "(%zu), %.2f%% of the wire time at the mean\n",
              mean(floor) * 1e6, median(floor) * 1e6, floor.size(), mean(floor) * exchanges_per_run / wire_s * 100);
}

// One line: the run over its wire time (median and worst), then each share
// as a fraction of the wire time (median and worst).
inline void print_splits(const char* name, const std::vector<split_t>& runs) {
  std::vector<double> ratio, sim, prog, wire, start, end, turns, code;
  int incomplete = 0;
  for (const split_t& s : runs) {
    if (!s.complete) incomplete++;
    wire.push_back(s.wire);
    ratio.push_back(s.total / s.wire);
    sim.push_back(s.simulator / s.wire);
    prog.push_back(s.program / s.wire);
    start.push_back(s.program_start);
    end.push_back(s.program_end);
    turns.insert(turns.end(), s.turnarounds.begin(), s.turnarounds.end());
    code.insert(code.end(), s.code.begin(), s.code.end());
  }
  auto worst = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
  std::printf("  %swire %.1f ms; run/wire median %.4f worst %.4f; simulator %.2f%% (worst %.2f%%), "
              "program %.2f%% (worst %.2f%%) of the wire time; %zu runs%s\n",
              name, median(wire) * 1e3, median(ratio), worst(ratio), median(sim) * 100, worst(sim) * 100,
              median(prog) * 100, worst(prog) * 100, runs.size(), incomplete ? ", some without a reply" : "");
  std::printf("  %sprogram before the first request %.3f ms, after the last reply %.3f ms (medians)\n", name,
              median(start) * 1e3, median(end) * 1e3);
  if (!turns.empty())
    std::printf("  %sprogram from a reply's last byte to the next request's first: mean %.0f us, median %.0f us "
                "(%zu exchanges)\n",
                name, mean(turns) * 1e6, median(turns) * 1e6, turns.size());
  if (!code.empty())
    std::printf("  %sof which the program's own code, from the read that took the reply to the next write: "
                "mean %.1f us, median %.1f us; the rest is the hand-over through the kernel\n",
                name, mean(code) * 1e6, median(code) * 1e6);
}

// One worker run: from starting its thread to joining it and running the
// steps it queued (`whole`), and inside the thread itself (`inside`), which
// leaves out the start and the join.
struct run_split_t {
  split_t whole;
  split_t inside;
};

namespace detail {
inline worker_entry_t g_entry = nullptr;
inline clock_t_::time_point g_entered, g_left;
inline void* timed_entry(void* arg) {
  g_entered = clock_t_::now();
  void* r = g_entry(arg);
  g_left = clock_t_::now();
  return r;
}
}  // namespace detail

inline run_split_t timed_run(module_sim::Simulator& sim, worker_entry_t entry, const char* thread_name,
                             double byte_s) {
  sim.clear_requests();
  (void)timing_backend().take_gaps();
  detail::g_entry = entry;
  const auto t0 = clock_t_::now();
  tk_thread_t* t =
      worker_thread_start(detail::timed_entry, thread_name, worker_args_t{nullptr, current_model_get(), sim.slave_path(), com_timing_base()});
  if (t == nullptr) return {};
  tk_thread_join(t);
  tk_thread_destroy(t);
  idle_manual_pump();
  const auto t1 = clock_t_::now();
  const std::vector<module_sim::Request> requests = sim.requests();
  run_split_t r{split_run(requests, t0, t1, byte_s), split_run(requests, detail::g_entered, detail::g_left, byte_s)};
  r.whole.code = r.inside.code = timing_backend().take_gaps();
  return r;
}

// The runs of one operation, whole and inside the thread.
inline void print_runs(const char* name, const std::vector<run_split_t>& runs) {
  std::vector<split_t> whole, inside;
  for (const run_split_t& r : runs) {
    whole.push_back(r.whole);
    inside.push_back(r.inside);
  }
  std::printf("%s, from starting the worker thread to joining it:\n", name);
  print_splits("", whole);
  std::printf("%s, inside the worker thread:\n", name);
  print_splits("", inside);
}

}  // namespace bench
