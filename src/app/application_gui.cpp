#include "app/application_gui.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/home_page_gui.h"
#include "app/lang_choice.h"
#include "app/program_console.h"
#include "app/progress_gui.h"
#include "data_assistant/data_assistant_gui.h"
#include "data_assistant/data_link.h"
#include "device/code_view.h"
#include "device/dev_info.h"
#include "device/families.h"
#include "device/family.h"
#include "device/launcher_gui.h"
#include "device/port_list_gui.h"
#include "device/report.h"
#include "family_qrn120e/qrn120e_pages.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "family_qrn151e/qrn151e_pages.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "family_qrn260f/qrn260f_pages.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "serial/com_discovery.h"
#include "toolkit/font_config.h"
#include "toolkit/process_end.h"
#include "toolkit/navigator.h"
#include "toolkit/program_paths.h"
#include "toolkit/quit_signals.h"
#include "toolkit/tk_lang_gui.h"

namespace {

bool g_exit_started = false;  // the shutdown sequence has begun

// The session ends: the system ends the process once its windows have
// answered, so the shutdown sequence runs here, inside that message, and
// ends the process. The main window is not torn down (tk_exit) under a
// message of its own.
void end_with_the_session() {
  if (g_exit_started) return;
  application_exit();
  application_end_process(0);
}

}  // namespace

void application_quit_on_signals() {
  if (QCoreApplication::instance() == nullptr) return;
  // The pipe and its reader once; the handlers again on every call.
  static bool watched = false;
  if (!watched) {
    const int fd = quit_signals_pipe();
    if (fd >= 0) {
      auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
      QObject::connect(notifier, &QSocketNotifier::activated, [] {
        quit_signals_drain();
        tk_quit();
      });
    } else {
      // Requests that come on a thread of the system's (Windows' console
      // events) are queued into the main loop; one before the loop runs
      // ends it as soon as it starts.
      quit_signals_on_request([] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { tk_quit(); }, Qt::QueuedConnection);
      });
      quit_signals_on_session_end(end_with_the_session);
    }
    watched = true;
  }
  quit_signals_arm();
}

namespace {

// "config" is 7 bytes: 500 ms a byte and 1000 ms is its write's own bound.
constexpr uint32_t kExitConfigMs = 7 * 500 + 1000;

// "../res" from the working folder, unless the program's run found it.
std::string g_res_root = "../res";

// Run from its tree, the program names its files from bin/ ("../res",
// "../log", "./setting.json", "com_list.txt") and works from its own folder,
// wherever it was started; installed, they are absolute (program_paths.h)
// and the folder it was started in stays, as file dialogs start there.
// False, said on stderr and in a message box, when the user-interface files
// are not there all the same.
bool enter_program_folder() {
  const std::string bin = program_folder();
  const program_layout_t layout = program_layout();
  if (!bin.empty() && !layout.installed) {
    std::error_code ec;
    std::filesystem::current_path(bin, ec);
    if (ec) std::fprintf(stderr, "tarnwick: cannot work from %s: %s\n", bin.c_str(), ec.message().c_str());
  }
  const std::string res = path_normalised(place_dir(place_t::resources));
  // The layouts are compiled in; the style sheet and its pictures are not.
  const std::string home = path_normalised(res + "/styles/default.qss");
  if (fs_file_exist(os_fs(), home.c_str())) {
    g_res_root = res;
    return true;
  }
  const std::string where = layout.installed ? " (the program's share/tarnwick under " + layout.prefix + ")"
                                             : " (the folder res beside the program's folder " +
                                                   (bin.empty() ? std::string("?") : bin) + ")";
  const std::string text = "Tarnwick cannot start: its user-interface files are missing. Looked in " + res + where +
                           " for " + home + ".";
  std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
  std::fflush(stderr);
  QMessageBox::critical(nullptr, QStringLiteral("Tarnwick"), QString::fromStdString(text));
  return false;
}

}  // namespace

ret_t application_init(const app_options_t& options) {
  // The GUI halves of the Qt-free layers, before any worker can run.
  report_gui_install();
  launcher_timing_install(options.timing);
  code_view_gui_install();
  com_discovery_gui_install();
  home_port_list_install();
  progress_register();
  home_page_register();
  report_set_operation_end(launcher_operation_end);
  TW_FAMILIES(TW_REGISTER_WORKERS)
  TW_FAMILIES(TW_REGISTER_PAGES)
  data_assistant_register();

  return navigator_to("home_page");
}

ret_t application_exit() {
  g_exit_started = true;
  log_debug("application_exit\n");
  // A module left in transfer mode by the data page is told "config" first,
  // as the page's back button does; bounded by the command's write time-out.
  if (!data_link_end(data_link(), kExitConfigMs)) log_warn("application_exit: \"config\" did not reach the module\n");

  // Released while they may still run; the objects they use (a family's
  // properties and lock, the port-path map and its mutex) are deliberately
  // kept: the process ends right after without destroying them.
  for (int i = 0; i < family_count(); i++) {
    const family_t f = family_at(i);
    if (family_desc(f)->exit_release) {
      for (tk_thread_t** t : family_state(f).threads) launcher_release(t);
    }
  }
  com_periodic_stop(false);
  com_watch_stop(false);

  // A worker of a family that waits for them still talking to a module
  // delays the exit until it ends.
  for (int i = 0; i < family_count(); i++) {
    const family_t f = family_at(i);
    if (!family_desc(f)->exit_waits) continue;
    for (tk_thread_t** t : family_state(f).threads) {
      if (t == nullptr || *t == nullptr) continue;
      tk_thread_join(*t);
      tk_thread_destroy(*t);
      *t = nullptr;
    }
  }

  p_v_info_clear();
  return RET_OK;
}

ret_t application_start(const start_params_t& params, const app_options_t& options, int* qt_argc, char** qt_argv) {
  if (params.console) {
    program_console_open();
    log_set_console(true);
  }

  tk_app_config_t config;
  config.width = params.width;
  config.height = params.height;
  config.app_name = "Tarnwick";
  config.res_root = g_res_root.c_str();
  config.theme = "default";
  ret_t ret = tk_init(config, qt_argc, qt_argv);
  if (ret != RET_OK) return ret;

  log_set_log_level(LOG_LEVEL_DEBUG);
  log_info("Build at: %s %s\n", __DATE__, __TIME__);
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

  application_init(options);  // a window that fails to open is reported by the navigator
  return RET_OK;
}

int application_main(int argc, char** argv, const app_options_t& options) {
  // Qt takes its own options (-platform, -style, ...) out of argv first; it
  // lives for the whole process.
  static int qt_argc;  // Qt keeps a reference to it
  qt_argc = argc;
  // Read while the Qt application connects to the window system.
  font_config_read_ahead();
  if (QCoreApplication::instance() == nullptr) new QApplication(qt_argc, argv);
  // Before anything starts: a TERM while the home page opens (and the port
  // scanner starts) still ends the run through the shutdown sequence.
  application_quit_on_signals();
  if (!enter_program_folder()) return 2;
  // --lang, wherever it stands, is no positional entry.
  std::vector<char*> args(argv, argv + qt_argc);
  int args_count = qt_argc;
  std::string lang_option;
  const bool lang_given = cmdline_take_lang(&args_count, args.data(), &lang_option);
  ui_lang_t lang = ui_lang_t::zh;
  std::string lang_error;
  if (!lang_at_start(lang_given ? lang_option.c_str() : nullptr, lang_choice_path().c_str(), &lang, &lang_error)) {
    std::fprintf(stderr, "tarnwick: %s\n", lang_error.c_str());
    return 2;
  }
  // Before any text shows and any thread starts.
  lang_set(lang);
  tkq::lang_gui_install(lang);
  // The entries come from one line split by our own rules, as on Windows.
  std::string line = cmdline_join(args_count, args.data());
  const char* entries[CMDLINE_MAX_ENTRIES];
  int count = cmdline_split(line.data(), entries);
  start_params_t params = cmdline_params(count, entries);

  ret_t ret = application_start(params, options, &qt_argc, argv);
  if (ret != RET_OK) return 1;
  tk_run();
  application_exit();
  // Drops what late workers still queue; the Qt application itself is never
  // destroyed (application_end_process ends the process).
  tk_exit();
  return 0;
}

void application_end_process(int code) { process_end(code); }
