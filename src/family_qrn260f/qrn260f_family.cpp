// The row of the QRN260F family (QRN260F, QRN290F, QRN291F) in the family table.
#include "device/config_file.h"
#include "device/family.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "toolkit/lang.h"

namespace {

// Resets the properties first and renders second, because the register image, frames and texts
// hold the old values until a rebuild. The returned code is the render's.
ret_t qrn260f_defaults(widget_t* /*home*/) {
  if (family_record(FAMILY_QRN260F) == nullptr) return RET_NOT_FOUND;
  qrn260f_restore_defaults(family_record(FAMILY_QRN260F));
  return family_record_render<FAMILY_QRN260F>();
}

// Passes true so that a new record also gets its "version" key; qrn260f_restore_defaults passes
// false to keep the value already there.
ret_t qrn260f_created(tk_object_t* props) { return qrn260f_write_defaults(props, true); }

}  // namespace

// Code-mode choice 0 selects the UART frames and other values the SPI ones, the same order as the
// two captions. The widget name "code_mode_qrn260f" is written again in qrn260f_render_show_step,
// so both must change together.
constinit const family_desc_t qrn260f_family = {
    .family = FAMILY_QRN260F,
    .token = "qrn260f",
    .record_name = "QRN260F",
    .record_model = "QRN260F",
    .thread_names = {"thread_qrn260f_connect", "thread_qrn260f_write", "thread_qrn260f_read"},
    .page_names = {{"qrn260f_tab_button_change", "qrn260f_tab_button_spi", "qrn260f_tab_button_uart",
                    "qrn260f_tab_button_canfd"},
                   "qrn260f_pages"},
    .view_widgets = {"qrn260f_view_1", "code_mode_qrn260f", "button_data_lock"},
    .code_mode_widget = "code_mode_qrn260f",
    .tabs_at_setup = true,
    .data_page = true,
    .exit_waits = true,
    .transfer_command = true,
    .code_mode_captions = {TR_NOOP("UART 帧"), TR_NOOP("SPI 帧")},
    .open_failed = "dev_qrn260f产品初始化失败\n",
    .setup_failed = "dev_qrn260f初始化按键列表失败\n",
    .open = {FAMILY_LOG_OPEN, TR_NOOP("串口参数配置....."), true, true, false},
    .codec_make = qrn260f_state_make,
    .pack = qrn260f_pack,
    .unpack = qrn260f_unpack,
    .record_render = qrn260f_render,
    .write_defaults = qrn260f_created,
    .render = family_record_render<FAMILY_QRN260F>,
    .restore_defaults = qrn260f_defaults,
    .code_view = family_record_code_view<FAMILY_QRN260F>,
    .config = &QRN260F_CONFIG,
};
