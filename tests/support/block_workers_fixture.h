// Fixture of the QRN120E and QRN151E worker tests (sim_workers_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/exchange_workers.h"
#include "device/family.h"
#include "device/report.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "hex_bytes.h"
#include "module_sim.h"
#include "report_recorder.h"
#include "serial/com_channel.h"
#include "sim_workers_fixture.h"
#include "tw_test.h"
#include "worker_expect.h"

namespace block_test {

using step_t = tw_test::report_step_t;
using tw_test::expect_entry;
using tw_test::expect_failure;
using tw_test::expect_success_tail;
using tw_test::find_step;
using tw_test::progress_values;

// Keeps the steps in their recorded order, so a test can compare the whole sequence; steps of
// other kinds are left out.
inline std::vector<std::string> progress_texts(const std::vector<step_t>& steps) {
  std::vector<std::string> out;
  for (const step_t& s : steps)
    if (s.what == "progress") out.push_back(s.text);
  return out;
}

// A configuration reply around `block` with the length byte 3D and a right
// check byte, or with the right header and a wrong check byte.
inline std::vector<uint8_t> refused_config_reply(const uint8_t* block, bool wrong_header) {
  std::vector<uint8_t> reply(QRN120E_CONFIG_REPLY_SIZE);
  const uint8_t header[4] = {0xF7, 0xF8, 0x03, uint8_t(wrong_header ? 0x3D : 0x3C)};
  std::memcpy(reply.data(), header, sizeof(header));
  std::memcpy(reply.data() + 4, block, QRN120E_BLOCK_SIZE);
  // Computed last, because it covers the header and the block just copied. XOR with 0x00 leaves it
  // right, so a reply with length 3D has that one fault alone; XOR with 0xFF flips all eight bits,
  // say 0x12 to 0xED, so it can't match by chance.
  reply[64] = xor_check(reply.data(), 64) ^ (wrong_header ? 0x00 : 0xFF);
  return reply;
}

// What a test needs to know of a family.
struct family_case_t {
  family_t family;
  const char* model;  // the model text during the run
  worker_entry_t connect, write, read;
  const char* connect_thread;
  const char* write_thread;
  const char* read_thread;
};

// Filled by position: the three entries share one type, as do the three thread names, so a swapped
// pair would still compile.
inline const family_case_t QRN120E_CASE = {FAMILY_QRN120E,      "QRN120E",           qrn120e_connect_entry,
                                           qrn120e_write_entry, qrn120e_read_entry, family_desc(FAMILY_QRN120E)->thread_names[FAMILY_OP_CONNECT],
                                           family_desc(FAMILY_QRN120E)->thread_names[FAMILY_OP_WRITE], family_desc(FAMILY_QRN120E)->thread_names[FAMILY_OP_READ]};
inline const family_case_t QRN151E_CASE = {FAMILY_QRN151E, "QRN151E",   connect_entry,         write_entry,
                                           read_entry,     family_desc(FAMILY_QRN151E)->thread_names[FAMILY_OP_CONNECT], family_desc(FAMILY_QRN151E)->thread_names[FAMILY_OP_WRITE],
                                           family_desc(FAMILY_QRN151E)->thread_names[FAMILY_OP_READ]};

// Runs the workers of the family chosen by fc against a simulator of its model; set-up and closing
// touch both families whichever one is chosen.
class BlockWorkers : public tw_test::SimWorkers {
 protected:
  // The family under test; set before SetUp runs (constructor of a subclass).
  family_case_t fc = QRN120E_CASE;

  void SetUp() override {
    qrn120e_workers_register();
    qrn151e_workers_register();
    // The record outlives a test, so it is opened only when missing; the defaults below are
    // written again for each test.
    if (family_record(FAMILY_QRN120E) == nullptr) family_record(FAMILY_QRN120E) = dev_open("QRN120E");
    ASSERT_EQ(qrn151e_holders_init(), RET_OK);
    qrn120e_write_defaults(family_record(FAMILY_QRN120E)->props);
    qrn151e_write_defaults(family_holders(FAMILY_QRN151E).props);
    log_dir_ensure();
    std::memset(qrn120e_state().qrn120e_block, 0, sizeof(qrn120e_state().qrn120e_block));
    qrn151e_pack();
    qrn151e_state().qrn151e_code_mode = 0;  // the form at start; a test of this process may have chosen the list
    empty_p_v_info();
    start_sim(fc.model);
  }

  // QRN151E keeps its handle in the holders, the other family in its record. Callers get the
  // slot's address, so they see a port a worker stores there and can null it.
  serial_port_t** port_slot() override {
    return fc.family == FAMILY_QRN151E ? &family_holders(FAMILY_QRN151E).com_handle : &family_record(FAMILY_QRN120E)->com_handle;
  }
  tk_mutex_t* lock() override { return family_lock(fc.family); }

  // Nulling the slot keeps a second call from closing the same port again.
  void close_port() override {
    serial_port_t** slot = port_slot();
    if (*slot != nullptr) com_close(*slot);
    *slot = nullptr;
    family_holders(FAMILY_QRN151E).port_open = 0;
    family_record(FAMILY_QRN120E)->port_open = 0;
  }

  std::vector<step_t> run_connect() { return run(fc.connect, fc.connect_thread); }
  std::vector<step_t> run_write() { return run(fc.write, fc.write_thread); }
  std::vector<step_t> run_read() { return run(fc.read, fc.read_thread); }

  // The success text is the last step but one: index 3 of 5 steps. The size check comes first
  // because with a single step the unsigned subtraction would wrap. A failed ASSERT leaves only
  // this function, so a test that must stop there wraps the call in ASSERT_NO_FATAL_FAILURE. The
  // clearing at the end lets later checks see the next operation alone.
  void connect() {
    std::vector<step_t> steps = run_connect();
    ASSERT_GE(steps.size(), 2u);
    ASSERT_EQ(steps[steps.size() - 2].text, "连接成功");
    ASSERT_NE(*port_slot(), nullptr);
    sim->clear_received();
    sim->clear_requests();
    empty_p_v_info();
  }

  void empty_p_v_info() {
    p_v_info_clear();
    p_v_info_append("");
  }

  // The reply to requests of `kind` replaced by `bytes`.
  void reply_with(module_sim::RequestKind kind, const char* bytes) { reply_with(kind, hex_bytes(bytes)); }
  // The hook holds its own copies of kind and reply, since it runs after this call has returned.
  // Requests of another kind keep the simulator's answer.
  void reply_with(module_sim::RequestKind kind, const std::vector<uint8_t>& reply) {
    sim->set_reply_hook([kind, reply](const module_sim::Request& q, std::vector<uint8_t>& out) {
      if (q.kind == kind) out = reply;
    });
  }

  std::string p_v_info() { return tw_test::read_file(p_v_info_path().c_str()); }
};

}  // namespace block_test
