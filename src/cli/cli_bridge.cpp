// tarnwick-cli bridge: the module in transfer mode behind the slcan
// protocol, for CAN tools that open a serial port or a TCP socket.
//
// One thread: it waits on the client in short slices, hands the client's
// frames to the data link's writer one at a time, and moves the frames the
// link's reader listed into a bounded queue of lines for the client. The
// reader never waits on the client: when the queue is full, frames are
// dropped, counted and flagged for F.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cli/cli_bridge_os.h"
#include "cli/cli_ops.h"
#include "cli/cli_transfer.h"
#include "data_assistant/data_form.h"
#include "data_assistant/data_link.h"
#include "data_assistant/frame_record.h"
#include "data_assistant/slcan.h"

namespace {

// Frame lines waiting for the client: a flood of a few seconds, about 2 MiB.
constexpr size_t kQueueFrames = 65536;
// Client frames accepted but not yet written to the module; past it (or
// past kReplyBound of unread answers) the client's input waits.
constexpr size_t kTxBound = 256;
constexpr size_t kReplyBound = 65536;
constexpr size_t kWriteChunk = 65536;
// After the module is lost, the client still gets its status line and an
// answer to F for this long.
constexpr auto kLostGrace = std::chrono::milliseconds(1000);

// Fixed-size slots, so a flood allocates nothing.
class line_ring_t {
 public:
  line_ring_t() : text_(kQueueFrames * SLCAN_FRAME_LINE_MAX), size_(kQueueFrames) {}
  bool full() const { return count_ == kQueueFrames; }
  bool empty() const { return count_ == 0; }
  char* push_slot() { return &text_[((head_ + count_) % kQueueFrames) * SLCAN_FRAME_LINE_MAX]; }
  void pushed(size_t n) { size_[(head_ + count_++) % kQueueFrames] = uint8_t(n); }
  // Appends lines to out up to about `limit` bytes.
  void pop_into(std::string* out, size_t limit) {
    while (count_ > 0 && out->size() < limit) {
      out->append(&text_[head_ * SLCAN_FRAME_LINE_MAX], size_[head_]);
      head_ = (head_ + 1) % kQueueFrames;
      count_--;
    }
  }
  void clear() { head_ = count_ = 0; }

 private:
  std::vector<char> text_;
  std::vector<uint8_t> size_;
  size_t head_ = 0, count_ = 0;
};

struct client_figures_t {
  uint64_t to_client = 0, from_client = 0, dropped = 0, fd_long = 0;
};

void say(const std::string& line) {
  std::printf("tarnwick-cli: %s\n", line.c_str());
  if (std::fflush(stdout) != 0) cli_request_interrupt();
}

}  // namespace

int cli_bridge(const cli_bridge_t& o, cli_bridge_server_t* server) {
  data_link_t* link = cli_transfer_start(o.crc_mode);
  if (link == nullptr) return -1;
  slcan_session_t session(o.serial, "0201");
  slcan_splitter_t splitter;
  line_ring_t ring;
  std::deque<slcan_command_t> tx;
  std::string in, replies, pending, line, who;
  bool connected = false;
  client_figures_t fig;
  uint64_t seen = 0;  // records of the link's list looked at (or lost)
  {
    // What the link listed before the bridge was ready is nobody's.
    data_link_lock(link);
    if (record_list_t* list = data_link_records(link)) seen = record_list_evicted(list) + record_list_count(list);
    data_link_unlock(link);
  }
  say("slcan bridge ready on " + cli_bridge_where(server) + " (frames from the client go to " +
      frame_route_text(o.route) + ")");
  bool lost = false;
  std::chrono::steady_clock::time_point lost_until{};
  const auto forget_client = [&] {
    session.reset();
    splitter.reset();
    ring.clear();
    replies.clear();
    pending.clear();
    fig = client_figures_t{};
  };
  while (!cli_interrupt_requested()) {
    const bool busy = !pending.empty() || !replies.empty() || !ring.empty();
    const bool take_input = replies.size() < kReplyBound && tx.size() < kTxBound;
    in.clear();
    const cli_bridge_event_t ev = cli_bridge_wait(server, take_input, connected && busy, busy ? 1 : 5, &in, &who);
    if (ev == CLI_BRIDGE_CAME) {
      forget_client();
      connected = true;
      say("client connected: " + who);
    } else if (ev == CLI_BRIDGE_WENT) {
      say("client gone: " + who + " (" + std::to_string(fig.to_client) + " frames to it, " +
          std::to_string(fig.from_client) + " from it, " + std::to_string(fig.dropped) + " dropped)");
      forget_client();
      connected = false;
    }

    // The client's commands.
    splitter.feed(in.data(), in.size());
    while (tx.size() < kTxBound && splitter.next(&line)) {
      slcan_command_t frame;
      bool send = false;
      replies += session.answer(slcan_parse(line.data(), line.size()), &frame, &send);
      if (send) {
        tx.push_back(frame);
        fig.from_client++;
      }
    }

    // The module's frames.
    data_link_lock(link);
    if (record_list_t* list = data_link_records(link)) {
      const uint32_t count = record_list_count(list);
      const uint64_t total = record_list_evicted(list) + count;
      uint64_t fresh = total > seen ? total - seen : 0;
      const bool forward = connected && session.open();
      if (fresh > count) {
        // Pushed out of the link's list before they were looked at.
        if (forward) {
          fig.dropped += fresh - count;
          session.flag(SLCAN_FLAG_QUEUE_FULL);
        }
        fresh = count;
      }
      seen = total;
      for (uint32_t i = count - uint32_t(fresh); forward && i < count; i++) {
        const auto& r = *static_cast<const frame_record_t*>(record_list_get(list, i));
        if (r.direction != FRAME_RX) continue;
        if (r.length > 8) {
          fig.fd_long++;
          session.flag(SLCAN_FLAG_OVERRUN);
        } else if (ring.full()) {
          fig.dropped++;
          session.flag(SLCAN_FLAG_QUEUE_FULL);
        } else {
          const int32_t ms = session.timestamps() ? int32_t(r.time_us / 1000 % 60000) : -1;
          ring.pushed(slcan_format_frame(r.format != 0, r.id, r.data, uint8_t(r.length < 0 ? 0 : r.length), ms,
                                         ring.push_slot()));
          fig.to_client++;
        }
      }
    }
    data_link_unlock(link);

    // One frame at a time to the module, as the writer takes them.
    if (!tx.empty() && !lost && data_link_finished(link)) {
      const slcan_command_t& f = tx.front();
      data_link_send_t p{};
      p.route = o.route;
      p.id = f.id;
      p.format = f.extended ? DATA_FORMAT_EXTENDED : DATA_FORMAT_STANDARD;
      p.type = DATA_TYPE_CAN;
      p.length = f.length;
      std::memcpy(p.data, f.data, f.length);
      p.crc_mode = o.crc_mode;
      data_link_send_set(link, p);
      data_link_post(link);
      tx.pop_front();
    }

    // To the client: answers first, then frames, as much as it takes now.
    if (connected) {
      if (pending.empty()) {
        pending.swap(replies);
        ring.pop_into(&pending, kWriteChunk);
      }
      if (!pending.empty()) {
        const long n = cli_bridge_write(server, pending.data(), pending.size());
        if (n > 0) pending.erase(0, size_t(n));
      }
    }

    if (!lost && data_link_port_lost(link)) {
      lost = true;
      lost_until = std::chrono::steady_clock::now() + kLostGrace;
      session.flag(SLCAN_FLAG_BUS_ERROR);
      tx.clear();
      // Said at once, unasked: most clients only read frames.
      replies += "F80\r";
      std::fprintf(stderr, "tarnwick-cli: the module is lost; the bridge ends\n");
    }
    if (lost && std::chrono::steady_clock::now() >= lost_until) break;
    cli_pump(0);
  }
  cli_transfer_finish(link);
  return lost ? CLI_TRANSFER_PORT_LOST : 0;
}
