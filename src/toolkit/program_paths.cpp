/*
 * Works out where the program's files live and answers later questions from that cached layout. A
 * layout holds either names relative to bin/ or, for an installed prefix, absolute share and user
 * folders. It is found on the first call that needs it, unless program_layout_set stored one
 * before. Callers get copies, so a string they hold survives a later change of layout.
 */
#include "toolkit/program_paths.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

std::string path_normalised(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = path;
  // Works on the text alone: ".." is folded without asking the disk, so the path need not exist
  // and symbolic links are not resolved.
  p = p.lexically_normal();
  // "x/log/" and "x/log" name one folder; the text keeps no trailing separator.
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  return p.make_preferred().string();
}

namespace {

int index_of(place_t place) { return static_cast<int>(place); }

// An XDG variable counts only when it holds an absolute path.
std::string xdg_or(const char* value, const char* home, const char* below_home) {
  if (value != nullptr && value[0] == '/') return fs::path(value).lexically_normal().string();
  if (home == nullptr || home[0] != '/') return "";
  return (fs::path(home) / below_home).lexically_normal().string();
}

// Stops at one character, so the root "/" stays itself.
std::string without_trailing_separator(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Guards g_layout and is not recursive: code holding it must not call program_layout,
// program_layout_set or place_dir, which is why place_dir repeats the first-use step instead of
// calling program_layout.
std::mutex g_layout_mutex;
std::optional<program_layout_t> g_layout;

}  // namespace

user_dirs_t user_dirs_of(const char* home, const char* xdg_state, const char* xdg_config, const char* xdg_cache) {
  user_dirs_t u;
  u.state = without_trailing_separator(xdg_or(xdg_state, home, ".local/state"));
  u.config = without_trailing_separator(xdg_or(xdg_config, home, ".config"));
  u.cache = without_trailing_separator(xdg_or(xdg_cache, home, ".cache"));
  return u;
}

program_layout_t program_layout_from_bin() {
  program_layout_t l;
  l.dirs[index_of(place_t::resources)] = "../res";
  l.dirs[index_of(place_t::candidate_lists)] = "../tools/bps_data_list";
  l.dirs[index_of(place_t::log)] = "../log";
  l.dirs[index_of(place_t::settings)] = ".";
  l.dirs[index_of(place_t::records)] = ".";
  l.dirs[index_of(place_t::port_list)] = ".";
  return l;
}

program_layout_t program_layout_of(const std::string& bin, const user_dirs_t& user) {
  if (bin.empty()) return program_layout_from_bin();
  const fs::path b = fs::path(bin).lexically_normal();
  // Normalising keeps a final slash: "/opt/x/bin/" has an empty filename, so its parent
  // "/opt/x/bin" is taken, and both spellings pass the "bin" test.
  const fs::path dir = b.filename().empty() ? b.parent_path() : b;
  if (dir.filename() != "bin") return program_layout_from_bin();
  const fs::path prefix = dir.parent_path();
  const fs::path share = prefix / "share" / "tarnwick";
  // Taken by the file tests so that they do not throw; a style sheet that cannot be examined
  // counts as absent, and the names from bin/ are used.
  std::error_code ec;
  // A build tree or an unpacked zip keeps res/ beside bin/, and wins.
  if (fs::exists(prefix / "res", ec) || !fs::is_regular_file(share / "styles" / "default.qss", ec))
    return program_layout_from_bin();
  program_layout_t l;
  l.installed = true;
  l.prefix = prefix.string();
  l.dirs[index_of(place_t::resources)] = share.string();
  l.dirs[index_of(place_t::candidate_lists)] = (share / "bps_data_list").string();
  // Without a user folder nothing is written beside bin/ or in the folder
  // the program was started in: the read-only share folder refuses it.
  const auto user_place = [&](const std::string& base, const char* below) {
    // An empty below leaves a final slash, "/home/u/.config/tarnwick/", which the loop over l.dirs
    // strips; place_path adds its own.
    return base.empty() ? share.string() : (fs::path(base) / "tarnwick" / below).lexically_normal().string();
  };
  l.dirs[index_of(place_t::log)] = user_place(user.state, "log");
  l.dirs[index_of(place_t::records)] = user_place(user.state, "");
  l.dirs[index_of(place_t::settings)] = user_place(user.config, "");
  l.dirs[index_of(place_t::port_list)] = user_place(user.cache, "");
  for (std::string& d : l.dirs) d = without_trailing_separator(d);
  return l;
}

program_layout_t program_layout() {
  std::lock_guard<std::mutex> guard(g_layout_mutex);
  if (!g_layout) g_layout = program_layout_of(program_folder(), user_dirs());
  return *g_layout;
}

void program_layout_set(const program_layout_t& layout) {
  std::lock_guard<std::mutex> guard(g_layout_mutex);
  g_layout = layout;
}

std::string place_dir(place_t place) {
  std::lock_guard<std::mutex> guard(g_layout_mutex);
  if (!g_layout) g_layout = program_layout_of(program_folder(), user_dirs());
  return g_layout->dirs[index_of(place)];
}

std::string place_dir_absolute(place_t place) {
  const std::string dir = place_dir(place);
  if (!dir.empty() && dir[0] == '/') return dir;
  return path_normalised(program_folder() + "/" + dir);
}

void program_layout_work_from_bin() {
  program_layout_t l = program_layout_from_bin();
  // Resolved while the old layout is still in force: an installed program keeps its share folder,
  // and only the written places become relative to the working folder. After program_layout_set
  // the old answer would be gone.
  for (place_t read_only : {place_t::resources, place_t::candidate_lists})
    l.dirs[index_of(read_only)] = place_dir_absolute(read_only);
  program_layout_set(l);
}

std::string place_path(place_t place, const std::string& name) { return place_dir(place) + "/" + name; }

bool place_dir_make(place_t place) {
  const std::string dir = place_dir(place);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Reached only when the folder is missing; an existing read-only place has already given true.
  if (place == place_t::resources || place == place_t::candidate_lists) return false;
  const bool installed = program_layout().installed;
  // Each missing folder from the top down; an installed program's are the
  // user's own (0700, as XDG asks of the base folders).
  fs::path made;
  // For "../log" this tries "..", then "../log"; an absolute path starts at "/". Folders already
  // there are skipped and keep their permissions.
  for (const fs::path& part : fs::path(dir)) {
    made /= part;
    if (fs::is_directory(made, ec)) continue;
    // Another process may have made the folder in between, so a failed creation is judged by
    // whether dir exists.
    if (!fs::create_directory(made, ec) || ec) return fs::is_directory(dir, ec);
    if (installed) fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return fs::is_directory(dir, ec);
}
