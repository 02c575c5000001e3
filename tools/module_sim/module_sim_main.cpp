// module_sim: one simulated module on a pseudo-terminal, published as a
// port link, until SIGINT or SIGTERM.
#include <getopt.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_sim.h"

namespace {

const char kHelp[] =
    "usage: module_sim --model MODEL [options]\n"
    "\n"
    "Simulates one module on a pseudo-terminal and publishes the port as the\n"
    "link DIR/NAME, which the program lists as a serial port. Runs until\n"
    "SIGINT or SIGTERM and removes the link on exit.\n"
    "\n"
    "  --model MODEL      QRN260F, QRN290F, QRN291F, QRN120E, QRN151E or QRN150E\n"
    "                     (default QRN260F)\n"
    "  --name NAME        link name (default ttySIM0)\n"
    "  --dir DIR          link folder (default $TARNWICK_SIM_DIR, else /tmp/tarnwick-sim)\n"
    "  --transfer         start in transfer mode (default: configuration mode)\n"
    "  --verbose          print every request received\n"
    "  --help             this text\n"
    "\n"
    "Transfer mode (entered with \"transfer\", left with \"config\"):\n"
    "  --no-loopback      do not echo the host's frames back as received frames\n"
    "  --no-crc           frames without CRC both ways (default: with CRC, the\n"
    "                     program's CRC mode must match)\n"
    "  --beat MS          send one frame of our own every MS milliseconds\n"
    "  --flood            send our own frames as fast as the port takes them\n"
    "\n"
    "Faults (request numbers count, from 1, the requests that expect an answer,\n"
    "answered or not, since the port was opened; N may be 'every' where noted):\n"
    "  --silent           never answer\n"
    "  --answer-first N   answer only the first N requests\n"
    "  --bad-check N      wrong CRC or XOR on request N (or every)\n"
    "  --bad-status N     status other than 0x80 / 0x13 on request N (or every);\n"
    "                     the refused value is not stored\n"
    "  --status HEX       the status then sent (default 81)\n"
    "  --short K          send only the first K bytes of each reply\n"
    "  --junk-before HEX  bytes sent before each reply, e.g. 00FF55\n"
    "  --junk-after HEX   bytes sent after each reply\n"
    "  --babble HEX       in configuration mode, send these bytes over and over\n"
    "                     without a pause; replies still go out in between\n"
    "  --delay MS         wait MS milliseconds before each reply\n"
    "  --pace BAUD        pace both directions at BAUD (9600 8N2: 11 bits a byte)\n"
    "  --bits N           bits per byte when paced (default 11)\n"
    "  --hang-up-rx N     close the port's far end once N bytes were received\n"
    "  --hang-up-tx N     close the port's far end once N bytes were sent\n"
    "  --reopen MS        after a hang-up, open a fresh port behind the same link\n"
    "                     MS milliseconds later (default: stay hung up)\n";

volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

bool parse_long(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || end == text || *end) return false;
  *out = v;
  return true;
}

bool parse_request_number(const char* text, int* out) {
  if (strcmp(text, "every") == 0) {
    *out = module_sim::Faults::kEvery;
    return true;
  }
  long v;
  if (!parse_long(text, &v) || v < 1 || v > 1000000000) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_hex(const char* text, std::vector<uint8_t>* out) {
  out->clear();
  std::string digits;
  for (const char* p = text; *p; p++) {
    if (*p == ' ' || *p == ':' || *p == ',') continue;
    if (!isxdigit(static_cast<unsigned char>(*p))) return false;
    digits += *p;
  }
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) out->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

void print_request(const module_sim::Request& q) {
  printf("%s #%d:", module_sim::kind_name(q.kind), q.number);
  for (uint8_t b : q.bytes) printf(" %02X", b);
  printf("\n");
  fflush(stdout);
}

int usage_error(const char* what, const char* arg) {
  fprintf(stderr, "module_sim: %s: %s (see --help)\n", what, arg ? arg : "");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string model = "QRN260F", name = "ttySIM0", dir;
  bool transfer = false, verbose = false, loopback = true, crc = true, flood = false;
  long beat = 0, reopen_ms = -1;
  module_sim::Faults f;

  enum {
    O_MODEL = 256, O_NAME, O_DIR, O_TRANSFER, O_VERBOSE, O_HELP, O_NO_LOOPBACK, O_CRC, O_NO_CRC, O_BEAT,
    O_FLOOD, O_SILENT, O_ANSWER_FIRST, O_BAD_CHECK, O_BAD_STATUS, O_STATUS, O_SHORT,
    O_JUNK_BEFORE, O_JUNK_AFTER, O_BABBLE, O_DELAY, O_PACE, O_BITS, O_HANG_RX, O_HANG_TX, O_REOPEN,
  };
  const option opts[] = {
      {"model", required_argument, nullptr, O_MODEL},
      {"name", required_argument, nullptr, O_NAME},
      {"dir", required_argument, nullptr, O_DIR},
      {"transfer", no_argument, nullptr, O_TRANSFER},
      {"verbose", no_argument, nullptr, O_VERBOSE},
      {"help", no_argument, nullptr, O_HELP},
      {"no-loopback", no_argument, nullptr, O_NO_LOOPBACK},
      {"crc", no_argument, nullptr, O_CRC},  // the default; kept for old command lines
      {"no-crc", no_argument, nullptr, O_NO_CRC},
      {"beat", required_argument, nullptr, O_BEAT},
      {"flood", no_argument, nullptr, O_FLOOD},
      {"silent", no_argument, nullptr, O_SILENT},
      {"answer-first", required_argument, nullptr, O_ANSWER_FIRST},
      {"bad-check", required_argument, nullptr, O_BAD_CHECK},
      {"bad-status", required_argument, nullptr, O_BAD_STATUS},
      {"status", required_argument, nullptr, O_STATUS},
      {"short", required_argument, nullptr, O_SHORT},
      {"junk-before", required_argument, nullptr, O_JUNK_BEFORE},
      {"junk-after", required_argument, nullptr, O_JUNK_AFTER},
      {"babble", required_argument, nullptr, O_BABBLE},
      {"delay", required_argument, nullptr, O_DELAY},
      {"pace", required_argument, nullptr, O_PACE},
      {"bits", required_argument, nullptr, O_BITS},
      {"hang-up-rx", required_argument, nullptr, O_HANG_RX},
      {"hang-up-tx", required_argument, nullptr, O_HANG_TX},
      {"reopen", required_argument, nullptr, O_REOPEN},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  long v;
  std::vector<uint8_t> bytes;
  while ((c = getopt_long(argc, argv, "", opts, nullptr)) != -1) {
    switch (c) {
      case O_MODEL: model = optarg; break;
      case O_NAME: name = optarg; break;
      case O_DIR: dir = optarg; break;
      case O_TRANSFER: transfer = true; break;
      case O_VERBOSE: verbose = true; break;
      case O_HELP: fputs(kHelp, stdout); return 0;
      case O_NO_LOOPBACK: loopback = false; break;
      case O_CRC: crc = true; break;
      case O_NO_CRC: crc = false; break;
      case O_BEAT:
        if (!parse_long(optarg, &beat) || beat < 1) return usage_error("bad --beat", optarg);
        break;
      case O_FLOOD: flood = true; break;
      case O_SILENT: f.silent = true; break;
      case O_ANSWER_FIRST:
        if (!parse_long(optarg, &v) || v < 0 || v > 1000000000) return usage_error("bad --answer-first", optarg);
        f.answer_first = static_cast<int>(v);
        break;
      case O_BAD_CHECK:
        if (!parse_request_number(optarg, &f.bad_check_on)) return usage_error("bad --bad-check", optarg);
        break;
      case O_BAD_STATUS:
        if (!parse_request_number(optarg, &f.bad_status_on)) return usage_error("bad --bad-status", optarg);
        break;
      case O_STATUS:
        if (!parse_hex(optarg, &bytes) || bytes.size() != 1) return usage_error("bad --status", optarg);
        f.bad_status = bytes[0];
        break;
      case O_SHORT:
        if (!parse_long(optarg, &v) || v < 0 || v > 100000) return usage_error("bad --short", optarg);
        f.short_reply = static_cast<int>(v);
        break;
      case O_JUNK_BEFORE:
        if (!parse_hex(optarg, &f.junk_before)) return usage_error("bad --junk-before", optarg);
        break;
      case O_JUNK_AFTER:
        if (!parse_hex(optarg, &f.junk_after)) return usage_error("bad --junk-after", optarg);
        break;
      case O_BABBLE:
        if (!parse_hex(optarg, &f.babble) || f.babble.empty()) return usage_error("bad --babble", optarg);
        break;
      case O_DELAY:
        if (!parse_long(optarg, &v) || v < 0 || v > 3600000) return usage_error("bad --delay", optarg);
        f.reply_delay_ms = static_cast<int>(v);
        break;
      case O_PACE:
        if (!parse_long(optarg, &v) || v < 1 || v > 100000000) return usage_error("bad --pace", optarg);
        f.pace_baud = static_cast<unsigned>(v);
        break;
      case O_BITS:
        if (!parse_long(optarg, &v) || v < 1 || v > 64) return usage_error("bad --bits", optarg);
        f.bits_per_byte = static_cast<unsigned>(v);
        break;
      case O_HANG_RX:
        if (!parse_long(optarg, &f.hang_up_after_rx) || f.hang_up_after_rx < 0) return usage_error("bad --hang-up-rx", optarg);
        break;
      case O_HANG_TX:
        if (!parse_long(optarg, &f.hang_up_after_tx) || f.hang_up_after_tx < 0) return usage_error("bad --hang-up-tx", optarg);
        break;
      case O_REOPEN:
        if (!parse_long(optarg, &reopen_ms) || reopen_ms < 0) return usage_error("bad --reopen", optarg);
        break;
      default:
        return 2;
    }
  }
  if (optind < argc) return usage_error("unexpected argument", argv[optind]);
  if (!module_sim::family_of(model, nullptr)) return usage_error("unknown model", model.c_str());
  if (name.empty() || name.find('/') != std::string::npos) return usage_error("bad --name", name.c_str());

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  module_sim::Simulator sim(model);
  sim.set_record_limit(1 << 20);
  sim.set_faults(f);
  sim.set_loopback(loopback);
  sim.set_transfer_crc(crc);
  sim.set_beat_ms(static_cast<int>(beat));
  sim.set_flood(flood);
  sim.set_transfer_mode(transfer);
  if (!sim.start(name, dir)) {
    fprintf(stderr, "module_sim: %s\n", sim.error().c_str());
    return 1;
  }
  printf("module_sim: %s on %s, published as %s\n", model.c_str(), sim.slave_path().c_str(),
         sim.published_link().c_str());
  fflush(stdout);

  size_t shown = 0;
  long hung_for = 0;
  while (!g_stop) {
    timespec ts{0, 50 * 1000000L};
    nanosleep(&ts, nullptr);
    if (verbose) {
      std::vector<module_sim::Request> reqs = sim.requests();
      if (reqs.size() < shown) shown = 0;  // the record was trimmed
      for (; shown < reqs.size(); shown++) print_request(reqs[shown]);
    }
    if (sim.hung_up() && reopen_ms >= 0) {
      hung_for += 50;
      if (hung_for >= reopen_ms) {
        hung_for = 0;
        if (sim.reopen())
          printf("module_sim: reopened on %s\n", sim.slave_path().c_str());
        else
          fprintf(stderr, "module_sim: reopen failed: %s\n", sim.error().c_str());
        fflush(stdout);
      }
    }
  }
  sim.stop();
  return 0;
}
