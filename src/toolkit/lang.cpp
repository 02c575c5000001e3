#include "toolkit/lang.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/program_paths.h"

namespace {

// A loaded .mo file. Never freed: the texts handed out point into it, and a
// thread may still hold one after a reload.
struct catalogue_t {
  std::vector<char> data;
  std::unordered_map<std::string_view, const char*> forward;  // source -> translation
  std::unordered_map<std::string_view, const char*> reverse;  // translation -> source
  std::vector<std::pair<const char*, const char*>> entries;   // in the file's order
};

std::atomic<ui_lang_t> g_lang{ui_lang_t::zh};
std::atomic<const catalogue_t*> g_catalogue{nullptr};
std::recursive_mutex g_load_lock;  // lang_set's first load calls lang_catalogue_load
bool g_load_tried = false;  // under g_load_lock
// Every catalogue loaded, the current one last: replaced ones stay reachable.
// Never destroyed: threads released at exit may still read texts.
std::vector<const catalogue_t*>& loaded() {
  static auto* all = new std::vector<const catalogue_t*>;
  return *all;
}

// The language part of a locale name: "zh_CN.UTF-8" -> "zh", "C.UTF-8" -> "C".
std::string_view language_of(std::string_view locale) {
  const size_t end = locale.find_first_of("_.@");
  return end == std::string_view::npos ? locale : locale.substr(0, end);
}

uint32_t word_at(const std::vector<char>& d, size_t at, bool swapped) {
  uint32_t w;
  std::memcpy(&w, d.data() + at, 4);
  if (swapped) w = (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
  return w;
}

// The standard .mo layout: magic, revision, count, the offsets of the
// source and translation tables (length and offset per string, each string
// NUL-terminated); the hash table is not needed for a map built here.
bool parse_mo(catalogue_t* cat, std::string* error) {
  const std::vector<char>& d = cat->data;
  if (d.size() < 28) {
    *error = "too short for a .mo file";
    return false;
  }
  uint32_t magic;
  std::memcpy(&magic, d.data(), 4);
  bool swapped;
  if (magic == 0x950412deu)
    swapped = false;
  else if (magic == 0xde120495u)
    swapped = true;
  else {
    *error = "not a .mo file";
    return false;
  }
  if ((word_at(d, 4, swapped) >> 16) > 1) {
    *error = "a .mo revision this program does not know";
    return false;
  }
  const uint64_t n = word_at(d, 8, swapped);
  const uint64_t sources = word_at(d, 12, swapped), translations = word_at(d, 16, swapped);
  if (sources + n * 8 > d.size() || translations + n * 8 > d.size()) {
    *error = "string tables beyond the end of the file";
    return false;
  }
  // A string of the table at `table`, index i: its bytes must lie inside the
  // file and end with the NUL the format puts after each.
  auto string_at = [&](uint64_t table, uint64_t i, const char** out) {
    const uint64_t length = word_at(d, table + i * 8, swapped), offset = word_at(d, table + i * 8 + 4, swapped);
    if (offset + length >= d.size() || d[offset + length] != '\0') return false;
    *out = d.data() + offset;
    return true;
  };
  for (uint64_t i = 0; i < n; i++) {
    const char* zh = nullptr;
    const char* en = nullptr;
    if (!string_at(sources, i, &zh) || !string_at(translations, i, &en)) {
      *error = "a string beyond the end of the file";
      return false;
    }
    // The header (empty source) and untranslated entries change nothing. A
    // plural entry's forms follow its first one after a NUL; the first is
    // the one looked up and shown.
    if (*zh == '\0' || *en == '\0') continue;
    cat->forward.emplace(zh, en);
    cat->reverse.emplace(en, zh);
    cat->entries.emplace_back(zh, en);
  }
  return true;
}

void load_default_once() {
  std::lock_guard<std::recursive_mutex> hold(g_load_lock);
  if (g_load_tried || g_catalogue.load(std::memory_order_acquire) != nullptr) return;
  g_load_tried = true;
  const std::string path = lang_catalogue_path();
  std::string error;
  // Said once on stderr, in English: the texts stay Chinese, nothing else changes.
  if (!lang_catalogue_load(path.c_str(), &error))
    std::fprintf(stderr, "tarnwick: no English texts (%s: %s); the texts stay Chinese\n", path.c_str(),
                 error.c_str());
}

}  // namespace

ui_lang_t lang_from_locale(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* v : {lc_all, lc_messages, lang}) {
    if (v == nullptr || *v == '\0') continue;
    const std::string_view language = language_of(v);
    if (language == "zh" || language == "C" || language == "POSIX" || language.empty()) return ui_lang_t::zh;
    return ui_lang_t::en;
  }
  return ui_lang_t::zh;
}

ui_lang_t lang_from_environment() {
  return lang_from_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

bool lang_parse(const char* text, ui_lang_t* out) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "zh") == 0) {
    *out = ui_lang_t::zh;
    return true;
  }
  if (std::strcmp(text, "en") == 0) {
    *out = ui_lang_t::en;
    return true;
  }
  return false;
}

const char* lang_name(ui_lang_t lang) { return lang == ui_lang_t::en ? "en" : "zh"; }

void lang_set(ui_lang_t lang) {
  if (lang == ui_lang_t::en) load_default_once();
  g_lang.store(lang, std::memory_order_release);
}

ui_lang_t lang_current() { return g_lang.load(std::memory_order_acquire); }

const char* lang_text(const char* zh) {
  if (zh == nullptr || lang_current() == ui_lang_t::zh) return zh;
  const catalogue_t* cat = g_catalogue.load(std::memory_order_acquire);
  if (cat == nullptr) return zh;
  auto it = cat->forward.find(zh);
  return it == cat->forward.end() ? zh : it->second;
}

std::string lang_text(const std::string& zh) {
  if (lang_current() == ui_lang_t::zh) return zh;
  // A text with a NUL inside is no catalogue entry.
  if (zh.find('\0') != std::string::npos) return zh;
  return lang_text(zh.c_str());
}

const char* lang_source_text(const char* shown) {
  if (shown == nullptr || lang_current() == ui_lang_t::zh) return shown;
  const catalogue_t* cat = g_catalogue.load(std::memory_order_acquire);
  if (cat == nullptr) return shown;
  auto it = cat->reverse.find(shown);
  return it == cat->reverse.end() ? shown : it->second;
}

std::string lang_catalogue_path() {
  return path_normalised(place_dir_absolute(place_t::resources) + "/locale/en/LC_MESSAGES/tarnwick.mo");
}

bool lang_catalogue_load(const char* path, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    *error = "cannot be read";
    return false;
  }
  auto* cat = new catalogue_t;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) cat->data.insert(cat->data.end(), buf, buf + got);
  const bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (read_error) {
    delete cat;
    *error = "cannot be read";
    return false;
  }
  if (!parse_mo(cat, error)) {
    delete cat;
    return false;
  }
  // The one before stays allocated: texts handed out point into it.
  std::lock_guard<std::recursive_mutex> hold(g_load_lock);
  loaded().push_back(cat);
  g_catalogue.store(cat, std::memory_order_release);
  return true;
}

size_t lang_catalogue_size() {
  const catalogue_t* cat = g_catalogue.load(std::memory_order_acquire);
  return cat == nullptr ? 0 : cat->entries.size();
}

void lang_catalogue_each(void (*f)(const char* zh, const char* en, void* ctx), void* ctx) {
  const catalogue_t* cat = g_catalogue.load(std::memory_order_acquire);
  if (cat == nullptr) return;
  for (const auto& [zh, en] : cat->entries) f(zh, en, ctx);
}
