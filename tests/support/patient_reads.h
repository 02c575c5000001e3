// A serial backend over the platform's whose reads can be made patient: a
// patient read waits at least the real time-outs of a read of its size.
// Worker tests lower the time-outs so that a silent module costs little;
// the replies they expect must still arrive however late a loaded machine
// runs the module or the reader. A test about a time-out says how many
// reads before it are answered; the read it is about, and every read after
// it, keeps the time-outs the program gave it.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

#include "serial/com_channel.h"
#include "serial/serial_port.h"

namespace tw_test {

class patient_reads_t final : public serial_backend_t {
 public:
  // Every read patient until told otherwise.
  void all_patient() { patient_ = LONG_MAX; }
  // The next `n` reads patient, the ones after them not.
  void patient_for(long n) { patient_ = n; }

  const char* name() const override { return "patient"; }
  serial_port_t* open(const char* path, int* err) override {
    serial_port_t* port = serial_backend_native()->open(path, err);
    return port ? new port_t(this, port) : nullptr;
  }
  void close(serial_port_t* port) override { delete static_cast<port_t*>(port); }
  com_resolve_t resolve(const std::string& text, bool strict, std::string* path) override {
    return serial_backend_native()->resolve(text, strict, path);
  }

 private:
  bool take_patience() {
    long n = patient_.load();
    while (n > 0 && !patient_.compare_exchange_weak(n, n == LONG_MAX ? n : n - 1)) {
    }
    return n > 0;
  }

  struct port_t final : serial_port_t {
    port_t(patient_reads_t* owner, serial_port_t* inner) : owner(owner), inner(inner) {}
    ~port_t() override { serial_backend_native()->close(inner); }
    int set_queue_sizes(uint32_t in, uint32_t out) override { return inner->set_queue_sizes(in, out); }
    int configure(const serial_line_t& line) override { return inner->configure(line); }
    int purge(bool input, bool output) override { return inner->purge(input, output); }
    int clear_errors(uint32_t* in, uint32_t* out) override { return inner->clear_errors(in, out); }
    serial_io_t read(uint8_t* buffer, uint32_t want, const serial_read_timeouts_t& t) override {
      if (!owner->take_patience()) return inner->read(buffer, want, t);
      const com_timing_t& real = com_timing_base();
      const uint64_t ms = 1000;
      serial_read_timeouts_t p = t;
      if (p.interval_us) p.interval_us = std::max<uint64_t>(p.interval_us, real.read_interval_ms * ms);
      if (p.total_us) {
        const uint64_t total = (uint64_t(real.read_per_byte_ms) * want + real.read_constant_ms) * ms;
        if (total > p.total_us) {
          p.total_us = total;
          if (p.per_byte_us || p.constant_us) p.per_byte_us = real.read_per_byte_ms * ms, p.constant_us = real.read_constant_ms * ms;
        }
      }
      if (p.wait_us) p.wait_us = std::max<uint64_t>(p.wait_us, real.read_wait_ms * ms);
      return inner->read(buffer, want, p);
    }
    serial_io_t read_available(uint8_t* buffer, uint32_t max) override { return inner->read_available(buffer, max); }
    serial_io_t write(const uint8_t* data, uint32_t length, uint64_t bound_us) override {
      return inner->write(data, length, bound_us);
    }
    const char* path() const override { return inner->path(); }
    void hang_up() override { inner->hang_up(); }
    void release_device() override { inner->release_device(); }

    patient_reads_t* owner;
    serial_port_t* inner;
  };

  std::atomic<long> patient_{LONG_MAX};
};

}  // namespace tw_test
