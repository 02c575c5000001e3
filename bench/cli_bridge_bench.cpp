// tarnwick-cli bridge under the simulator's flood on an unpaced pty: the
// frames per second a client that reads as fast as it can gets through the
// pseudo-terminal and through TCP, beside the same flood through monitor
// --format candump, and the ratio; then python-can's slcan interface on the
// pseudo-terminal, to show which side limits such a client. Prints figures;
// never fails on a time.
// Options: --frames N (default 300000), --quick (smoke run: 30000).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "module_sim.h"

// Measures three ways of taking the same flood from the simulated module: monitor's candump
// output, the slcan bridge read by this program, and the bridge read by a Python script. Each run
// has its own simulator and its own tarnwick-cli child, and starts the flood once the receiving
// side is set up, so that start-up time stays out of the figures. The children's output files
// carry the ready lines and results back to this process. Runs follow one another in one temporary
// folder and reuse file names, so they must not overlap. Monitor goes first because the bridge
// figures are printed as ratios to it.
extern char** environ;

namespace {

// Starts a child with stdin from /dev/null and both outputs in files; gives its pid, or -1 after
// printing the reason. args is taken by value because argv holds pointers into its strings, which
// must stay in place until posix_spawn returns. args[0] has to be a path, since PATH is not
// searched.
pid_t spawn(std::vector<std::string> args, const std::string& out, const std::string& err) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // O_TRUNC matters here: the bridge runs share bridge.out, and a ready line left by the run
  // before would send the next client to an endpoint that is gone.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself, so rc goes to strerror and errno is not
  // consulted.
  if (rc != 0) std::printf("cannot start %s: %s\n", args[0].c_str(), std::strerror(rc));
  return rc == 0 ? pid : -1;
}

// Waits for the exit (bounded); its code, -1 when it had to be killed.
int reap(pid_t pid, int bound_ms) {
  int status = 0;
  for (int i = 0; i < bound_ms; i++) {
    // WNOHANG keeps each look short, so the bound is counted in sleeps of 1 ms. A child ended by a
    // signal gives -1 as well.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  // Collects the killed child, which would otherwise stay behind as a zombie.
  waitpid(pid, &status, 0);
  return -1;
}

// Reads up to the first NUL byte, which for a text file is the whole of it. A file that is absent
// or still empty gives "", so callers can poll a child's output while it is being written.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s, '\0');
  return s;
}

// A count and the time it took; 300000 frames in 1.5 s give 200000 frames/s. A run that measured
// nothing keeps seconds at 0 and reports 0 instead of dividing by it.
struct rate_t {
  uint64_t frames = 0;
  double seconds = 0;
  double fps() const { return seconds > 0 ? double(frames) / seconds : 0; }
};

void start_sim(module_sim::Simulator& sim, const std::string& dir) {
  if (!sim.start("ttyBENCH", dir)) std::printf("simulator: %s\n", sim.error().c_str());
  sim.set_record_limit(4096);
  sim.set_loopback(false);
}

// Waits, for some 10 s at most, until the module has been switched to transfer mode, then 100 ms
// more so that the program is reading by the time the flood begins.
void wait_transfer(module_sim::Simulator& sim) {
  for (int i = 0; i < 10000 && !sim.transfer_mode(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The flood through monitor, from the flood's start to its exit.
rate_t run_monitor(const std::string& dir, uint64_t frames) {
  module_sim::Simulator sim("QRN260F");
  start_sim(sim, dir);
  // --count lets monitor end by itself after the last frame, and that exit is what stops the
  // clock.
  const pid_t pid = spawn({TARNWICK_BIN_DIR "/tarnwick-cli", "--workdir", dir + "/bin", "-q", "monitor", "--port",
                           sim.published_link(), "--format", "candump", "--count", std::to_string(frames)},
                          dir + "/monitor.out", dir + "/monitor.err");
  rate_t r;
  if (pid < 0) return r;
  wait_transfer(sim);
  const double t0 = now_s();
  sim.set_flood(true, frames);
  const int code = reap(pid, 120000);
  r.seconds = now_s() - t0;
  std::ifstream in(dir + "/monitor.out");
  // Candump prints one line per frame. The lines are counted after the exit, outside the measured
  // time.
  for (std::string l; std::getline(in, l);) r.frames++;
  if (code != 0) std::printf("monitor exit %d: %s\n", code, read_text(dir + "/monitor.err").c_str());
  return r;
}

// The bridge's ready line: what a client opens.
std::string wait_ready(const std::string& out_path) {
  // The captured word is the pseudo-terminal's path or the TCP host:port, whichever the bridge was
  // asked for.
  const std::regex ready("slcan bridge ready on (\\S+)");
  for (int i = 0; i < 30000; i++) {
    const std::string out = read_text(out_path);
    std::smatch m;
    if (std::regex_search(out, m, ready)) return m[1].str();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "";
}

// Opens the client's end of the bridge; gives a descriptor the caller closes, or -1.
int open_client(const std::string& where, bool tcp) {
  if (!tcp) {
    const int fd = open(where.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
      // Without raw mode the terminal would hold input back until a newline, turn the carriage
      // returns that end slcan lines into newlines, and echo the frames back to the bridge.
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
  }
  const size_t colon = where.rfind(':');
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(std::stoi(where.substr(colon + 1))));
  inet_pton(AF_INET, where.substr(0, colon).c_str(), &a.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until `frames` frame lines came or 3 s of silence; from the
// flood's start (t0) to the last frame byte, as monitor's figure runs to its exit.
rate_t read_frames(int fd, uint64_t frames, double t0, uint64_t* dropped_guess) {
  rate_t r;
  char buf[65536];
  double last = t0;
  while (r.frames < frames) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    // A classic frame with a standard identifier is a line such as "t1232AABB\r": one t, then only
    // hex digits. Counting that letter counts frames without looking for line ends, even when a
    // read cuts a line in two.
    for (ssize_t i = 0; i < n; i++) r.frames += buf[i] == 't';
    last = now_s();
  }
  // last moves only when data arrives, so the closing 3 s of silence are not counted; with no data
  // at all the time is 0.
  r.seconds = last - t0;
  *dropped_guess = frames - r.frames;
  return r;
}

// One bridge run with this process as the client. For TCP the bridge is given port 0, so the port
// to connect to is known only from its ready line.
rate_t run_bridge(const std::string& dir, uint64_t frames, bool tcp) {
  module_sim::Simulator sim("QRN260F");
  start_sim(sim, dir);
  const std::string out = dir + "/bridge.out", err = dir + "/bridge.err";
  const pid_t pid = spawn({TARNWICK_BIN_DIR "/tarnwick-cli", "--workdir", dir + "/bin", "-q", "bridge", "--port",
                           sim.published_link(), tcp ? "--slcan-tcp" : "--slcan", tcp ? "0" : dir + "/can0"},
                          out, err);
  rate_t r;
  if (pid < 0) return r;
  const std::string where = wait_ready(out);
  const int fd = where.empty() ? -1 : open_client(where, tcp);
  if (fd < 0) {
    std::printf("no client: %s\n", read_text(err).c_str());
  } else {
    char reply[8];
    // "O" opens the slcan channel. Its answer is read here, before the flood, so that it does not
    // mix with the frames.
    if (write(fd, "O\r", 2) == 2) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) > 0 && read(fd, reply, sizeof reply) <= 0) std::printf("no answer to O\n");
    }
    wait_transfer(sim);
    const double t0 = now_s();
    sim.set_flood(true, frames);
    uint64_t missing = 0;
    r = read_frames(fd, frames, t0, &missing);
    if (missing > 0) std::printf("  %llu frames did not reach the client\n", (unsigned long long)missing);
    close(fd);
  }
  // The bridge is given no frame count to stop at, so it is ended by a signal and then collected.
  kill(pid, SIGTERM);
  reap(pid, 30000);
  return r;
}

// python-can on the pseudo-terminal: frames it parses per second.
rate_t run_python(const std::string& dir, uint64_t frames) {
  rate_t r;
  // Without the modules the result stays at zero frames, and main prints no line for it.
  if (system("/usr/bin/python3 -c 'import can, serial' >/dev/null 2>&1") != 0) {
    std::printf("python-can with pyserial is missing: its figure is left out\n");
    return r;
  }
  module_sim::Simulator sim("QRN260F");
  start_sim(sim, dir);
  const std::string out = dir + "/bridge.out";
  const pid_t pid = spawn({TARNWICK_BIN_DIR "/tarnwick-cli", "--workdir", dir + "/bin", "-q", "bridge", "--port",
                           sim.published_link(), "--slcan", dir + "/can0"},
                          out, dir + "/bridge.err");
  if (pid < 0) return r;
  const std::string where = wait_ready(out);
  const std::string script = dir + "/client.py";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python opens it. The script prints "ready" after its version request and starts its
  // clock at the first frame, which keeps the interpreter's start out of the rate.
  std::ofstream(script) << "import sys, time, can\n"
                           "bus = can.Bus(interface='slcan', channel=sys.argv[1])\n"
                           "bus.get_version(5)\n"
                           "print('ready', flush=True)\n"
                           "n = int(sys.argv[2]); got = 0; first = None\n"
                           "while got < n:\n"
                           "    m = bus.recv(5)\n"
                           "    if m is None: break\n"
                           "    if first is None: first = time.time()\n"
                           "    got += 1\n"
                           "print(got, time.time() - first if first else 0)\n"
                           "bus.shutdown()\n";
  const pid_t py = spawn({"/usr/bin/python3", script, where, std::to_string(frames)}, dir + "/py.out", dir + "/py.err");
  // The flood waits for the script's "ready", so that frames do not pile up while Python is still
  // loading.
  for (int i = 0; i < 30000 && read_text(dir + "/py.out").find("ready") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sim.set_flood(true, frames);
  reap(py, 300000);
  // The blank in the format also matches a newline: "ready\n20000 1.25" gives 20000 frames in 1.25
  // s. If the script printed no result line, both fields stay 0.
  std::sscanf(read_text(dir + "/py.out").c_str(), "ready %llu %lf", reinterpret_cast<unsigned long long*>(&r.frames),
              &r.seconds);
  kill(pid, SIGTERM);
  reap(pid, 30000);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t frames = 300000;
  // Options apply in order, so "--quick --frames 1000" floods 1000 frames. A --frames without a
  // number after it is ignored.
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--quick") == 0) frames = 30000;
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::strtoull(argv[++i], nullptr, 10);
  }
  char tmpl[] = "/tmp/tw-cli-bridge-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("folder");
    return 1;
  }
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/bin");
  std::printf("tarnwick-cli bridge: module -> client, %llu CAN frames of 8 bytes flooded on an unpaced pty\n",
              (unsigned long long)frames);
  const rate_t monitor = run_monitor(dir, frames);
  std::printf("%-34s %9.0f frames/s (%llu frames)\n", "monitor --format candump", monitor.fps(),
              (unsigned long long)monitor.frames);
  const rate_t pty = run_bridge(dir, frames, false);
  std::printf("%-34s %9.0f frames/s (%llu frames), %.2f x monitor\n", "bridge, pseudo-terminal client", pty.fps(),
              (unsigned long long)pty.frames, monitor.fps() > 0 ? pty.fps() / monitor.fps() : 0);
  const rate_t tcp = run_bridge(dir, frames, true);
  std::printf("%-34s %9.0f frames/s (%llu frames), %.2f x monitor\n", "bridge, TCP client", tcp.fps(),
              (unsigned long long)tcp.frames, monitor.fps() > 0 ? tcp.fps() / monitor.fps() : 0);
  // Python gets at most 20000 frames: the default 300000 is cut to that, while --frames 5000 stays
  // 5000. The rates can still be compared, as each is divided by its own time.
  const uint64_t py_frames = frames < 20000 ? frames : 20000;
  const rate_t py = run_python(dir, py_frames);
  if (py.frames > 0)
    std::printf("%-34s %9.0f frames/s (%llu frames): the bridge carries %.0f x what python-can parses\n",
                "python-can slcan, pseudo-terminal", py.fps(), (unsigned long long)py.frames,
                py.fps() > 0 ? pty.fps() / py.fps() : 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
