// The data link against the in-process simulator on a pty: frames the
// module sends become records and CSV lines, frames the page posts go out
// on the wire, and the workers survive a port that hangs up.
#include "data_assistant/data_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/checks.h"
#include "device/dev_info.h"
#include "hex_bytes.h"
#include "module_sim.h"
#include "serial/com_channel.h"
#include "tw_test.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// A module frame (kind 3) without CRC.
bytes_t module_frame(uint8_t route, uint8_t flags, uint32_t id, const bytes_t& data) {
  bytes_t f = {uint8_t(route == 3 ? 0xAB : route >= 4 ? 0xAC : 0xAA), uint8_t(data.size() + 5), 3, route, flags};
  for (int i = 0; i < 4; i++) f.push_back(uint8_t(id >> (8 * i)));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

bytes_t cat(std::initializer_list<bytes_t> parts) {
  bytes_t out;
  for (const bytes_t& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2) lines.push_back(text.substr(at, e - at));
  return lines;
}

struct refresh_log_t {
  int calls = 0;
  uint64_t last_received = 0;  // frames received when the refresh ran
  data_link_t* link = nullptr;
};

void on_refresh(void* ctx) {
  auto* log = static_cast<refresh_log_t*>(ctx);
  log->calls++;
  log->last_received = data_link_counters(log->link).received;
}

class DataLinkTest : public ::testing::Test {
 protected:
  std::unique_ptr<module_sim::Simulator> sim;
  serial_port_t* port = nullptr;
  data_link_t* link = nullptr;
  refresh_log_t refreshes;
  std::string csv, settings;

  void SetUp() override {
    idle_manual_install();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    csv = tw_test::tree_root() + "/bin/" + name + ".csv";
    settings = tw_test::tree_root() + "/bin/" + name + ".json";
    // Left by this test in an earlier round of the same process.
    std::remove(csv.c_str());
    std::remove(settings.c_str());
    sim = std::make_unique<module_sim::Simulator>("QRN260F");
    ASSERT_TRUE(sim->start(name, tw_test::tree_root())) << sim->error();
    sim->set_loopback(false);
    sim->set_transfer_crc(false);  // the link's CRC mode until a test sets one
    int err = 0;
    port = serial_backend()->open(sim->published_link().c_str(), &err);
    ASSERT_NE(port, nullptr) << err;
    port->configure(serial_line_t{});
    if (!family_record(FAMILY_QRN260F)) family_record(FAMILY_QRN260F) = dev_open("QRN260F");
    family_record(FAMILY_QRN260F)->com_handle = port;
    current_model_set("QRN260F");
    link = data_link_create();
    data_link_set_paths(link, settings.c_str(), csv.c_str());
    refreshes.link = link;
    data_link_set_refresh_hook(link, on_refresh, &refreshes);
  }

  void TearDown() override {
    data_link_destroy(link);
    idle_manual_pump();
    family_record(FAMILY_QRN260F)->com_handle = nullptr;
    com_close(port);
    sim.reset();
  }

  void write_settings(const char* json) {
    std::ofstream(settings) << json;
  }

  void start() {
    ASSERT_EQ(data_link_start(link, FAMILY_QRN260F), 0);
    // Frames sent before the module is in transfer mode would be lost on a
    // real module too: wait for "transfer".
    ASSERT_TRUE(tw_test::wait_until([&] { return sim->transfer_mode(); }, 2000));
  }

  bool wait_records(uint32_t n, int ms = 3000) {
    return tw_test::wait_until(
        [&] {
          idle_manual_pump();
          return data_link_record_count(link) >= n;
        },
        ms);
  }

  // The records from the oldest, as copies.
  std::vector<frame_record_t> records() {
    std::vector<frame_record_t> out;
    data_link_lock(link);
    record_list_t* list = data_link_records(link);
    for (uint32_t i = 0; i < record_list_count(list); i++)
      out.push_back(*static_cast<frame_record_t*>(record_list_get(list, i)));
    data_link_unlock(link);
    return out;
  }

  std::vector<std::string> csv_lines() { return lines_of(tw_test::read_file(csv.c_str())); }

  void send(uint32_t route, uint32_t format, uint32_t type, uint32_t id, const bytes_t& data, uint8_t crc = 0) {
    data_link_send_t p;
    p.route = route;
    p.format = format;
    p.type = type;
    p.id = id;
    p.length = uint32_t(data.size());
    std::copy(data.begin(), data.end(), p.data);
    p.crc_mode = crc;
    data_link_send_set(link, p);
    ASSERT_EQ(data_link_post(link), RET_OK);
  }
};

}  // namespace

TEST_F(DataLinkTest, FifoSizeBoundsTheList) {
  write_settings("{\"fifo_size\": \"3\"}");
  start();
  for (uint32_t id = 1; id <= 4; id++) sim->send_frame(1, 0, id, {uint8_t(id)});
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).received == 4; }, 3000));
  std::vector<frame_record_t> r = records();
  ASSERT_EQ(r.size(), 3u);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(r[i].id, i + 2);
  EXPECT_EQ(data_link_counters(link).dropped, 1u);
  EXPECT_EQ(csv_lines().size(), 4u);  // the file keeps every record
}

// The figures per identifier count every frame, also those the list's bound
// pushed out, and go with a clear; an empty record path records nothing.
TEST_F(DataLinkTest, FiguresPerIdentifierCountWhatTheBoundPushedOut) {
  write_settings("{\"fifo_size\": \"2\"}");
  data_link_set_paths(link, nullptr, "");
  start();
  for (int i = 0; i < 5; i++) sim->send_frame(1, 0, 0x10, {uint8_t(i)});
  sim->send_frame(2, 0x08, 0x10, {});
  send(0, 0, 0, 0x10, {0x77});
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).received == 6 && data_link_finished(link); }, 3000));
  const std::vector<can_id_row_t> rows = data_link_id_rows(link);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].direction, uint32_t(FRAME_TX));
  EXPECT_EQ(rows[0].data[0], 0x77);
  EXPECT_EQ(rows[1].count, 5u);
  EXPECT_EQ(rows[1].data[0], 4);
  EXPECT_EQ(rows[2].route, 1u);
  EXPECT_EQ(rows[2].format, 1u);
  EXPECT_EQ(data_link_record_count(link), 2u);
  data_link_clear(link);
  EXPECT_TRUE(data_link_id_rows(link).empty());
  EXPECT_FALSE(std::ifstream(csv).good()) << "no record file without a path";
}

TEST_F(DataLinkTest, CapacityFallsBackTo5000) {
  const char* files[] = {nullptr, "{\"fifo_size\": \"0\"}", "{\"fifo_size\": \"-5\"}", "{\"other\": \"1\"}"};
  for (const char* json : files) {
    data_link_t* l = data_link_create();
    std::remove(settings.c_str());
    if (json) write_settings(json);
    data_link_set_paths(l, settings.c_str(), csv.c_str());
    ASSERT_EQ(data_link_start(l, FAMILY_QRN260F), 0);
    EXPECT_EQ(record_list_capacity(data_link_records(l)), 5000u) << (json ? json : "no file");
    data_link_destroy(l);
    // A missing file was created with the page's defaults.
    if (!json) {
      EXPECT_NE(tw_test::read_file(settings.c_str()).find("\"fifo_size\""), std::string::npos);
    }
  }
}

TEST_F(DataLinkTest, BlocksGiveEveryFrameInOrder) {
  start();
  const bytes_t a = module_frame(1, 0, 0x11, {1, 2}), b = module_frame(2, 0x08, 0x22, {3});
  const bytes_t c = module_frame(3, 0x80, 0x33, {}), d = module_frame(4, 0, 0x44, {4, 5, 6});
  const bytes_t echo = {0xAA, 0x06, 0x04, 0x01, 0x00, 0x99, 0, 0, 0, 0x77};
  struct {
    const char* name;
    bytes_t block;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"two frames in one block", cat({a, b}), {0x11, 0x22}},
      {"junk, frame, junk, frame", cat({{0x00, 0x13}, c, {0xFF, 0x55, 0x01}, d}), {0x33, 0x44}},
      {"host echo first", cat({echo, a}), {0x11}},
  };
  for (const auto& k : cases) {
    data_link_clear(link);
    const uint64_t before = data_link_counters(link).received;
    const size_t lines_before = csv_lines().size();
    sim->send_raw(k.block);
    ASSERT_TRUE(wait_records(uint32_t(k.ids.size()))) << k.name;
    ASSERT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).received == before + k.ids.size(); }, 1000));
    std::vector<frame_record_t> r = records();
    ASSERT_EQ(r.size(), k.ids.size()) << k.name;
    for (size_t i = 0; i < r.size(); i++) EXPECT_EQ(r[i].id, k.ids[i]) << k.name;
    EXPECT_EQ(csv_lines().size(), lines_before + k.ids.size()) << k.name;
  }
  EXPECT_EQ(data_link_counters(link).foreign, 1u);
}

TEST_F(DataLinkTest, FrameSplitAcrossReadsIsKept) {
  start();
  const bytes_t f = module_frame(1, 0x80, 0x5A5, bytes_t(20, 0x3C));
  sim->send_raw(bytes_t(f.begin(), f.begin() + 7));
  // Longer than the 10 ms gap that ends a read.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  sim->send_raw(bytes_t(f.begin() + 7, f.end()));
  ASSERT_TRUE(wait_records(1));
  EXPECT_EQ(records()[0].id, 0x5A5u);
  EXPECT_EQ(records()[0].length, 20);
}

TEST_F(DataLinkTest, ReceivedRoute5ExtendedFdRecord) {
  start();
  sim->send_raw(module_frame(5, 0x88, 0x12345678, {0xAB}));
  sim->send_raw(module_frame(2, 0x40, 0x7, {}));
  ASSERT_TRUE(wait_records(2));
  std::vector<std::string> lines = csv_lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::regex time("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},");
  EXPECT_TRUE(std::regex_search(lines[0], time)) << lines[0];
  EXPECT_EQ(lines[0].substr(20), "spi1-can2,0x12345678,扩展帧-canfd,rx,1,0xab ");
  EXPECT_EQ(lines[1].substr(20), "uart1-can2,0x07,标准帧-can,rx,0,");
}

// Both directions' records carry their moment to the microsecond; the text
// and the CSV line keep the second, and name the same second.
TEST_F(DataLinkTest, RecordsCarryTheirMomentInMicroseconds) {
  start();
  const uint64_t before = frame_time_now_us();
  sim->send_raw(module_frame(1, 0x00, 0x10, {0x01}));
  ASSERT_TRUE(wait_records(1));
  send(0, 0, 0, 0x20, {0x02});
  ASSERT_TRUE(wait_records(2));
  const uint64_t after = frame_time_now_us();
  const std::vector<frame_record_t> rs = records();
  ASSERT_EQ(rs.size(), 2u);
  const std::vector<std::string> lines = csv_lines();
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < rs.size(); i++) {
    EXPECT_GE(rs[i].time_us, before);
    EXPECT_LE(rs[i].time_us, after);
    frame_time_cache_t cache;
    EXPECT_STREQ(rs[i].time, frame_time_text_at(&cache, rs[i].time_us));
    EXPECT_EQ(lines[i].substr(0, 20), std::string(rs[i].time) + ",");
  }
  EXPECT_LE(rs[0].time_us, rs[1].time_us);
}

TEST_F(DataLinkTest, SentFrameGoesOutAndIsRecorded) {
  start();
  sim->clear_requests();
  send(2, 0, 0, 0x1, {0x00, 0x11});
  ASSERT_TRUE(sim->wait_requests(1, 3000));
  const bytes_t wire = sim->requests()[0].bytes;
  EXPECT_EQ(hex_of(wire.data(), wire.size()), "AB 07 04 03 00 01 00 00 00 00 11");
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_finished(link); }, 2000));
  std::vector<std::string> lines = csv_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), "uart2-can2,0x01,标准帧-can,tx,2,0x00 0x11 ");

  // The record file's own bytes: no byte-order mark, CR LF line ends.
  const std::string text = tw_test::read_file(csv.c_str());
  EXPECT_TRUE(text[0] >= '0' && text[0] <= '9');
  EXPECT_EQ(text.substr(text.size() - 3), " \r\n");

  // With CRC, route index 0: the example frame of the codec.
  sim->set_transfer_crc(true);
  sim->clear_requests();
  send(0, 0, 0, 0x123, {0x11, 0x22, 0x33}, 1);
  ASSERT_TRUE(sim->wait_requests(1, 3000));
  const bytes_t crc_wire = sim->requests()[0].bytes;
  EXPECT_EQ(hex_of(crc_wire.data(), crc_wire.size()), "AA 0A 04 01 00 23 01 00 00 11 22 33 04 04");
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).sent == 2; }, 2000));
  EXPECT_EQ(data_link_counters(link).write_failures, 0u);
}

namespace {

// The fixture's port, but "transfer" is held back until let_go: a frame
// posted meanwhile would overtake it on the wire.
struct held_mode_port_t : serial_port_t {
  serial_port_t* inner;
  std::mutex m;
  std::condition_variable cv;
  bool holding = false, go = false;
  explicit held_mode_port_t(serial_port_t* p) : inner(p) {}
  int set_queue_sizes(uint32_t in, uint32_t out) override { return inner->set_queue_sizes(in, out); }
  int configure(const serial_line_t& line) override { return inner->configure(line); }
  int purge(bool in, bool out) override { return inner->purge(in, out); }
  int clear_errors(uint32_t* in, uint32_t* out) override { return inner->clear_errors(in, out); }
  serial_io_t read(uint8_t* b, uint32_t want, const serial_read_timeouts_t& t) override {
    return inner->read(b, want, t);
  }
  serial_io_t read_available(uint8_t* b, uint32_t max) override { return inner->read_available(b, max); }
  const char* path() const override { return inner->path(); }
  serial_io_t write(const uint8_t* data, uint32_t n, uint64_t bound_us) override {
    if (n == sizeof(COM_CMD_TRANSFER) && std::memcmp(data, COM_CMD_TRANSFER, n) == 0) {
      std::unique_lock<std::mutex> g(m);
      holding = true;
      cv.notify_all();
      cv.wait_for(g, std::chrono::seconds(3), [&] { return go; });
    }
    return inner->write(data, n, bound_us);
  }
  bool wait_holding() {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(2), [&] { return holding; });
  }
  void let_go() {
    std::lock_guard<std::mutex> g(m);
    go = true;
    cv.notify_all();
  }
};

}  // namespace

TEST_F(DataLinkTest, FramePostedAtOnceFollowsTheTransferCommand) {
  held_mode_port_t held(port);
  family_record(FAMILY_QRN260F)->com_handle = &held;
  sim->clear_requests();
  ASSERT_EQ(data_link_start(link, FAMILY_QRN260F), 0);
  send(0, 0, 0, 0x5, {0x55});
  ASSERT_TRUE(held.wait_holding());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(sim->requests().empty()) << "the frame went out before \"transfer\"";
  EXPECT_FALSE(data_link_finished(link));
  held.let_go();
  ASSERT_TRUE(sim->wait_requests(2, 3000));
  EXPECT_EQ(sim->requests()[0].kind, module_sim::RequestKind::ModeTransfer);
  const bytes_t wire = sim->requests()[1].bytes;
  EXPECT_EQ(hex_of(wire.data(), wire.size()), "AA 06 04 01 00 05 00 00 00 55");
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_finished(link); }, 2000));

  // The held port is the test's: every reference but its own goes back.
  data_link_set_port(link, nullptr);
  family_record(FAMILY_QRN260F)->com_handle = port;
  EXPECT_TRUE(tw_test::wait_until([&] { return com_port_refs(&held) == 1; }, 2000));
}

// The link lets go of a port that held half a frame, and the next port
// happens to be made where that one was: the half frame is not taken as the
// start of the new module's stream.
TEST_F(DataLinkTest, HalfFrameOfAReleasedPortDoesNotSwallowTheNextPortsFrame) {
  start();
  alignas(held_mode_port_t) unsigned char place[sizeof(held_mode_port_t)];
  auto* first = new (place) held_mode_port_t(port);
  data_link_set_port(link, first);
  // The reader has let go of the fixture's port and reads on the new one.
  ASSERT_TRUE(tw_test::wait_until([&] { return com_port_refs(port) == 1 && com_port_refs(first) == 3; }, 2000));
  const bytes_t cut = module_frame(2, 0, 0x2, {2, 3});
  sim->send_raw(cat({module_frame(1, 0, 0x1, {1}), bytes_t(cut.begin(), cut.begin() + 5)}));
  ASSERT_TRUE(wait_records(1));
  data_link_set_port(link, nullptr);
  ASSERT_TRUE(tw_test::wait_until([&] { return com_port_refs(first) == 1; }, 2000));
  first->~held_mode_port_t();

  module_sim::Simulator other("QRN260F");
  ASSERT_TRUE(other.start()) << other.error();
  other.set_loopback(false);
  other.set_transfer_crc(false);
  int err = 0;
  serial_port_t* other_port = serial_backend()->open(other.slave_path().c_str(), &err);
  ASSERT_NE(other_port, nullptr) << err;
  other_port->configure(serial_line_t{});
  auto* second = new (place) held_mode_port_t(other_port);
  data_link_set_port(link, second);
  ASSERT_TRUE(tw_test::wait_until([&] { return com_port_refs(second) == 3; }, 2000));
  other.send_raw(module_frame(3, 0, 0x3, {4}));
  EXPECT_TRUE(wait_records(2));
  std::vector<frame_record_t> r = records();
  ASSERT_GE(r.size(), 1u);
  EXPECT_EQ(r.back().id, 0x3u);

  data_link_set_port(link, nullptr);
  ASSERT_TRUE(tw_test::wait_until([&] { return com_port_refs(second) == 1; }, 2000));
  second->~held_mode_port_t();
  com_close(other_port);
}

TEST_F(DataLinkTest, PostWithoutParametersSendsNothing) {
  start();
  ASSERT_EQ(data_link_post(link), RET_OK);
  EXPECT_TRUE(tw_test::wait_until(
      [&] {
        idle_manual_pump();
        return data_link_finished(link) && refreshes.calls > 0;
      },
      2000));
  EXPECT_EQ(data_link_counters(link).sent, 0u);
  EXPECT_EQ(data_link_record_count(link), 0u);
}

TEST_F(DataLinkTest, PausedReaderKeepsInputForLater) {
  start();
  data_link_set_state(link, DATA_LINK_PAUSED);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the current read slice ends
  sim->send_frame(1, 0, 0x321, {9});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(data_link_record_count(link), 0u);
  data_link_set_state(link, DATA_LINK_RECEIVING);
  ASSERT_TRUE(wait_records(1));
  EXPECT_EQ(records()[0].id, 0x321u);
}

TEST_F(DataLinkTest, StartingTwiceKeepsOneReaderAndOneWriter) {
  start();
  data_link_set_state(link, DATA_LINK_PAUSED);
  sim->clear_requests();
  ASSERT_EQ(data_link_start(link, FAMILY_QRN260F), 0);
  ASSERT_TRUE(sim->wait_requests(1, 2000));
  EXPECT_EQ(sim->requests()[0].kind, module_sim::RequestKind::ModeTransfer);
  EXPECT_EQ(data_link_state(link), DATA_LINK_RECEIVING);
  EXPECT_EQ(data_link_work_mode(link), COM_MODE_TRANSFER);
  EXPECT_EQ(tw_test::threads_named("can_data_read_e"), 1);
  EXPECT_EQ(tw_test::threads_named("can_data_write_"), 1);

  // The back button's "config" goes out on the link's port.
  sim->clear_requests();
  ASSERT_EQ(data_link_send_mode(link, COM_MODE_CONFIG), RET_OK);
  ASSERT_TRUE(sim->wait_requests(1, 2000));
  EXPECT_EQ(sim->requests()[0].kind, module_sim::RequestKind::ModeConfig);
}

// The program's end: a module the link left in transfer mode is told
// "config" and the end waits for it to be out; one already told, or never
// put in transfer mode, is told nothing more.
TEST_F(DataLinkTest, EndTellsAModuleInTransferModeConfig) {
  EXPECT_TRUE(data_link_end(link, 5000));  // never started: nothing to say
  EXPECT_TRUE(sim->requests().empty());
  start();
  sim->clear_requests();
  ASSERT_TRUE(data_link_end(link, 5000));  // returns once the command is written
  ASSERT_TRUE(sim->wait_requests(1, 2000));
  EXPECT_EQ(sim->requests()[0].kind, module_sim::RequestKind::ModeConfig);
  EXPECT_FALSE(sim->transfer_mode());
  EXPECT_EQ(data_link_state(link), DATA_LINK_PAUSED);
  EXPECT_EQ(data_link_work_mode(link), COM_MODE_CONFIG);
  sim->clear_requests();
  EXPECT_TRUE(data_link_end(link, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(sim->requests().empty()) << "told twice";
}

void count_call(void* ctx) { ++*static_cast<int*>(ctx); }

// A module unplugged (the pty's far end closed) while the link receives, or
// while it is paused: the port is lost, said once, and not read again.
class DataLinkHangUp : public DataLinkTest {
 protected:
  void lose_the_port(bool paused) {
    int lost_calls = 0;
    data_link_set_lost_hook(link, count_call, &lost_calls);
    start();
    sim->send_frame(1, 0, 0x1, {1});
    ASSERT_TRUE(wait_records(1));
    if (paused) data_link_set_state(link, DATA_LINK_PAUSED);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(data_link_port_lost(link));
    EXPECT_EQ(data_link_counters(link).read_failures, 0u);
    tw_test::log_clear();
    sim->hang_up();
    ASSERT_TRUE(tw_test::wait_until(
        [&] {
          idle_manual_pump();
          return lost_calls > 0;
        },
        3000));
    EXPECT_TRUE(data_link_port_lost(link));
    EXPECT_TRUE(tw_test::log_contains("Serial port lost: "));
    if (!paused) {
      EXPECT_TRUE(tw_test::log_contains("Get overlapped result for async read failed\n"));
    }
    const uint64_t failures = data_link_counters(link).read_failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    idle_manual_pump();
    EXPECT_EQ(data_link_counters(link).read_failures, failures) << "a lost port is read again";
    EXPECT_EQ(lost_calls, 1);
    EXPECT_EQ(data_link_counters(link).ports_lost, 1u);
    // Sending on the dead port fails, is printed, and keeps its record.
    send(0, 0, 0, 0x2, {2});
    ASSERT_TRUE(tw_test::wait_until([&] { return data_link_finished(link); }, 3000));
    EXPECT_EQ(data_link_counters(link).write_failures, 1u);
    EXPECT_EQ(data_link_record_count(link), 2u);
    // Another port, or none: nothing lost.
    data_link_set_port(link, nullptr);
    EXPECT_FALSE(data_link_port_lost(link));
    data_link_set_lost_hook(link, nullptr, nullptr);
  }
};

TEST_F(DataLinkHangUp, WhileReceivingLosesThePortOnce) { lose_the_port(false); }
TEST_F(DataLinkHangUp, WhilePausedLosesThePortOnce) { lose_the_port(true); }

TEST_F(DataLinkTest, OwnerClosingThePortWakesTheReaderAndTheLinkLetsGo) {
  start();
  sim->send_frame(1, 0, 0x1, {1});
  ASSERT_TRUE(wait_records(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the reader waits in its next read
  tw_test::log_clear();
  family_record(FAMILY_QRN260F)->com_handle = nullptr;
  com_close(port);  // as the home page's mode switch does
  port = nullptr;
  EXPECT_TRUE(tw_test::wait_until([&] { return data_link_port(link) == nullptr; }, 1000));
  EXPECT_TRUE(tw_test::log_contains("Get overlapped result for async read failed\n"));
  EXPECT_EQ(data_link_counters(link).ports_lost, 0u) << "closed by its owner, not lost";
  // The simulator's line is free again: a new connect can open it.
  int err = 0;
  port = serial_backend()->open(sim->published_link().c_str(), &err);
  ASSERT_NE(port, nullptr) << err;
  port->configure(serial_line_t{});
  family_record(FAMILY_QRN260F)->com_handle = port;
  sim->clear_requests();
  ASSERT_EQ(data_link_start(link, FAMILY_QRN260F), 0);
  ASSERT_TRUE(sim->wait_requests(1, 2000));
  sim->send_frame(2, 0, 0x2, {2});
  ASSERT_TRUE(wait_records(2));
  EXPECT_EQ(records()[1].id, 0x2u);
}

TEST_F(DataLinkTest, FloodOfFdFramesArrivesWhole) {
  start();
  sim->set_own_frame(0x88, 64);
  sim->set_flood(true, 3000);
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).received >= 3000; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const data_link_counters_t c = data_link_counters(link);
  EXPECT_EQ(sim->own_frames_sent(), 3000u);
  EXPECT_EQ(c.received, 3000u);
  EXPECT_EQ(c.corrupt + c.foreign + c.junk_bytes, 0u);
  std::vector<std::string> lines = csv_lines();
  ASSERT_EQ(lines.size(), 3000u);
  // The simulator counts identifiers and data up from 0.
  for (size_t i : {size_t(0), size_t(1234), size_t(2999)}) {
    EXPECT_NE(lines[i].find(tk_format(",uart1-can1,0x%02zx,扩展帧-canfd,rx,64,", i)), std::string::npos)
        << lines[i];
  }
}

TEST_F(DataLinkTest, RefreshesAreBatchedUnderAFlood) {
  start();
  // In CRC mode, both ways.
  data_link_send_t crc;
  crc.crc_mode = 1;
  data_link_send_set(link, crc);
  sim->set_transfer_crc(true);
  sim->set_flood(true);
  const auto t0 = std::chrono::steady_clock::now();
  tw_test::wait_until(
      [&] {
        idle_manual_pump();
        return false;
      },
      600);
  sim->set_flood(false);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const data_link_counters_t c = data_link_counters(link);
  ASSERT_GT(c.received, 1000u);
  EXPECT_EQ(c.corrupt, 0u);
  EXPECT_LE(double(c.refreshes_queued), ms / DATA_LINK_REFRESH_MS + 2) << c.received << " frames";
  // Once the flood has ended, the last rows are shown.
  uint64_t settled = 0;
  ASSERT_TRUE(tw_test::wait_until(
      [&] {
        uint64_t now = data_link_counters(link).received;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        idle_manual_pump();
        settled = data_link_counters(link).received;
        return settled == now;
      },
      5000));
  EXPECT_TRUE(tw_test::wait_until(
      [&] {
        idle_manual_pump();
        return refreshes.last_received == settled;
      },
      1000));
  EXPECT_EQ(data_link_counters(link).dropped + data_link_record_count(link), settled);
  // Each read cycle is one write to the record file, not one per line.
  EXPECT_LT(data_link_counters(link).file_writes * 10, data_link_counters(link).received);
}

namespace {

// The program's and the module's CRC mode, both on.
void crc_on_both(data_link_t* link, module_sim::Simulator& sim) {
  data_link_send_t crc;
  crc.crc_mode = 1;
  data_link_send_set(link, crc);
  sim.set_transfer_crc(true);
}

bytes_t with_crc(bytes_t f) {
  f[1] = uint8_t(f[1] + 2);
  const uint16_t c = crc16_x25(f.data(), f.size());
  f.push_back(uint8_t(c & 0xFF));
  f.push_back(uint8_t(c >> 8));
  return f;
}

}  // namespace

// A start byte in junk announces a CAN FD frame longer than the whole frame
// behind it; then the module pauses. The frame is taken at the pause and the
// next one after it, instead of both being thrown away with the held tail.
TEST_F(DataLinkTest, WholeFrameBehindAFalseStartIsTakenWhenTheLinePauses) {
  start();
  crc_on_both(link, *sim);
  const bytes_t a = with_crc(module_frame(1, 0, 0xA1, {1, 2, 3}));
  const bytes_t b = with_crc(module_frame(2, 0, 0xB2, {4}));
  sim->send_raw(cat({{0x00, 0xAC, 0x24, 0x03, 0x01, 0x80}, a}));
  ASSERT_TRUE(wait_records(1, 2000)) << "the frame stayed held behind the false start";
  sim->send_raw(b);
  ASSERT_TRUE(wait_records(2));
  std::vector<frame_record_t> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].id, 0xA1u);
  EXPECT_EQ(r[1].id, 0xB2u);
  EXPECT_EQ(csv_lines().size(), 2u);
  EXPECT_EQ(data_link_counters(link).corrupt, 1u);
}

TEST_F(DataLinkTest, FloodWithJunkBetweenRandomFramesLosesNoWholeFrame) {
  start();
  crc_on_both(link, *sim);
  constexpr uint64_t kFrames = 2000;
  uint64_t first = 0;  // the simulator's identifiers count on across floods
  for (uint32_t seed : {3u, 17u, 2024u}) {
    data_link_clear(link);
    const data_link_counters_t before = data_link_counters(link);
    sim->set_own_noise(seed, 7);
    sim->set_flood(true, kFrames);
    EXPECT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).received - before.received >= kFrames; },
                                    10000))
        << "seed " << seed;
    const data_link_counters_t c = data_link_counters(link);
    std::printf("seed %u: %llu of %llu frames, %llu junk bytes, %llu start bytes given up, %llu failed their check\n",
                seed, (unsigned long long)(c.received - before.received), (unsigned long long)kFrames,
                (unsigned long long)(c.junk_bytes - before.junk_bytes),
                (unsigned long long)(c.corrupt - before.corrupt),
                (unsigned long long)(c.failed_check - before.failed_check));
    std::vector<frame_record_t> r = records();
    ASSERT_EQ(r.size(), kFrames) << "seed " << seed;
    for (uint64_t i = 0; i < kFrames; i++)
      ASSERT_EQ(r[i].id & 0x7FF, (first + i) & 0x7FF) << "seed " << seed << ", frame " << i;
    EXPECT_GT(c.corrupt, before.corrupt) << "seed " << seed << ": the junk held no start byte";
    first += kFrames;
  }
  sim->set_own_noise(0, 0);
}

TEST_F(DataLinkTest, FramesThatFailTheirCheckAreCountedAndTheRecentOnesTold) {
  start();
  data_link_send_t crc;
  crc.crc_mode = 1;
  data_link_send_set(link, crc);
  // The module sends without a CRC: every frame fails the program's check.
  for (uint32_t id = 1; id <= 10; id++) sim->send_frame(1, 0, id, bytes_t(8, uint8_t(id)));
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).failed_check >= 10; }, 3000));
  data_link_counters_t c = data_link_counters(link);
  EXPECT_EQ(c.failed_check, 10u);
  EXPECT_EQ(c.received, 0u);
  EXPECT_EQ(c.recent_frames, 10u);
  EXPECT_EQ(c.recent_failed, 10u);
  // Another CRC choice starts the recent outcomes afresh.
  crc.crc_mode = 0;
  data_link_send_set(link, crc);
  EXPECT_EQ(data_link_counters(link).recent_frames, 0u);
  crc.crc_mode = 1;
  data_link_send_set(link, crc);

  sim->set_transfer_crc(true);
  for (uint32_t id = 1; id <= 40; id++) sim->send_frame(1, 0, id, bytes_t(8, uint8_t(id)));
  ASSERT_TRUE(tw_test::wait_until([&] { return data_link_counters(link).received >= 40; }, 3000));
  c = data_link_counters(link);
  EXPECT_EQ(c.failed_check, 10u);
  EXPECT_EQ(c.recent_frames, DATA_LINK_RECENT_FRAMES);
  EXPECT_EQ(c.recent_failed, 0u);
}
