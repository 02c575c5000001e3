// tarnwick-cli monitor --format candump with a filter, as a child process,
// under the simulator's flood on an unpaced pty: the rate at which it takes
// the frames (from the first to the last line's time stamp, and from the
// flood's start to the program's end) and the frames lost (the simulator's
// count against the lines printed). Prints figures; never fails on a time.
// Options: --frames N (default 1000000 classic, N/5 CAN FD), --quick (smoke
// run: 50000).
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "module_sim.h"

extern char** environ;

namespace {

struct result_t {
  uint64_t sent = 0, lines = 0;
  double stamp_seconds = 0, wall_seconds = 0;
  int code = -1;
  std::string err;
};

double stamp_of(const std::string& line) {
  return line.size() > 2 && line[0] == '(' ? std::strtod(line.c_str() + 1, nullptr) : 0;
}

bool run(const std::string& dir, const char* label, uint8_t flags, size_t length, uint64_t frames, result_t* out) {
  module_sim::Simulator sim("QRN260F");
  if (!sim.start("ttyBENCH", dir)) {
    std::printf("simulator: %s\n", sim.error().c_str());
    return false;
  }
  sim.set_record_limit(4096);  // the simulator's own logs stay small
  sim.set_loopback(false);
  sim.set_own_frame(flags, length);

  const std::string log = dir + "/" + label + ".log", err = dir + "/" + label + ".err";
  const std::string cli = TARNWICK_BIN_DIR "/tarnwick-cli";
  // A filter every frame passes, so that each one is matched and printed.
  std::vector<std::string> args = {cli,      "--workdir", dir + "/bin", "-q",      "monitor", "--port",
                                   sim.published_link(),    "--format",   "candump", "--filter", "000:000",
                                   "--count", std::to_string(frames)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cli.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    std::printf("cannot start %s: %s\n", cli.c_str(), std::strerror(rc));
    return false;
  }
  for (int i = 0; i < 10000 && !sim.transfer_mode(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // "transfer" goes out before the link reads
  const double t0 = now_s();
  sim.set_flood(true, frames);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 120000 && !ended; i++) {  // two minutes at most
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  out->wall_seconds = now_s() - t0;
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  out->code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out->sent = sim.own_frames_sent();
  std::ifstream in(log);
  std::string line, first, last;
  while (std::getline(in, line)) {
    if (out->lines++ == 0) first = line;
    last = line;
  }
  out->stamp_seconds = stamp_of(last) - stamp_of(first);
  std::ifstream e(err);
  std::getline(e, out->err, '\0');
  std::remove(log.c_str());
  return true;
}

void report(const char* label, const result_t& r) {
  const double fps = r.stamp_seconds > 0 ? double(r.lines > 0 ? r.lines - 1 : 0) / r.stamp_seconds : 0;
  const double wall_fps = r.wall_seconds > 0 ? double(r.lines) / r.wall_seconds : 0;
  std::printf("%-22s %9.0f frames/s (time stamps), %9.0f frames/s (flood to exit)  sent %llu printed %llu lost %lld exit %d\n",
              label, fps, wall_fps, (unsigned long long)r.sent, (unsigned long long)r.lines,
              (long long)(r.sent - r.lines), r.code);
  if (!r.err.empty()) std::printf("%-22s stderr: %s\n", "", r.err.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t frames = 1000000;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--quick") == 0) frames = 50000;
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::strtoull(argv[++i], nullptr, 10);
  }
  char tmpl[] = "/tmp/tw-cli-monitor-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("folder");
    return 1;
  }
  const std::string dir = tmpl;
  std::printf("tarnwick-cli monitor --format candump --filter 000:000, flood on an unpaced pty\n");
  result_t classic, fd;
  if (run(dir, "CAN 8 bytes", 0x00, 8, frames, &classic)) report("CAN 8 bytes", classic);
  if (run(dir, "CAN FD 64 bytes", 0x80, 64, frames / 5, &fd)) report("CAN FD 64 bytes", fd);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
