// A serial port for tests that change one or two of its calls.
#pragma once

#include "serial/serial_port.h"

namespace tw_test {

// Every call succeeds at once and moves no byte.
struct null_port_t : serial_port_t {
  explicit null_port_t(const char* name = "null") : name_(name) {}
  int set_queue_sizes(uint32_t, uint32_t) override { return 0; }
  int configure(const serial_line_t&) override { return 0; }
  int purge(bool, bool) override { return 0; }
  int clear_errors(uint32_t*, uint32_t*) override { return 0; }
  serial_io_t read(uint8_t*, uint32_t, const serial_read_timeouts_t&) override { return {}; }
  serial_io_t read_available(uint8_t*, uint32_t) override { return {}; }
  serial_io_t write(const uint8_t*, uint32_t, uint64_t) override { return {}; }
  const char* path() const override { return name_; }

 private:
  const char* name_;
};

}  // namespace tw_test
