// The serial send dialog: one transfer frame, always with its CRC, written
// to the port of the family it was opened for (the QRN260F family's, whose
// view has the button). It keeps no settings and records nothing.
#include <QCoreApplication>

#include <cstdlib>
#include <string>

#include "data_assistant/data_assistant_gui.h"
#include "data_assistant/data_form.h"
#include "data_assistant/transfer_frame.h"
#include "device/family.h"
#include "serial/com_channel.h"
#include "toolkit/navigator.h"

namespace {

struct option_t {
  int32_t value;
  const char* text;
};

// Route values count from 1, while the frame builder is given an index from 0, so on_send
// subtracts one.
const option_t kRoutes[] = {{1, "UART1_TO_CANFD1"}, {2, "UART1_TO_CANFD2"}, {3, "UART2_TO_CANFD2"},
                            {4, "SPI1_TO_CANFD1"},  {5, "SPI2_TO_CANFD2"}};
// These values and those of kCanFd are the transfer frame's flag bits themselves, so the choices
// need no translation before sending.
const option_t kFrameTypes[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "标准帧")}, {8, QT_TRANSLATE_NOOP("tarnwick", "扩展帧")}};
const option_t kCanFd[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "CANFD不加速")}, {128, QT_TRANSLATE_NOOP("tarnwick", "CANFD加速")}};

// The family the dialog was opened for, kept on the dialog itself.
constexpr const char* kFamilyProp = "tw_family";

widget_t* child(widget_t* dialog, const char* name) { return widget_lookup(dialog, name, true); }

// Gives 0 when the widget is missing, which for the two flag choices means standard and not
// accelerated.
int32_t value_of(widget_t* dialog, const char* name) {
  widget_t* w = child(dialog, name);
  return w != nullptr ? widget_get_value_int(w) : 0;
}

// The largest identifier depends on the frame type, so this runs at the start and again whenever
// that choice changes.
void apply_id_limit(widget_t* dialog) {
  if (widget_t* id = child(dialog, "serial_send_id"))
    edit_set_int_limit(id, 0, static_cast<int32_t>(serial_id_limit(value_of(dialog, "combo_box_ex_frame_type"))), 1);
}

// Limits the length of the hex text by the CAN FD choice, on the same occasions as the identifier
// limit.
void apply_data_limit(widget_t* dialog) {
  if (widget_t* data = child(dialog, "serial_send_data"))
    edit_set_text_limit(data, 0, serial_text_limit(value_of(dialog, "combo_box_ex_can_canfd_or")));
}

ret_t on_frame_type(void* ctx, event_t*) {
  apply_id_limit(static_cast<widget_t*>(ctx));
  return RET_OK;
}

ret_t on_can_fd(void* ctx, event_t*) {
  apply_data_limit(static_cast<widget_t*>(ctx));
  return RET_OK;
}

// Gathers the fields, builds one frame and writes it to the family's port. Failures go to the log
// only: the handler returns RET_OK either way and the dialog stays open.
ret_t on_send(void* ctx, event_t*) {
  auto* dialog = static_cast<widget_t*>(ctx);
  const std::string text = widget_get_text_string(child(dialog, "serial_send_data"));
  uint8_t data[TRANSFER_MAX_DATA];
  const uint32_t n = serial_hex_bytes(text.c_str(), data, TRANSFER_MAX_DATA);

  const int32_t route = value_of(dialog, "combo_box_ex_channal");
  const int32_t frame_type = value_of(dialog, "combo_box_ex_frame_type");
  // The two values share no bit, so adding them equals combining flags: extended 8 plus
  // accelerated 128 gives 136, which is 0x88.
  const int32_t flags = frame_type + value_of(dialog, "combo_box_ex_can_canfd_or");
  const std::string id_text = widget_get_text_string(child(dialog, "serial_send_id"));
  // Parsed wider than 32 bits so that a huge number is compared in full with the limit, not first
  // cut down to a small valid one. Empty text reads as 0.
  const unsigned long long id = strtoull(id_text.c_str(), nullptr, 10);
  if (id > serial_id_limit(static_cast<uint32_t>(frame_type))) {
    log_printf("serial_send: id %s is beyond the frame type's limit\n", id_text.c_str());
    return RET_OK;
  }

  uint8_t frame[TRANSFER_MAX_FRAME];
  const uint32_t size = transfer_build_route(static_cast<uint32_t>(route - 1), static_cast<uint8_t>(flags),
                                             static_cast<uint32_t>(id), data, n, 1, frame);
  // Neither the port nor the module's mode is checked: with no module
  // connected the write fails like any other on a closed port.
  const family_state_t st = family_state(static_cast<family_t>(widget_get_prop_int(dialog, kFamilyProp, FAMILY_NONE)));
  // The state holds the address of the port pointer, so the port is looked up at each click and
  // may be null.
  serial_port_t* port = st.port != nullptr ? *st.port : nullptr;
  com_io_t io = com_write(port, frame, size);
  if (!io.ok()) log_printf("serial_send: write failed (%d)\n", static_cast<int>(io.fail));
  return RET_OK;
}

ret_t on_exit(void* ctx, event_t*) {
  dialog_quit(static_cast<widget_t*>(ctx), 1);
  return RET_OK;
}

// Replaces the combo's options and then selects the start value, which must come after the options
// it refers to. N is taken from the array, so a table can grow without a count to update.
template <size_t N>
void fill(widget_t* combo, const option_t (&options)[N], int32_t start) {
  if (combo == nullptr) return;
  combo_box_reset_options(combo);
  for (const option_t& o : options) combo_box_append_option(combo, o.value, o.text);
  widget_set_value_int(combo, start);
}

}  // namespace

ret_t serial_send_init(widget_t* win, void* ctx) {
  return_value_if_fail(win != NULL, RET_BAD_PARAMS);
  // The handlers receive only the dialog, so the family has to be stored on it before a click can
  // need it.
  widget_set_prop_int(win, kFamilyProp, family_of_context(ctx));
  fill(child(win, "combo_box_ex_channal"), kRoutes, 1);
  fill(child(win, "combo_box_ex_frame_type"), kFrameTypes, 0);
  fill(child(win, "combo_box_ex_can_canfd_or"), kCanFd, 0);
  // Both limits read the combo boxes, so they follow the fills.
  apply_id_limit(win);
  apply_data_limit(win);
  if (widget_t* hex = child(win, "hex_flag")) widget_set_value_int(hex, 1);

  static const da_binding_t bindings[] = {
      {"combo_box_ex_frame_type", EVT_VALUE_CHANGED, on_frame_type},
      {"combo_box_ex_can_canfd_or", EVT_VALUE_CHANGED, on_can_fd},
      {"button_send", EVT_CLICK, on_send},
      {"button_exit", EVT_CLICK, on_exit},
  };
  da_bind(win, bindings, win);
  return RET_OK;
}
