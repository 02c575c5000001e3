#include "app/home_lang_gui.h"

#include <QCoreApplication>

#include <string>

#include "app/lang_choice.h"
#include "toolkit/navigator.h"

namespace {

constexpr int32_t kZhIndex = 0;
constexpr int32_t kEnIndex = 1;

void show_message(const std::string& text) {
  // The dialog takes its text when it opens; one message at a time.
  static auto* shown = new std::string;
  *shown = text;
  navigator_to_with_context("err_display", const_cast<char*>(shown->c_str()));
}

ret_t on_lang_changed(void* /*ctx*/, event_t* e) {
  const ui_lang_t lang = combo_box_get_selected_index(e->target) == kEnIndex ? ui_lang_t::en : ui_lang_t::zh;
  std::string why;
  if (lang_choice_save(lang_choice_path().c_str(), lang, &why) != RET_OK) {
    show_message(QCoreApplication::translate("tarnwick", "界面语言未能保存：%1").arg(QString::fromStdString(why)).toStdString());
    return RET_OK;
  }
  // The pages keep the texts they were built with until the next start.
  show_message(QT_TRANSLATE_NOOP("tarnwick", "界面语言在下次启动时切换"));
  return RET_OK;
}

}  // namespace

void home_lang_bind(widget_t* home) {
  widget_t* combo = home != nullptr ? widget_lookup(home, "combo_box_lang", true) : nullptr;
  if (combo == nullptr) return;
  combo_box_set_selected_index(combo, lang_current() == ui_lang_t::en ? kEnIndex : kZhIndex);
  widget_on(combo, EVT_VALUE_CHANGED, on_lang_changed, nullptr);
}
