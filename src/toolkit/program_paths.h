// Where the program's own files are: found from the program's path, never
// from the folder it was started in.
//
// Run from its build tree (or the Windows zip), a place is named from bin/
// ("../res", "../log", "."): a program that starts by entering
// program_folder() finds them all, wherever it was started from.
// Installed (PREFIX/bin with PREFIX/share/tarnwick and no res/ beside bin/),
// it cannot write beside its binary: the resources are read from
// PREFIX/share/tarnwick and what it writes goes to the user's folders by the
// XDG rules. Every reader and writer of those files asks here.
#pragma once

#include <string>

// The folder of the running executable, absolute and normalised; "" when
// the system does not tell.
std::string program_folder();

// path made absolute from the working folder, without "." or ".." parts,
// with the platform's separators ("/x/bin/../log" -> "/x/log",
// "Z:\x\bin/../log" -> "Z:\x\log").
std::string path_normalised(const std::string& path);

enum class place_t {
  resources,        // style sheets and images (res/)
  candidate_lists,  // the bit-timing candidate lists, read only
  log,              // the error log, p_v_info.txt
  settings,         // setting.json, tarnwick-cli-setting.json
  records,          // can_record_data.csv
  port_list,        // com_list.txt and the permission test's file
};
constexpr int PLACE_COUNT = 6;

// The user's base folders, absolute; "" where none is known.
struct user_dirs_t {
  std::string state, config, cache;
};
// By the XDG rules: $XDG_STATE_HOME, $XDG_CONFIG_HOME, $XDG_CACHE_HOME when
// absolute (a relative one is ignored), else home/.local/state, home/.config,
// home/.cache. Any argument may be null.
user_dirs_t user_dirs_of(const char* home, const char* xdg_state, const char* xdg_config, const char* xdg_cache);
// This user's, from the environment (HOME, else the password database).
// Empty on Windows, where the program only runs from its own folder.
user_dirs_t user_dirs();

struct program_layout_t {
  bool installed = false;
  std::string prefix;              // installed: PREFIX
  std::string dirs[PLACE_COUNT];   // by place_t
};
// The names from bin/: "../res", "../tools/bps_data_list", "../log", ".".
program_layout_t program_layout_from_bin();
// The layout of a program in the folder bin: installed when bin is
// PREFIX/bin, PREFIX/share/tarnwick holds the style sheet and bin/../res does
// not exist; then the written places are user's + "/tarnwick" (the log in
// state/tarnwick/log), and where no user folder is known, the read-only share
// folder (the writes fail rather than land beside bin/ or in the working one).
program_layout_t program_layout_of(const std::string& bin, const user_dirs_t& user);

// The running program's, found from program_folder() and user_dirs() on the
// first call.
program_layout_t program_layout();
void program_layout_set(const program_layout_t& layout);
// The command-line tool's --workdir: what the program writes is named from
// bin/ in the working folder; what it reads stays the program's own.
void program_layout_work_from_bin();

std::string place_dir(place_t place);
// The same made absolute from the program's folder (not the working one):
// "/x/bin/../res" -> "/x/res".
std::string place_dir_absolute(place_t place);
// name in the place's folder ("../log/p_v_info.txt", "./setting.json").
std::string place_path(place_t place, const std::string& name);
// Makes the place's folder when it is missing, with its parents (a user
// folder only the user may enter, as XDG asks). The read-only places are
// never made. True when the folder exists.
bool place_dir_make(place_t place);
