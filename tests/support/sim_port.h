// An in-process simulator and a port of the program's serial layer on it.
#pragma once

#include <gtest/gtest.h>

#include "module_sim.h"
#include "serial/serial_port.h"

struct sim_port_t {
  module_sim::Simulator sim;
  serial_port_t* port = nullptr;
  explicit sim_port_t(const char* model) : sim(model) {
    EXPECT_TRUE(sim.start()) << sim.error();
    int err = 0;
    port = serial_backend()->open(sim.slave_path().c_str(), &err);
    EXPECT_NE(port, nullptr) << "errno " << err;
    if (port) port->configure(serial_line_t{});
  }
};
