// Clocks shared by the benchmarks.
#pragma once

#include <time.h>

inline double bench_seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Monotonic wall time and the calling thread's CPU time, in seconds.
inline double now_s() { return bench_seconds(CLOCK_MONOTONIC); }
inline double thread_cpu_s() { return bench_seconds(CLOCK_THREAD_CPUTIME_ID); }
