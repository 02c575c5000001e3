/*
 * Plays a serial module behind a pseudo-terminal, so that a program can open the slave side and
 * talk to it as to a real port. One worker thread moves the data: bytes read from the master wait
 * in rxq until their modelled arrival, are cut into requests in process(), answered by handle()
 * and leave through txq in flush_tx(). Fault settings can delay, shorten, spoil or suppress
 * replies or hang up the line. The public methods share this state with the worker under one
 * mutex, wake it through a pipe and wait for progress on a condition variable. start() must come
 * before traffic can flow; stop() joins the worker.
 */
#include "module_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "sim_proto.h"
#include "sim_transfer.h"

namespace module_sim {

// Several names share a family: "QRN290F" yields Family::QRN260F. An unknown name returns false
// and leaves *out as it was; out may be null when only the check is wanted.
bool family_of(const std::string& model, Family* out) {
  Family f;
  if (model == "QRN260F" || model == "QRN290F" || model == "QRN291F") {
    f = Family::QRN260F;
  } else if (model == "QRN120E") {
    f = Family::QRN120E;
  } else if (model == "QRN151E" || model == "QRN150E") {
    f = Family::QRN151E;
  } else {
    return false;
  }
  if (out) *out = f;
  return true;
}

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Nanos = std::chrono::nanoseconds;

// The module's factory state: the program's creation defaults, a version of
// V1.2.0 23年12月 and a plausible product information.
ModuleState factory_state() {
  // Zeroed first, so the block and info bytes not set below read as 0.
  ModuleState s{};
  const uint32_t regs[kRegCount] = {
      1, 3, 10, 10, 0x0909, 0x001A060A, 0x001A060A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40004, 0x10001, 0x200020, 0x80008, 0x10001, 0x60006, 0x20002};
  memcpy(s.regs, regs, sizeof regs);
  // The top bytes 0x0C and 0x17 are 12 and 23, the month and year given above.
  s.version = 0x0C170201;
  uint8_t* b = s.block;
  b[0] = 1;   // 115200
  b[1] = 8;
  b[2] = 1;
  b[4] = 8;   // 125k
  b[9] = 8;   // extended frames
  memset(b + 10, 0xFF, 4);
  b[42] = 2;
  b[44] = 2;
  b[47] = 8;
  b[52] = 4;
  b[54] = 0x40;
  b[55] = 0x1A;
  b[56] = 15;
  b[57] = 5;
  b[58] = 1;
  b[59] = 1;
  const uint8_t info[kInfoSize] = {0x01, 0x05, 0x18, 0x03, 0x0A};
  memcpy(s.info, info, sizeof info);
  return s;
}

// kEvery hits each request, a positive value only the request with that number: 3 hits the third
// and no other. 0 means no hit.
bool fault_hits(int on, int number) { return on == Faults::kEvery || (on > 0 && on == number); }

// The worker reads and writes the master while it holds the mutex, so a blocking descriptor could
// stall the public methods too. The status flags already set are kept by reading them first.
void set_cloexec_nonblock(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The argument wins, then a non-empty environment variable, then the fixed folder. A variable set
// to nothing counts as not set.
std::string sim_dir(const std::string& dir) {
  if (!dir.empty()) return dir;
  const char* env = getenv("TARNWICK_SIM_DIR");
  return (env && *env) ? env : "/tmp/tarnwick-sim";
}

// Creates each prefix that ends before a slash, then the whole path: "/a/b" makes "/a" and "/a/b".
// Starting at 1 keeps a leading slash from giving an empty name. EEXIST is accepted, so existing
// folders are no failure.
bool make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// One unit of output. off counts the bytes already written, so a partial write resumes there;
// ready is the earliest moment its first byte may start on the modelled wire.
struct TxChunk {
  std::vector<uint8_t> bytes;
  size_t off = 0;
  TimePoint ready;
  uint32_t own = 0;  // own frames in it, counted as sent once it is all written
  uint64_t reply_to = 0;  // the serial of the request it answers; 0: none
};

// arrival is when the byte is through the modelled wire, read_at when it was really taken from the
// pty; without pacing a byte read on an idle wire has both equal.
struct RxByte {
  uint8_t byte;
  TimePoint arrival;
  TimePoint read_at;
};

// A reply held back by reply_delay_ms. It enters txq, and counts in tx_queued, only once its
// moment has come.
struct Delayed {
  TimePoint when;
  std::vector<uint8_t> bytes;
  uint64_t reply_to = 0;
};

}  // namespace

// The state behind the public class. Its methods expect mu to be held by the caller; the worker
// gives it up only while it polls, sleeps or runs the reply hook.
struct Simulator::Impl {
  std::string model;
  Family family;

  mutable std::mutex mu;
  // Notified when bytes are read or written, when a request is recorded and when the pty closes;
  // these are the events the public waits look for.
  mutable std::condition_variable cv;

  Faults faults;
  ReplyHook hook;
  ModuleState state = factory_state();
  bool transfer = false;
  bool loopback = true;
  bool transfer_crc = true;  // both ways, like the program's CRC mode
  bool flood = false;
  int beat_ms = 0;
  uint32_t own_count = 0;
  uint8_t own_flags = 0x00;   // shape of our own frames
  size_t own_length = 8;
  bool noise = false;         // own frames of random shape behind random junk
  size_t noise_junk = 0;
  std::mt19937 noise_rng;
  uint64_t flood_left = 0;    // frames the flood still sends; 0 = no limit
  uint64_t own_sent = 0;      // own frames written whole to the pty
  TimePoint next_beat;

  // 0 keeps everything.
  size_t record_limit = 0;
  std::vector<uint8_t> rx_log, tx_log;
  // Counted apart from the logs, because trimming shortens a log while a waiter still needs the
  // full count.
  size_t rx_total = 0, tx_total = 0;    // since clear_received()
  long rx_line = 0, tx_line = 0;        // since the pty was opened, for the hang-up faults
  std::vector<Request> requests;
  size_t request_total = 0;
  // Ties a reply to its request. The request number cannot do that, since it goes back to 1 while
  // replies may still be queued.
  uint64_t request_serial = 0;  // never restarts
  // The number the per-request faults compare with. It restarts at start(), reopen() and
  // clear_requests().
  int next_number = 1;

  // The pty. `keep` is our own slave descriptor: it keeps the master from
  // reporting a hang-up while the program has the port closed, and lets us
  // lift the program's exclusive-open flag once it closed the port, so that
  // it can open it again (the flag outlives the program's descriptor).
  int master = -1, keep = -1, watch = -1;
  // Opens of the slave by others, counted from inotify events. Our own `keep` is opened before the
  // watch is set and so is not in it.
  int slave_opens = 0;
  std::string slave, link;
  // hung is true from close_pty() until the next open_pty(). hang_request asks the worker to do
  // the closing, as it may be polling the descriptors.
  bool hung = false, hang_request = false;

  std::deque<RxByte> rxq;
  std::vector<uint8_t> parse;
  std::deque<RxByte> parse_times;  // beside parse: each byte's read and arrival times
  TimePoint last_arrival;
  TimePoint rx_wire_free, tx_wire_free;
  std::vector<Delayed> delayed;
  std::deque<TxChunk> txq;
  // Unsent bytes over the whole of txq; the flood and the babble use it to decide whether to add
  // more.
  size_t tx_queued = 0;
  // Set when the pty would not take more. The worker then waits for POLLOUT instead of for a due
  // time, which would make it spin.
  bool want_out = false;
  bool drain_then_hang = false;
  TimePoint drain_since;

  std::thread thread;
  bool run = false, quit = false;
  int wake_rd = -1, wake_wr = -1;
  std::string err;

  // Wire time of one byte, 0 when pacing is off. With 10 bits per byte at 9600 baud it is 10 *
  // 1000000000 / 9600 = 1041666 ns, rounded down.
  Nanos byte_time() const {
    if (faults.pace_baud == 0) return Nanos(0);
    return Nanos(static_cast<long long>(faults.bits_per_byte) * 1000000000LL / faults.pace_baud);
  }

  // The result can be ignored: the pipe is non-blocking, and if it is full, a wake-up is already
  // waiting in it.
  void wake() const {
    if (wake_wr >= 0) {
      char c = 1;
      ssize_t r = write(wake_wr, &c, 1);
      (void)r;
    }
  }

  // Drops the older half at once rather than a byte at a time, so the cost of shifting stays low.
  // With a limit of 1000, a log that reaches 1001 bytes loses 500 and keeps the newest 501.
  void trim(std::vector<uint8_t>& log) {
    if (record_limit && log.size() > record_limit) log.erase(log.begin(), log.begin() + log.size() / 2);
  }

  // ---------------------------------------------------------------- pty
  bool open_pty() {
    // The members are assigned only at the end, after the steps that can fail; until then a
    // failure closes the local descriptors and leaves the object unchanged.
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) {
      err = std::string("posix_openpt: ") + strerror(errno);
      return false;
    }
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
      err = std::string("pty set-up: ") + strerror(errno);
      close(m);
      return false;
    }
    int k = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (k < 0) {
      err = std::string("open ") + name + ": " + strerror(errno);
      close(m);
      return false;
    }
    // Raw mode keeps the line discipline from echoing, translating or line-buffering the binary
    // traffic before the program sets its own modes. CLOCAL makes opens ignore modem lines.
    termios t{};
    if (tcgetattr(k, &t) == 0) {
      cfmakeraw(&t);
      cfsetispeed(&t, B9600);
      cfsetospeed(&t, B9600);
      t.c_cflag |= CSTOPB | CLOCAL | CREAD;
      tcsetattr(k, TCSANOW, &t);
    }
    set_cloexec_nonblock(m);
    // Added after our own open of the slave, so that this open is not counted. Without a watch the
    // simulator still works, but then no left-over exclusive flag is lifted.
    int w = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w >= 0 && inotify_add_watch(w, name, IN_OPEN | IN_CLOSE) < 0) {
      close(w);
      w = -1;
    }
    master = m;
    keep = k;
    watch = w;
    slave_opens = 0;
    slave = name;
    hung = false;
    // The hang-up faults count from here, so a reopened port gets its full allowance again.
    rx_line = tx_line = 0;
    return true;
  }

  // Ends the connection and drops bytes not yet parsed or sent, but keeps the logs, the recorded
  // requests and the module state. Calling it twice does no harm, since closed descriptors are set
  // to -1. The notification releases hang_up(), which waits for hung.
  void close_pty() {
    for (int* fd : {&master, &keep, &watch}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    hung = true;
    drain_then_hang = false;
    rxq.clear();
    parse.clear();
    parse_times.clear();
    delayed.clear();
    txq.clear();
    tx_queued = 0;
    want_out = false;
    cv.notify_all();
  }

  // The link is made under a temporary name and renamed over the old one, so that a program
  // opening the path finds either the old link or the new one, never none. symlink() refuses an
  // existing name, hence the unlink() of a leftover first.
  bool publish(const std::string& path) {
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(slave.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
      err = "publish " + path + ": " + strerror(errno);
      unlink(tmp.c_str());
      return false;
    }
    return true;
  }

  // Only our own link: another simulator may have taken the name since.
  void unpublish() {
    if (link.empty()) return;
    char target[256];
    // readlink() adds no terminator; one byte is kept free for it.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n >= 0) {
      target[n] = 0;
      if (slave == target) unlink(link.c_str());
    }
  }

  // ---------------------------------------------------------------- engine
  void queue_tx(std::vector<uint8_t> bytes, TimePoint ready, uint32_t own = 0, uint64_t reply_to = 0) {
    // An empty chunk must not get in: flush_tx() stops when the front has nothing to write, so it
    // would block what is queued behind it.
    if (bytes.empty() || hung) return;
    tx_queued += bytes.size();
    txq.push_back({std::move(bytes), 0, ready, own, reply_to});
  }

  // The reply to request `serial` is in the pty (the request may have been
  // dropped from the record meanwhile).
  void note_replied(uint64_t serial, size_t size, TimePoint when) {
    // Newest first, as the record grows at its end and old entries are the ones that get dropped.
    // Without a match nothing is changed.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->serial != serial) continue;
      it->replied = when;
      it->reply_size = size;
      return;
    }
  }

  // The next own frame appended to `out`: route 1, the set flags and length,
  // identifier and data counting up.
  void own_frame_bytes(std::vector<uint8_t>& out) {
    // Without noise the data repeats the counter's four bytes, lowest first: frame 0x0102 of
    // length 8 carries 02 01 00 00 02 01 00 00. The identifier is the same counter cut to 29 bits
    // with flag 0x08 and to 11 bits without it, so frame 0x800 starts again at 0 there. Lengths
    // stay within 64 with flag 0x80 and within 8 without, which data[] relies on; set_own_frame()
    // enforces it for the set length.
    uint32_t c = own_count++;
    uint8_t data[64];
    uint8_t flags = own_flags;
    size_t length = own_length;
    uint8_t route = 1;
    if (noise) {
      for (size_t k = noise_rng() % (noise_junk + 1); k > 0; k--) out.push_back(static_cast<uint8_t>(noise_rng()));
      flags = static_cast<uint8_t>((noise_rng() & 1 ? 0x80 : 0) | (noise_rng() & 1 ? 0x08 : 0));
      length = noise_rng() % ((flags & 0x80) ? 65 : 9);
      route = static_cast<uint8_t>(1 + noise_rng() % 5);
    }
    for (size_t i = 0; i < length; i++)
      data[i] = noise ? static_cast<uint8_t>(noise_rng()) : static_cast<uint8_t>(c >> (8 * (i % 4)));
    std::vector<uint8_t> f =
        transfer_build(route, flags, c & ((flags & 0x08) ? 0x1FFFFFFF : 0x7FF), data, length, transfer_crc);
    out.insert(out.end(), f.begin(), f.end());
  }

  void own_frame(TimePoint now) {
    std::vector<uint8_t> f;
    own_frame_bytes(f);
    queue_tx(std::move(f), now, 1);
  }

  // A batch of flood frames in one chunk (one write to the pty for all).
  void flood_batch(TimePoint now) {
    // With flood_left at 40, the first batch takes 32 and the second 8. The flood must be switched
    // off when the count reaches 0, because 0 means no limit and the next batch would start an
    // endless one.
    std::vector<uint8_t> batch;
    uint32_t n = 0;
    for (; n < 32 && (flood_left == 0 || n < flood_left); n++) own_frame_bytes(batch);
    if (flood_left) {
      flood_left -= n;
      if (flood_left == 0) flood = false;
    }
    queue_tx(std::move(batch), now, n);
  }

  // The babble keeps only this much queued ahead, so that a reply waits
  // behind a few dozen of its bytes, not behind thousands.
  static constexpr size_t kBabbleAhead = 64;
  // An empty pattern must give false here: the loop in babble_batch() could never fill up from it.
  bool babbling() const { return !transfer && !hung && !faults.babble.empty(); }

  // Adds whole copies of the pattern until the target is reached, so it may go a little over: a
  // pattern of 10 bytes on an empty queue gives 70.
  void babble_batch(TimePoint now) {
    std::vector<uint8_t> batch;
    while (tx_queued + batch.size() < kBabbleAhead)
      batch.insert(batch.end(), faults.babble.begin(), faults.babble.end());
    queue_tx(std::move(batch), now);
  }

  // Takes one complete request: changes the module state, records the request, then builds and
  // queues what goes back. now is the request's modelled arrival, from which the reply's delay and
  // wire time count. lk is the held lock on mu, released around the hook.
  void handle(Request q, TimePoint now, std::unique_lock<std::mutex>& lk) {
    bool mode = q.kind == RequestKind::ModeConfig || q.kind == RequestKind::ModeTransfer;
    // Mode switches get no number, so they do not shift the requests that the numbered faults aim
    // at, and no reply either. The first beat comes one full interval after the switch.
    if (mode) {
      transfer = q.kind == RequestKind::ModeTransfer;
      if (transfer) next_beat = now + std::chrono::milliseconds(beat_ms);
    } else {
      q.number = next_number++;
    }
    std::vector<uint8_t> reply;
    if (q.kind == RequestKind::TransferFrame) {
      if (loopback) reply = transfer_loopback(q.bytes.data(), q.bytes.size(), q.crc);
    } else if (!mode) {
      // A request the module refuses leaves its image as it was.
      if (fault_hits(faults.bad_status_on, q.number)) {
        // config_reply() works on a copy here, so whatever the request would have changed is
        // thrown away with it.
        ModuleState untouched = state;
        reply = config_reply(q, untouched);
      } else {
        reply = config_reply(q, state);
      }
    }
    // Recorded before the faults apply, so a request that is left unanswered still shows up for
    // the waiters. The time and size of the reply are filled in later by note_replied().
    q.serial = ++request_serial;
    requests.push_back(q);
    request_total++;
    if (record_limit && requests.size() > record_limit) requests.erase(requests.begin(), requests.begin() + requests.size() / 2);
    cv.notify_all();
    if (mode) return;

    const Faults& f = faults;
    // With answer_first at 2, requests 1 and 2 are answered and 3 onwards are not; a negative
    // value sets no such limit.
    if (f.silent || (f.answer_first >= 0 && q.number > f.answer_first)) return;
    if (fault_hits(f.bad_status_on, q.number)) set_reply_status(q.kind, reply, f.bad_status);
    if (fault_hits(f.bad_check_on, q.number)) spoil_reply_check(q.kind, q.crc, reply);
    if (hook) {
      // The hook runs unlocked because it may call the public methods, which lock mu themselves
      // and would otherwise deadlock. It runs from a copy, as set_reply_hook() may replace the
      // original meanwhile.
      ReplyHook h = hook;
      lk.unlock();
      h(q, reply);
      lk.lock();
      if (hung) return;
    }
    // No reply means no junk either.
    if (reply.empty()) return;
    // Cuts the reply alone; the junk is put around it afterwards. With short_reply at 3 and two
    // junk bytes in front, five bytes go out, plus any junk behind.
    if (faults.short_reply >= 0 && static_cast<size_t>(faults.short_reply) < reply.size()) reply.resize(faults.short_reply);
    std::vector<uint8_t> out = faults.junk_before;
    out.insert(out.end(), reply.begin(), reply.end());
    out.insert(out.end(), faults.junk_after.begin(), faults.junk_after.end());
    if (faults.reply_delay_ms > 0) {
      delayed.push_back({now + std::chrono::milliseconds(faults.reply_delay_ms), std::move(out), q.serial});
    } else {
      queue_tx(std::move(out), now, 0, q.serial);
    }
  }

  // Takes what the program wrote and gives each byte its modelled arrival; parsing waits for
  // process().
  void read_master(TimePoint now) {
    uint8_t buf[4096];
    size_t want = sizeof buf;
    if (faults.hang_up_after_rx >= 0) {
      // Reading no more than the fault still allows makes the hang-up fall on the exact byte: with
      // a limit of 10 and 7 read so far, 3 are asked for.
      long left = faults.hang_up_after_rx - rx_line;
      if (left <= 0) {
        close_pty();
        return;
      }
      want = std::min<size_t>(want, left);
    }
    ssize_t n = read(master, buf, want);
    if (n <= 0) return;
    rx_log.insert(rx_log.end(), buf, buf + n);
    trim(rx_log);
    rx_total += n;
    rx_line += n;
    // Paced: byte i of this chunk reaches us one wire time after the one before.
    Nanos bt = byte_time();
    // A byte cannot start before the previous one is through. At 1 ms per byte, three bytes read
    // on an idle wire arrive 1, 2 and 3 ms from now; unpaced, they arrive at once.
    TimePoint t = std::max(rx_wire_free, now);
    for (ssize_t i = 0; i < n; i++) {
      t += bt;
      rxq.push_back({buf[i], t, now});
    }
    rx_wire_free = t;
    cv.notify_all();
    // Closing clears rxq, so the last bytes before this hang-up are in the receive log but are not
    // parsed into a request any more.
    if (faults.hang_up_after_rx >= 0 && rx_line >= faults.hang_up_after_rx) close_pty();
  }

  // Follows how many descriptors others hold on the slave. With two opens, the first close leaves
  // the count at 1 and the exclusive flag alone; the second brings it to 0 and lifts the flag.
  void read_watch() {
    alignas(inotify_event) char buf[1024];
    ssize_t n;
    while ((n = read(watch, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->mask & IN_OPEN) slave_opens++;
        if ((e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && --slave_opens <= 0) {
          // Nobody has the port: lift a left-over exclusive flag. A program
          // that already opened it again merely loses its exclusivity.
          slave_opens = 0;
          if (keep >= 0) ioctl(keep, TIOCNXCL);
        }
        // Events vary in size: a name of len bytes may follow the fixed part.
        p += sizeof(inotify_event) + e->len;
      }
    }
  }

  // One pass of the module's work up to now: arrived bytes, requests, delayed replies, then the
  // frames and babble sent unasked.
  void process(TimePoint now, std::unique_lock<std::mutex>& lk) {
    while (!rxq.empty() && rxq.front().arrival <= now) {
      parse.push_back(rxq.front().byte);
      parse_times.push_back(rxq.front());
      last_arrival = rxq.front().arrival;
      rxq.pop_front();
    }
    // The mode is read afresh for each scan, so bytes behind a mode switch in the same buffer are
    // already parsed in the new mode. handle() may release the lock, hence the repeated test of
    // hung.
    while (!parse.empty() && !hung) {
      ScanResult r = scan_request(family, transfer, transfer_crc, parse.data(), parse.size());
      if (r.scan == Scan::Frame) {
        r.request.first_read = parse_times.front().read_at;
        r.request.arrived = parse_times[r.size - 1].arrival;
        r.request.handled = now;
        // parse and parse_times must lose the same number of bytes, or the later requests would
        // get the times of other bytes.
        parse.erase(parse.begin(), parse.begin() + r.size);
        parse_times.erase(parse_times.begin(), parse_times.begin() + r.size);
        // The reply is due from the request's (modelled) arrival, not from
        // when this thread got round to it.
        handle(std::move(r.request), std::min(now, last_arrival), lk);
      } else if (r.scan == Scan::Skip ||
                 now - last_arrival >= std::chrono::milliseconds(faults.stale_ms)) {
        // Only one byte goes, then the rest is scanned again, so a real request behind junk or
        // behind a cut-off one is still found. An incomplete request is given up once stale_ms
        // have passed since the last arrival.
        parse.erase(parse.begin());
        parse_times.pop_front();
      } else {
        break;
      }
    }
    for (size_t i = 0; i < delayed.size();) {
      if (delayed[i].when <= now) {
        // Ready from its due time, not from now, so a late wake-up does not add to the paced
        // delay.
        queue_tx(std::move(delayed[i].bytes), delayed[i].when, 0, delayed[i].reply_to);
        delayed.erase(delayed.begin() + i);
      } else {
        i++;
      }
    }
    if (transfer && !hung) {
      if (beat_ms > 0 && now >= next_beat) {
        own_frame(now);
        // After a stall the missed beats are not made up one by one. With 10 ms beats, one due at
        // 100 ms but sent at 135 ms sets the next to 135, not 110.
        next_beat = std::max(next_beat + std::chrono::milliseconds(beat_ms), now);
      }
      // The limit keeps the queue from growing without end while the program does not read.
      if (flood && tx_queued < 4096) flood_batch(now);
    }
    if (babbling() && tx_queued < kBabbleAhead) babble_batch(now);
  }

  // Bytes written to the master reach the slave's input through a kernel
  // work item, so right after a write FIONREAD can still say 0 for bytes the
  // program has not seen. A poll of the slave runs that work first.
  static bool input_waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return true;
    int queued = 0;
    // A failing query counts as waiting input, so the hang-up then comes from the time limit.
    return ioctl(fd, FIONREAD, &queued) != 0 || queued > 0;
  }

  // A hang-up flushes the far end's input, so the bytes sent before it
  // would never be seen: let the program take them first. The bound is for
  // a program that never reads; a loaded machine can keep one that does
  // from running for a few hundred milliseconds.
  void begin_drain_hang(TimePoint now) {
    drain_then_hang = true;
    drain_since = now;
  }

  void check_drain_hang(TimePoint now) {
    if (!drain_then_hang) return;
    bool taken = keep < 0 || !input_waiting(keep);
    // An empty input must still be at least 5 ms old, counted from the start of the drain; after 2
    // s the pty is closed whatever is left.
    if ((taken && now - drain_since >= std::chrono::milliseconds(5)) ||
        now - drain_since >= std::chrono::milliseconds(2000)) {
      drain_then_hang = false;
      close_pty();
    }
  }

  // Writes as much of txq as the wire time, the hang-up fault and the pty allow. A chunk leaves
  // the queue only when written whole; until then off marks where to go on.
  void flush_tx(TimePoint now) {
    want_out = false;
    Nanos bt = byte_time();
    while (!txq.empty() && !hung && !drain_then_hang) {
      if (faults.hang_up_after_tx >= 0 && tx_line >= faults.hang_up_after_tx) {
        begin_drain_hang(now);
        return;
      }
      TxChunk& c = txq.front();
      size_t k = c.bytes.size() - c.off;
      if (bt.count() > 0) {
        // Only the bytes whose wire time is over.
        TimePoint wf = tx_wire_free;
        // Counts how many bytes have finished on the wire by now. At 1 ms per byte, a chunk ready
        // at 0 on a free wire has 3 bytes due at 3.5 ms.
        size_t due = 0;
        while (due < k && std::max(wf, c.ready) + bt <= now) {
          wf = std::max(wf, c.ready) + bt;
          due++;
        }
        k = due;
      }
      if (k == 0) return;
      // Stops the write exactly at the byte after which the line is to hang up.
      if (faults.hang_up_after_tx >= 0) k = std::min<size_t>(k, std::max(0L, faults.hang_up_after_tx - tx_line));
      ssize_t w = write(master, c.bytes.data() + c.off, k);
      if (w < 0) {
        // Only a full pty is worth waiting for with POLLOUT; after another error the chunk just
        // stays queued.
        want_out = errno == EAGAIN || errno == EWOULDBLOCK;
        return;
      }
      // In one step: the byte-by-byte loop this replaces was seen, in
      // optimised builds only, to leave the wire free one byte after the
      // first of a multi-byte write, so the rest of a reply went out early.
      if (bt.count() > 0) tx_wire_free = std::max(tx_wire_free, c.ready) + bt * w;
      tx_log.insert(tx_log.end(), c.bytes.begin() + c.off, c.bytes.begin() + c.off + w);
      trim(tx_log);
      tx_total += w;
      tx_line += w;
      tx_queued -= w;
      c.off += w;
      cv.notify_all();
      if (faults.hang_up_after_tx >= 0 && tx_line >= faults.hang_up_after_tx) {
        begin_drain_hang(now);
        return;
      }
      if (c.off == c.bytes.size()) {
        // Counted here and not when queued, so frames dropped by a hang-up, or sent only in part,
        // are left out. A flood batch adds its frames all at once.
        own_sent += c.own;
        if (c.reply_to != 0) note_replied(c.reply_to, c.bytes.size(), Clock::now());
        txq.pop_front();
      } else {
        want_out = true;  // the pty took only part of it
        return;
      }
    }
  }

  // Earliest moment something is due; nullopt-like: max() when nothing is.
  TimePoint next_due(TimePoint now) const {
    TimePoint t = TimePoint::max();
    if (!rxq.empty()) t = std::min(t, rxq.front().arrival);
    // An unfinished request needs a wake-up of its own, since no further byte may come to trigger
    // the stale check.
    if (!parse.empty()) t = std::min(t, last_arrival + std::chrono::milliseconds(faults.stale_ms));
    for (const Delayed& d : delayed) t = std::min(t, d.when);
    Nanos bt = byte_time();
    // Paced, the next moment is the end of the front byte's wire time; unpaced it is now. While
    // the pty is full, POLLOUT does the waking.
    if (!txq.empty() && !want_out) {
      if (bt.count() > 0)
        t = std::min(t, std::max(tx_wire_free, txq.front().ready) + bt);
      else
        t = std::min(t, now);
    }
    if (transfer && beat_ms > 0) t = std::min(t, next_beat);
    if (transfer && flood && !want_out) t = std::min(t, now);
    if (babbling() && tx_queued < kBabbleAhead) t = std::min(t, now);
    // No event tells that the program has read its input, so a drain is checked every 2 ms.
    if (drain_then_hang) t = std::min(t, now + std::chrono::milliseconds(2));
    return t;
  }

  // The worker's cycle: carry out a requested hang-up, do what is due, then sleep until the next
  // due time, new input or a wake-up.
  void loop() {
    prctl(PR_SET_TIMERSLACK, 1UL);  // paced bytes want their wake-ups on time
    std::unique_lock<std::mutex> lk(mu);
    while (!quit) {
      if (hang_request) {
        close_pty();
        hang_request = false;
      }
      TimePoint now = Clock::now();
      process(now, lk);
      if (!hung) flush_tx(now);
      check_drain_hang(now);
      // Taken with a fresh clock, as the work above, a reply hook above all, may have used up
      // time.
      TimePoint due = next_due(Clock::now());
      pollfd fds[3];
      int nfds = 0;
      fds[nfds++] = {wake_rd, POLLIN, 0};
      // While hung, only the wake pipe is polled; reopen() uses it to bring the worker back to the
      // new pty.
      int m = hung ? -1 : master, w = hung ? -1 : watch;
      if (m >= 0) fds[nfds++] = {m, static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0};
      if (w >= 0) fds[nfds++] = {w, POLLIN, 0};
      timespec ts{}, *tsp = nullptr;
      if (due != TimePoint::max()) {
        // Cut off at 0, because ppoll() rejects a negative time. With nothing due, tsp stays null
        // and the wait has no end.
        auto left = std::max(Nanos(0), std::chrono::duration_cast<Nanos>(due - Clock::now()));
        ts.tv_sec = left.count() / 1000000000LL;
        ts.tv_nsec = left.count() % 1000000000LL;
        tsp = &ts;
      }
      lk.unlock();
      int r = ppoll(fds, nfds, tsp, nullptr);
      lk.lock();
      if (r <= 0) continue;
      if (fds[0].revents & POLLIN) {
        char buf[64];
        // Emptied completely, or the next ppoll() would return at once for an old wake-up.
        while (read(wake_rd, buf, sizeof buf) > 0) {
        }
      }
      now = Clock::now();
      for (int i = 1; i < nfds; i++) {
        if (hung) break;
        // Compared with the present members, because the lock was open during the poll and the pty
        // may have been replaced since.
        if (fds[i].fd == master && master >= 0) {
          if (fds[i].revents & POLLIN) {
            read_master(now);
          } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Not expected while we hold a slave descriptor; never spin on it.
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lk.lock();
          }
        } else if (fds[i].fd == watch && watch >= 0 && (fds[i].revents & POLLIN)) {
          read_watch();
        }
      }
    }
  }
};

// -------------------------------------------------------------------- API

Simulator::Simulator(const std::string& model) : impl_(new Impl) {
  // The one place that sets the family; an unknown model name throws std::invalid_argument.
  if (!family_of(model, &impl_->family)) throw std::invalid_argument("unknown model: " + model);
  impl_->model = model;
}

Simulator::~Simulator() { stop(); }

// Starting a running simulator changes nothing and returns true. A failing step undoes those
// before it and leaves the reason for error(). Registers, block and logs are not reset, so they
// carry over from an earlier run.
bool Simulator::start(const std::string& link_name, const std::string& link_dir) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lk(d.mu);
  if (d.run) return true;
  d.err.clear();
  if (!d.open_pty()) return false;
  if (!link_name.empty()) {
    std::string dir = sim_dir(link_dir);
    if (!make_dirs(dir)) {
      d.err = "cannot create " + dir + ": " + strerror(errno);
      d.close_pty();
      return false;
    }
    if (!d.publish(dir + "/" + link_name)) {
      d.close_pty();
      return false;
    }
    // Stored only after publishing worked, so that unpublish() has no foreign name to look at.
    d.link = dir + "/" + link_name;
  }
  int p[2];
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
    d.err = std::string("pipe: ") + strerror(errno);
    d.unpublish();
    d.link.clear();
    d.close_pty();
    return false;
  }
  d.wake_rd = p[0];
  d.wake_wr = p[1];
  d.next_number = 1;
  d.quit = false;
  d.run = true;
  // The new thread first waits for mu, so it sees the finished set-up.
  d.thread = std::thread([&d] { d.loop(); });
  return true;
}

// Must not be called from the reply hook: that runs on the worker, which would then have to join
// itself.
void Simulator::stop() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lk(d.mu);
    if (!d.run) return;
    d.quit = true;
    d.wake();
  }
  // Joined without the lock, since the worker needs mu to leave its poll and see quit.
  d.thread.join();
  std::lock_guard<std::mutex> lk(d.mu);
  d.unpublish();
  d.link.clear();
  d.close_pty();
  close(d.wake_rd);
  close(d.wake_wr);
  d.wake_rd = d.wake_wr = -1;
  d.run = false;
}

bool Simulator::running() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->run;
}

std::string Simulator::error() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->err;
}

std::string Simulator::model() const { return impl_->model; }
Family Simulator::family() const { return impl_->family; }

std::string Simulator::slave_path() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->slave;
}

std::string Simulator::published_link() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->link;
}

// With a worker running, the closing is left to it and awaited for up to 5 s; otherwise the pty is
// closed right here. The wait releases mu, which the worker needs.
void Simulator::hang_up() {
  Impl& d = *impl_;
  std::unique_lock<std::mutex> lk(d.mu);
  if (!d.run) {
    d.close_pty();
    return;
  }
  if (d.hung) return;
  d.hang_request = true;
  d.wake();
  d.cv.wait_for(lk, std::chrono::seconds(5), [&d] { return d.hung; });
}

bool Simulator::hung_up() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->hung;
}

// Replaces the pty by a new one, as when the device is plugged in again. It needs a running worker
// and keeps the recorded requests, though numbering restarts.
bool Simulator::reopen() {
  if (!running()) return false;
  hang_up();
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lk(d.mu);
  if (!d.open_pty()) return false;
  d.next_number = 1;
  // Otherwise wire time booked by the old connection could hold up the new one.
  d.rx_wire_free = d.tx_wire_free = TimePoint();
  // The new slave can have another path, so the link has to be pointed at it.
  if (!d.link.empty() && !d.publish(d.link)) return false;
  d.wake();
  return true;
}

void Simulator::set_faults(const Faults& faults) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->faults = faults;
  // The worker may be asleep on a due time worked out from the old settings.
  impl_->wake();
}

Faults Simulator::faults() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->faults;
}

void Simulator::set_reply_hook(ReplyHook hook) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->hook = std::move(hook);
}

void Simulator::set_record_limit(size_t limit) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  // Applied when the next entry is added; nothing is dropped here.
  impl_->record_limit = limit;
}

std::vector<uint8_t> Simulator::received() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->rx_log;
}

std::vector<uint8_t> Simulator::sent() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->tx_log;
}

// Clears both directions, so wait_received() and wait_sent() count from zero again. The hang-up
// faults keep their own counts since the pty was opened.
void Simulator::clear_received() {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->rx_log.clear();
  impl_->tx_log.clear();
  impl_->rx_total = impl_->tx_total = 0;
}

std::vector<Request> Simulator::requests() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->requests;
}

void Simulator::clear_requests() {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->requests.clear();
  impl_->request_total = 0;
  // Numbered faults count from here again: one set to 1 hits the next numbered request.
  impl_->next_number = 1;
}

// True at once if that many bytes have come since the last clear, false when the time runs out
// first.
bool Simulator::wait_received(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lk(impl_->mu);
  return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return impl_->rx_total >= count; });
}

bool Simulator::wait_sent(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lk(impl_->mu);
  return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return impl_->tx_total >= count; });
}

// Mode switches count here too, although they carry no number.
bool Simulator::wait_requests(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lk(impl_->mu);
  return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                            [&] { return impl_->request_total >= count; });
}

uint32_t Simulator::reg(size_t index) const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  // An index out of range reads as 0, and set_reg() ignores it.
  return index < kRegCount ? impl_->state.regs[index] : 0;
}

void Simulator::set_reg(size_t index, uint32_t value) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  if (index < kRegCount) impl_->state.regs[index] = value;
}

std::array<uint32_t, kRegCount> Simulator::regs() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  std::array<uint32_t, kRegCount> r;
  std::copy(impl_->state.regs, impl_->state.regs + kRegCount, r.begin());
  return r;
}

void Simulator::set_regs(const std::array<uint32_t, kRegCount>& regs) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  std::copy(regs.begin(), regs.end(), impl_->state.regs);
}

uint32_t Simulator::version() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->state.version;
}

void Simulator::set_version(uint32_t version) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->state.version = version;
}

std::array<uint8_t, kBlockSize> Simulator::block() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  std::array<uint8_t, kBlockSize> b;
  std::copy(impl_->state.block, impl_->state.block + kBlockSize, b.begin());
  return b;
}

void Simulator::set_block(const std::array<uint8_t, kBlockSize>& block) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  std::copy(block.begin(), block.end(), impl_->state.block);
}

std::array<uint8_t, kInfoSize> Simulator::product_info() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  std::array<uint8_t, kInfoSize> b;
  std::copy(impl_->state.info, impl_->state.info + kInfoSize, b.begin());
  return b;
}

void Simulator::set_product_info(const std::array<uint8_t, kInfoSize>& info) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  std::copy(info.begin(), info.end(), impl_->state.info);
}

bool Simulator::transfer_mode() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->transfer;
}

// Does what a mode request does, without recording one; the wake-up lets beats, flood or babble
// begin at once.
void Simulator::set_transfer_mode(bool on) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->transfer = on;
  impl_->next_beat = Clock::now() + std::chrono::milliseconds(impl_->beat_ms);
  impl_->wake();
}

void Simulator::set_loopback(bool on) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->loopback = on;
}

void Simulator::set_transfer_crc(bool on) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->transfer_crc = on;
}

void Simulator::set_flood(bool on, uint64_t frames) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->flood = on;
  // 0 frames with the flood on means no limit.
  impl_->flood_left = on ? frames : 0;
  impl_->wake();
}

void Simulator::set_own_frame(uint8_t flags, size_t length) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->own_flags = flags;
  // A length of 70 becomes 64 with flag 0x80, and 12 becomes 8 without it.
  impl_->own_length = std::min<size_t>(length, (flags & 0x80) ? 64 : 8);
}

// Seed 0 turns the noise off. The generator is seeded afresh on each call, so the same seed
// repeats the same random draws.
void Simulator::set_own_noise(uint32_t seed, size_t max_junk) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->noise = seed != 0;
  impl_->noise_junk = max_junk;
  impl_->noise_rng.seed(seed);
}

// Runs on over the simulator's life; beats and flood frames count, those from send_frame() do not.
uint64_t Simulator::own_frames_sent() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->own_sent;
}

void Simulator::set_beat_ms(int ms) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  // Negative values become 0, which turns the beats off.
  impl_->beat_ms = std::max(0, ms);
  impl_->next_beat = Clock::now() + std::chrono::milliseconds(impl_->beat_ms);
  impl_->wake();
}

// Sent whatever the mode, with the CRC setting of this moment; while the line is hung up the frame
// is dropped.
void Simulator::send_frame(uint8_t route, uint8_t flags, uint32_t id, const std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->queue_tx(transfer_build(route, flags, id, data.data(), data.size(), impl_->transfer_crc), Clock::now());
  impl_->wake();
}

void Simulator::send_raw(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->queue_tx(bytes, Clock::now());
  impl_->wake();
}

}  // namespace module_sim
