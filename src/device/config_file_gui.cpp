// "保存配置文件" and "打开配置文件" on the home page: the current family's
// properties to a configuration file and back, through the standard file
// dialog. Both buttons are enabled exactly while "button_default" is.
#include "device/config_file_gui.h"

#include <QCoreApplication>

#include <cstring>
#include <string>

#include "device/config_file.h"
#include "device/family.h"
#include "device/launcher_gui.h"
#include "device/mutex_hold.h"
#include "device/page_refresh.h"
#include "toolkit/lang.h"
#include "toolkit/navigator.h"
#include "toolkit/tk_gui.h"

namespace {

const char* const kFilter = QT_TRANSLATE_NOOP("tarnwick", "配置文件 (*.json);;所有文件 (*)");

void show_error(const std::string& text) {
  // The dialog takes its text when it opens; one message at a time.
  static std::string* shown = new std::string;
  *shown = text;
  navigator_to_with_context("err_display", const_cast<char*>(shown->c_str()));
}

// A message of this file in the chosen language, around a text of the
// Qt-free layers (shown in the chosen language too).
std::string shown(const char* text, const std::string& arg) {
  return QCoreApplication::translate("tarnwick", text).arg(QString::fromUtf8(lang_text(arg).c_str())).toStdString();
}

widget_t* find(widget_t* home, const char* name) {
  return home != nullptr ? widget_lookup(home, name, true) : nullptr;
}

// The model list's value of a model name; -1 if none.
int32_t option_value(const std::string& model) {
  for (const model_entry_t& m : MODEL_TABLE)
    if (model == m.name) return m.option_value;
  return -1;
}

ret_t on_save(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  if (launcher_operation_running()) return RET_OK;  // a worker holds the family's lock
  const std::string model = current_model_get();
  const family_state_t state = family_state(model_family(model.c_str()));
  if (!state.exists() || state.props == nullptr) return RET_OK;
  const std::string path = file_dialog_choose(home, true, QT_TRANSLATE_NOOP("tarnwick", "保存配置文件"), kFilter, (model + ".json").c_str());
  if (path.empty()) return RET_OK;
  std::string error;
  ret_t saved;
  {
    mutex_hold hold(state.lock);
    saved = config_doc_save(path.c_str(), model.c_str(), state.props, &error);
  }
  if (saved != RET_OK) show_error(shown(QT_TRANSLATE_NOOP("tarnwick", "配置文件保存失败：%1"), error));
  return RET_OK;
}

ret_t on_open(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  if (launcher_operation_running()) return RET_OK;  // a worker holds the family's lock
  const std::string path = file_dialog_choose(home, false, QT_TRANSLATE_NOOP("tarnwick", "打开配置文件"), kFilter, "");
  if (path.empty()) return RET_OK;
  config_doc_t doc;
  std::string error;
  // Everything is checked before anything changes.
  if (!config_doc_load(path.c_str(), &doc, &error)) {
    show_error(shown(QT_TRANSLATE_NOOP("tarnwick", "配置文件有误：%1"), error));
    return RET_OK;
  }
  if (doc.model != current_model_get()) {
    // As the user would: through the model list, and only while it may be used.
    widget_t* models = find(home, "combo_box_ex_dev");
    if (models == nullptr || !widget_get_enable(models)) {
      show_error(shown(QT_TRANSLATE_NOOP("tarnwick", "配置文件的型号是 %1，连接设备时不能切换型号"), doc.model));
      return RET_OK;
    }
    widget_set_value_int(models, option_value(doc.model));
    if (doc.model != current_model_get()) {
      show_error(shown(QT_TRANSLATE_NOOP("tarnwick", "无法切换到配置文件的型号 %1"), doc.model));
      return RET_OK;
    }
  }
  const family_state_t state = family_state(doc.family);
  const family_desc_t* desc = family_desc(doc.family);
  if (!state.exists() || state.props == nullptr || desc == nullptr) return RET_OK;
  {
    mutex_hold hold(state.lock);
    config_doc_apply(doc, state.props);
  }
  // The code view packs what was loaded; the page on screen shows it.
  if (desc->code_view != nullptr) desc->code_view(home);
  page_refresh_family(doc.family, home);
  return RET_OK;
}

}  // namespace

void home_config_file_bind(widget_t* home) {
  widget_t* leader = find(home, "button_default");
  for (auto [name, handler] : {std::pair<const char*, event_func_t>{"button_save_config", on_save},
                               std::pair<const char*, event_func_t>{"button_open_config", on_open}}) {
    widget_t* button = find(home, name);
    if (button == nullptr) continue;
    widget_on(button, EVT_CLICK, handler, home);
    if (leader != nullptr) widget_follow_enable(leader, button);
  }
}
