// tarnwick-cli: the module configuration tool without a window. The same
// core, serial layer and workers as the window; progress and failures go to
// the console (cli_ops.h).
#include "cli/cli.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_args.h"
#include "cli/cli_bridge_os.h"
#include "cli/cli_ops.h"
#include "cli/cli_os.h"
#include "cli/cli_transfer.h"
#include "device/config_file.h"
#include "device/dev_info.h"
#include "device/families.h"
#include "device/family.h"
#include "device/launch.h"
#include "device/mutex_hold.h"
#include "device/report.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "toolkit/lang.h"
#include "toolkit/process_end.h"
#include "toolkit/program_paths.h"

namespace {

constexpr uint32_t kOperationBoundMs = 240000;  // beyond every worker's own time-outs (34 slow replies)

// The command running, for the way to its help after a usage error.
std::string g_command;

// Texts from a file or the command line are shown with their control
// characters escaped: they must not drive the terminal.
std::string shown_text(const std::string& text) { return config_text_shown(text); }

// One JSON document on one line, as scripts read it: UTF-8 kept, bytes that
// are not UTF-8 replaced rather than failing the command.
std::string json_dump(const nlohmann::ordered_json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int usage(const std::string& what) { return cli_usage_error(g_command, what); }

int file_error(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "tarnwick-cli: %s: %s\n", shown_text(path).c_str(), what.c_str());
  return CLI_EXIT_FILE;
}

// A path given on the command line, made absolute before the working
// folder changes.
std::string absolute(const std::string& path) {
  // A path from the root (on Windows also one without a drive) stays.
  if (path.empty() || path == "-" || std::filesystem::path(path).has_root_directory()) return path;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return path;
  return cwd.string() + "/" + path;
}

// The code-mode choice --form names for a family (0 or 1); -1 if unknown.
int form_choice(family_t family, const std::string& form) {
  const config_family_t* fam = config_family(family);
  if (form.empty()) return 0;
  for (int i = 0; i < 2; i++)
    if (fam != nullptr && form == fam->form_names[i]) return i;
  return -1;
}

// A model name as typed, in any case: the registry's spelling, or "".
std::string model_named(const std::string& text) {
  for (const model_entry_t& m : MODEL_TABLE) {
    const char* name = m.name;
    bool same = text.size() == std::strlen(name);
    for (size_t i = 0; same && i < text.size(); i++)
      same = std::toupper(static_cast<unsigned char>(text[i])) == static_cast<unsigned char>(name[i]);
    if (same) return name;
  }
  return "";
}

// Transfer mode exists only in the QRN260F family: the others' connect
// sends no "config", so a module of theirs put into transfer mode by a
// stray "transfer" would never answer again. "" or why a command in
// transfer mode refuses the model.
std::string transfer_model_refusal(const std::string& command, const std::string& model) {
  if (model_family(model.c_str()) == FAMILY_QRN260F) return "";
  return command + " works only with the QRN260F family (QRN260F, QRN290F, QRN291F), not " + model;
}

std::atomic<bool> g_signalled{false};

void on_stop(cli_stop_t why) {
  // A broken output stops the run like Ctrl-C, also when it breaks again
  // while the module is put back into configuration mode.
  if (why == CLI_STOP_OUTPUT_GONE) {
    cli_request_interrupt();
    return;
  }
  // A second Ctrl-C does not wait for the module.
  if (g_signalled.exchange(true)) process_end_now(CLI_EXIT_INTERRUPTED);
  cli_request_interrupt();
}

int interrupted_exit() {
  std::fprintf(stderr, "tarnwick-cli: interrupted\n");
  return CLI_EXIT_INTERRUPTED;
}

// ---------------------------------------------------------------- operations

// What a failed operation means for the exit code; prints the failure.
int failed(const cli_outcome_t& out, family_op_t op) {
  if (out.interrupted) return interrupted_exit();
  if (out.timed_out) {
    std::fprintf(stderr, "tarnwick-cli: the operation did not end in time\n");
    return CLI_EXIT_MODULE;
  }
  std::fprintf(stderr, "tarnwick-cli: %s (error log: %s)\n", lang_text(out.fail_text).c_str(),
               absolute(err_log_path()).c_str());
  return op == FAMILY_OP_CONNECT && !out.port_opened ? CLI_EXIT_PORT : CLI_EXIT_MODULE;
}

// Sets the tool up for one model, as the window's model list does.
bool select_model(const std::string& model) {
  family_t family = model_family(model.c_str());
  if (!cli_family_ready(family)) return false;
  current_model_set(model.c_str());
  // Port names resolve through the map discovery fills, as in the port list.
  com_port_map_from_found(com_ports_find());
  return true;
}

// Connect, then op; the port is closed at the end whatever happened.
int connect_and(family_t family, const worker_args_t& args, family_op_t op) {
  cli_outcome_t out = cli_run(family, FAMILY_OP_CONNECT, args, kOperationBoundMs);
  if (!out.ok) {
    family_port_close(family);
    return failed(out, FAMILY_OP_CONNECT);
  }
  out = cli_run(family, op, args, kOperationBoundMs);
  if (!out.ok) {
    family_port_close(family);
    return failed(out, op);
  }
  return CLI_EXIT_OK;
}

// The current properties of the family as a configuration file's text.
std::string current_doc(family_t family, const std::string& model) {
  const family_state_t state = family_state(family);
  mutex_hold hold(state.lock);
  return config_doc_render(model.c_str(), state.props);
}

// The family's code view after a change of its properties: the window's
// render (and, for a family whose pages keep the block themselves, its
// code view, which packs).
void render(family_t family) {
  const family_desc_t* desc = family_desc(family);
  if (desc == nullptr) return;
  if (desc->code_view != nullptr) desc->code_view(nullptr);
  if (desc->render != nullptr) desc->render();
}

int cmd_ports(const cli_args_t& a) {
  const std::vector<com_port_found_t> found = com_ports_find();
  if (a.json) {
    // Every field always there, "" where nothing is known.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const com_port_found_t& p : found)
      list.push_back({{"name", p.name},
                      {"path", p.path},
                      {"kind", p.kind},
                      {"vendor_id", p.vendor_id},
                      {"product_id", p.product_id},
                      {"manufacturer", p.manufacturer},
                      {"product", p.product},
                      {"serial", p.serial},
                      {"driver", p.driver},
                      {"by_id", p.by_id},
                      {"friendly", p.friendly},
                      {"description", com_port_description(p)}});
    std::printf("%s\n", json_dump(list).c_str());
    return CLI_EXIT_OK;
  }
  // Name and path first, as before, so scripts that cut them keep working;
  // what the port is follows in a third column where something is known.
  for (const com_port_found_t& p : found) {
    const std::string desc = com_port_description(p);
    std::printf("%s\t%s%s%s\n", p.name.c_str(), p.path.c_str(), desc.empty() ? "" : "\t", desc.c_str());
  }
  return CLI_EXIT_OK;
}

int cmd_read(const cli_args_t& a) {
  const std::string model = model_named(a.model);
  if (model.empty()) return usage("unknown model " + shown_text(a.model));
  family_t family = model_family(model.c_str());
  int choice = form_choice(family, a.form);
  if (choice < 0) return usage("unknown --form " + shown_text(a.form) + " for " + model);
  if (!select_model(model)) return usage("no workers for " + model);
  const worker_args_t args{nullptr, model, a.port, com_timing_base()};
  cli_set_code_mode(choice);
  render(family);

  int rc = connect_and(family, args, FAMILY_OP_READ);
  if (rc != CLI_EXIT_OK) return rc;
  const std::string text = current_doc(family, model);
  family_port_close(family);
  if (a.output.empty() || a.output == "-") {
    std::fputs(text.c_str(), stdout);
    return CLI_EXIT_OK;
  }
  const family_state_t state = family_state(family);
  std::string error;
  mutex_hold hold(state.lock);
  if (config_doc_save(a.output.c_str(), model.c_str(), state.props, &error) != RET_OK)
    return file_error(a.output, error);
  return CLI_EXIT_OK;
}

int cmd_write(const cli_args_t& a) {
  const std::string path = absolute(a.file);
  config_doc_t doc;
  std::string error;
  if (!config_doc_load(path.c_str(), &doc, &error)) return file_error(path, error);
  int choice = form_choice(doc.family, a.form);
  if (choice < 0) return usage("unknown --form " + shown_text(a.form) + " for " + doc.model);
  if (!select_model(doc.model)) return usage("no workers for " + doc.model);
  const worker_args_t args{nullptr, doc.model, a.port, com_timing_base()};
  cli_set_code_mode(choice);
  const family_state_t state = family_state(doc.family);
  {
    mutex_hold hold(state.lock);
    config_doc_apply(doc, state.props);
  }
  render(doc.family);

  int rc = connect_and(doc.family, args, FAMILY_OP_WRITE);
  if (rc != CLI_EXIT_OK) return rc;
  cli_outcome_t out = cli_run(doc.family, FAMILY_OP_READ, args, kOperationBoundMs);
  family_port_close(doc.family);
  if (!out.ok) return failed(out, FAMILY_OP_READ);

  config_doc_t back;
  if (!config_doc_parse(current_doc(doc.family, doc.model), &back, &error)) {
    std::fprintf(stderr, "tarnwick-cli: the module holds a configuration out of range: %s\n", error.c_str());
    return CLI_EXIT_DIFFERENT;
  }
  // The module's own values (its version) are not part of what was written.
  doc.module.reset(object_default_create());
  back.module.reset(object_default_create());
  std::vector<std::string> lines = config_doc_diff(doc, back);
  if (lines.empty()) return CLI_EXIT_OK;
  std::fprintf(stderr, "tarnwick-cli: the module holds something else after the write (file -> module):\n");
  for (const std::string& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
  return CLI_EXIT_DIFFERENT;
}

int cmd_code(const cli_args_t& a) {
  config_doc_t doc;
  std::string error;
  if (!config_doc_load(absolute(a.file).c_str(), &doc, &error)) return file_error(a.file, error);
  int choice = form_choice(doc.family, a.form);
  if (choice < 0) return usage("unknown --form " + shown_text(a.form) + " for " + doc.model);
  std::string text = config_doc_code_text(doc, choice);
  // The QRN120E and QRN151E texts have no line end of their own.
  if (text.empty() || text.back() != '\n') text += '\n';
  std::fputs(text.c_str(), stdout);
  return CLI_EXIT_OK;
}

int cmd_diff(const cli_args_t& a) {
  const std::string* const files[2] = {&a.file, &a.file2};
  config_doc_t docs[2];
  for (int i = 0; i < 2; i++) {
    std::string error;
    if (!config_doc_load(absolute(*files[i]).c_str(), &docs[i], &error)) return file_error(*files[i], error);
  }
  const std::vector<config_diff_t> diffs = config_doc_differences(docs[0], docs[1]);
  if (a.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const config_diff_t& d : diffs) list.push_back({{"key", d.key}, {"from", d.from}, {"to", d.to}});
    const nlohmann::ordered_json doc = {{"same", diffs.empty()}, {"differences", list}};
    std::printf("%s\n", json_dump(doc).c_str());
  } else {
    for (const std::string& l : config_doc_diff(docs[0], docs[1])) std::printf("%s\n", l.c_str());
  }
  return diffs.empty() ? CLI_EXIT_OK : CLI_EXIT_DIFFERENT;
}

bool parse_number(const std::string& text, uint64_t max, uint64_t* out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  *out = std::stoull(text);
  return *out <= max;
}

// monitor and send: connect as the window does, then the data link in
// transfer mode on that port, and back to configuration mode at the end.
int cmd_transfer(const cli_args_t& a) {
  const bool send = a.command == "send";
  const bool replay = a.command == "replay";
  const bool bridge = a.command == "bridge";
  const std::string model = a.model.empty() ? "QRN260F" : model_named(a.model);
  family_t family = model_family(model.c_str());
  if (family == FAMILY_NONE) return usage("unknown model " + shown_text(a.model));
  const std::string refusal = transfer_model_refusal(a.command, model);
  if (!refusal.empty()) return usage(refusal);
  if (a.crc != "0" && a.crc != "1") return usage("--crc is 0 or 1");
  const uint8_t crc = a.crc == "1" ? 1 : 0;
  uint64_t count = 0, seconds = 0;
  data_link_send_t frame{};
  cli_monitor_t monitor;
  std::vector<cli_replay_frame_t> frames;
  int32_t gap_ms = -1;
  cli_bridge_t bridge_options;
  std::string tcp_host = "127.0.0.1", tcp_port;
  if (bridge) {
    if (a.slcan.empty() == a.slcan_tcp.empty()) return usage("bridge needs --slcan PATH or --slcan-tcp [HOST:]PORT");
    if (!a.route.empty()) {
      data_link_send_t r{};
      std::string error;
      if (!cli_send_frame_parse(a.route, "0", false, false, "", &r, &error)) return usage(error);
      bridge_options.route = r.route;
    }
    bridge_options.crc_mode = crc;
    // The model's digits, as N answers them: "0260" for QRN260F.
    bridge_options.serial = "0" + model.substr(3, 3);
    if (!a.slcan_tcp.empty()) {
      const size_t colon = a.slcan_tcp.rfind(':');
      tcp_port = colon == std::string::npos ? a.slcan_tcp : a.slcan_tcp.substr(colon + 1);
      if (colon != std::string::npos && colon > 0) tcp_host = a.slcan_tcp.substr(0, colon);
      if (tcp_host.size() > 2 && tcp_host.front() == '[' && tcp_host.back() == ']')
        tcp_host = tcp_host.substr(1, tcp_host.size() - 2);
      uint64_t port = 0;
      if (!parse_number(tcp_port, 65535, &port)) return usage("--slcan-tcp takes [HOST:]PORT, PORT 0 to 65535");
    }
  } else if (replay) {
    uint32_t route = 0;
    if (!a.route.empty()) {
      data_link_send_t r{};
      std::string error;
      if (!cli_send_frame_parse(a.route, "0", false, false, "", &r, &error)) return usage(error);
      route = r.route;
    }
    uint64_t gap = 0;
    if (!a.gap.empty() && !parse_number(a.gap, 3600000, &gap)) return usage("--gap takes a whole number of milliseconds");
    if (!a.gap.empty()) gap_ms = static_cast<int32_t>(gap);
    // Read whole before the port is touched: a log with a bad line sends nothing.
    std::string error;
    const std::string shown = shown_text(a.file);
    if (!cli_replay_load(a.file, shown, route, &frames, &error)) {
      std::fputs(error.c_str(), stderr);
      std::fprintf(stderr, "tarnwick-cli: %s: nothing sent\n", shown.c_str());
      return CLI_EXIT_FILE;
    }
  } else if (send) {
    std::string error;
    if (!cli_send_frame_parse(a.route, a.id, a.ext, a.fd, a.data, &frame, &error))
      return usage(error);
  } else if (!parse_number(a.count, UINT32_MAX, &count) || !parse_number(a.seconds, 86400, &seconds)) {
    return usage("--count and --seconds take a whole number");
  } else {
    if (!a.format.empty() && a.format != "text" && a.format != "candump" && a.format != "json")
      return usage("--format is text, candump or json");
    // Its table would break the one object a line.
    if (a.format == "json" && a.stats) return usage("--stats is for the text and candump formats");
    std::string error;
    if (!can_filter_parse(a.filter, &monitor.filters, &error)) return usage(error);
    monitor.crc_mode = crc;
    monitor.count = count;
    monitor.seconds = static_cast<uint32_t>(seconds);
    monitor.candump = a.format == "candump";
    monitor.json = a.format == "json";
    monitor.stats = a.stats;
    monitor.record_path = a.record;
  }
  if (!select_model(model)) return usage("no workers for " + model);
  // The bridge's own end first: one that cannot open leaves the module alone.
  cli_bridge_server_t* server = nullptr;
  if (bridge) {
    std::string error;
    server = !a.slcan.empty() ? cli_bridge_pty_open(a.slcan, &error) : cli_bridge_tcp_open(tcp_host, tcp_port, &error);
    if (server == nullptr) {
      std::fprintf(stderr, "tarnwick-cli: %s\n", shown_text(error).c_str());
      return CLI_EXIT_PORT;
    }
  }

  cli_outcome_t out =
      cli_run(family, FAMILY_OP_CONNECT, worker_args_t{nullptr, model, a.port, com_timing_base()}, kOperationBoundMs);
  if (!out.ok) {
    family_port_close(family);
    cli_bridge_close(server);
    return failed(out, FAMILY_OP_CONNECT);
  }
  uint64_t replayed = 0;
  const int rc = send     ? cli_send(crc, frame, 5000)
                 : replay ? cli_replay(crc, frames, gap_ms, &replayed)
                 : bridge ? cli_bridge(bridge_options, server)
                          : cli_monitor(monitor);
  if (server != nullptr) cli_bridge_close(server);
  if (replay) std::fprintf(stderr, "tarnwick-cli: %llu of %zu frames sent\n", static_cast<unsigned long long>(replayed),
                           frames.size());
  family_port_close(family);
  if (rc == CLI_TRANSFER_PORT_LOST) {
    std::fprintf(stderr, "tarnwick-cli: %s: the port was lost (the module unplugged or the line hung up)\n",
                 a.port.c_str());
    return CLI_EXIT_PORT;
  }
  if (cli_interrupt_requested()) return interrupted_exit();
  if (rc < 0) std::fprintf(stderr, "tarnwick-cli: the data link could not start\n");
  if (rc > 0) std::fprintf(stderr, "tarnwick-cli: the frame was not sent in time\n");
  if (rc != 0) return CLI_EXIT_MODULE;
  return CLI_EXIT_OK;
}

// Where the window runs: bin/ of its tree, "../log" beside it. Installed,
// the files are the user's (program_paths.h) and the caller's folder stays;
// --workdir names them from bin/ there all the same.
void enter_workdir(const std::string& workdir) {
  if (workdir.empty() && program_layout().installed) return;
  if (!workdir.empty()) program_layout_work_from_bin();
  std::string dir = workdir.empty() ? program_folder() : workdir;
  if (!workdir.empty()) fs_create_dir(os_fs(), dir.c_str());
  std::error_code ec;
  if (!dir.empty()) std::filesystem::current_path(dir, ec);
  if (ec) std::fprintf(stderr, "tarnwick-cli: cannot work from %s: %s\n", dir.c_str(), ec.message().c_str());
}

}  // namespace

int cli_main(int argc, char** argv) {
  const cli_console_text_t console_text;
  cli_args_t a;
  const int parsed = cli_args_parse(argc, argv, &a);
  if (parsed >= 0) return parsed;
  g_command = a.command;
  // Before any text is shown or any thread starts.
  ui_lang_t lang = lang_from_environment();
  if (!a.lang.empty()) lang_parse(a.lang.c_str(), &lang);
  lang_set(lang);
  if (a.command == "code") return cmd_code(a);
  if (a.command == "diff") return cmd_diff(a);

  // File names are the caller's: made absolute before the working folder changes.
  a.file = absolute(a.file);
  a.slcan = absolute(a.slcan);
  a.output = absolute(a.output);
  a.record = absolute(a.record);
  if (a.command != "ports") enter_workdir(a.workdir);
  log_set_console(false);
  cli_console_t console;
  console.progress = !a.quiet;
  console.bar = cli_stderr_is_console();
  cli_console_install(console);
  // ports only lists, from wherever it is run (the shell's completion runs
  // it): no error log, whose "../log" would be made beside that folder.
  if (a.command == "ports") return cmd_ports(a);
  TW_FAMILIES(TW_REGISTER_WORKERS)
  err_log_init();

  cli_stop_requests_install(on_stop);

  if (a.command == "read") return cmd_read(a);
  if (a.command == "monitor" || a.command == "send" || a.command == "replay" || a.command == "bridge")
    return cmd_transfer(a);
  return cmd_write(a);
}
