// The language of the texts a user sees: Chinese (the texts of the source,
// as they always were) or English (GNU gettext catalogue po/en.po, compiled
// into res/locale/en/LC_MESSAGES/tarnwick.mo). No Qt: the workers, the
// families' tables and the command-line tool translate through here; the
// window's own texts go through Qt's translator, which follows lang_current().
//
// Texts are translated where they are SHOWN (a widget, a message box, the
// progress window, the tool's stdout and stderr), never where they are
// stored or logged: properties, configuration files, "./setting.json",
// "can_record_data.csv", "p_v_info.txt" and the error log keep the Chinese
// texts whatever the language, so a file saved in English opens in Chinese.
//
// Reports (device/report.h) carry the source texts, as the log gets them; the
// step that shows one calls lang_text on its texts (the progress text, the
// step text, progress_status_text). Option tables hold TR_NOOP texts: a
// property keeps the Chinese option text, the widget shows lang_text of it.
#pragma once

#include <string>

enum class ui_lang_t { zh, en };

// LC_ALL, LC_MESSAGES, LANG in that order (the first set and non-empty one
// decides): a language "zh..." -> zh; "C", "POSIX", "C.UTF-8" or none -> zh;
// any other named language -> en.
ui_lang_t lang_from_locale(const char* lc_all, const char* lc_messages, const char* lang);
ui_lang_t lang_from_environment();  // the same over getenv
// "zh" / "en" (the --lang values); false, *out untouched, for anything else.
bool lang_parse(const char* text, ui_lang_t* out);
const char* lang_name(ui_lang_t lang);  // "zh" / "en"

// At start-up, before any thread starts (a later call is safe for threads
// that read texts meanwhile, but they may see either language, and a text
// built for showing before it stays as built: the QRN260F code text, which
// the unwritten-changes check compares with the one last read, has English
// labels under en). Choosing en
// loads the catalogue from lang_catalogue_path() once; a missing or broken
// one leaves every text as it is and says so in one line on stderr.
void lang_set(ui_lang_t lang);
ui_lang_t lang_current();

// The current language's text for a source text: under zh the same pointer;
// a text the catalogue has no entry for: itself. The pointer stays valid for
// the whole run. nullptr gives nullptr.
// format_arg: a printf format given through TR is checked against its arguments.
const char* lang_text(const char* zh) __attribute__((format_arg(1)));
std::string lang_text(const std::string& zh);
// The reverse: the source text whose translation is `shown` (under zh, or
// when no entry has it: shown itself). For a widget that shows translated
// option texts and must store the Chinese one.
const char* lang_source_text(const char* shown);

// Where lang_set(en) looks for the English catalogue: beside bin/ of the
// program, "<program folder>/../res/locale/en/LC_MESSAGES/tarnwick.mo".
std::string lang_catalogue_path();
// Loads the English catalogue from a .mo file (what lang_set does with the
// path above), replacing the one loaded before; false with the reason when
// the file cannot be read or is no .mo file, leaving the loaded one.
bool lang_catalogue_load(const char* path, std::string* error);
// Entries of the loaded catalogue (header not counted).
size_t lang_catalogue_size();
// Calls f with each entry's source text and translation (header left out).
void lang_catalogue_each(void (*f)(const char* zh, const char* en, void* ctx), void* ctx);

#define TR(s) lang_text(s)  // marks a text for xgettext and translates it where it is shown
#define TR_NOOP(s) (s)      // marks a text in a table; translated where it is shown with lang_text
