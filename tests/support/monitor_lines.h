// Checks tarnwick-cli monitor's lines against the simulator's own frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace tw_test {

// Every line of `out` is the simulator's frame n, n+1, ... from `first`
// on: "date time  uart1-can1  rx  ID  std can  [8]  data", the identifier
// counting up (mod 0x800) and data byte i the count shifted right by
// 8 * (i % 4). *frames: how many lines matched before the first that did not.
inline void expect_flood_lines(const std::string& out, int first, int* frames) {
  std::istringstream lines(out);
  std::string line;
  int n = first;
  *frames = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string date, time, route, dir, id, format, type, len;
    f >> date >> time >> route >> dir >> id >> format >> type >> len;
    ASSERT_EQ(route + " " + dir + " " + format + " " + type + " " + len, "uart1-can1 rx std can [8]") << line;
    ASSERT_EQ(std::stoul(id, nullptr, 16), static_cast<unsigned long>(n % 0x800)) << line;
    char data[32];
    const unsigned b0 = n & 0xFF, b1 = (n >> 8) & 0xFF;
    std::snprintf(data, sizeof data, "%02X %02X 00 00 %02X %02X 00 00", b0, b1, b0, b1);
    ASSERT_NE(line.find(std::string("[8]  ") + data), std::string::npos) << line;
    n++;
    (*frames)++;
  }
}

}  // namespace tw_test
