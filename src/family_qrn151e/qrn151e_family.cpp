// The row of the QRN151E family (QRN151E, QRN150E) in the family table.
#include "device/config_file.h"
#include "device/family.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "toolkit/lang.h"

namespace {

ret_t qrn151e_defaults(widget_t* home) {
  qrn151e_restore_defaults();
  return qrn151e_show_code_grouped(home);
}

ret_t qrn151e_page_render() { return qrn151e_render(nullptr, nullptr); }

}  // namespace

// Program-wide holders instead of a record; keys and threads carry no token.
constinit const family_desc_t qrn151e_family = {
    .family = FAMILY_QRN151E,
    .token = "",
    .record_model = "QRN151E",
    .thread_names = {"connect_entry", "write_entry", "read_entry"},
    .page_names = {{"table_button_change", "table_button_spi", "table_button_uart", "table_button_can"}, "pages"},
    .view_widgets = {"view10", "code_mode"},
    .code_mode_widget = "code_mode",
    .exit_release = true,
    .code_mode_captions = {TR_NOOP("十六进制"), TR_NOOP("数组")},
    .open_failed = "dev_qrn150e产品初始化失败\n",
    .setup_failed = "dev_qrn150e初始化按键列表失败\n",
    .open = {FAMILY_LOG_OPEN_NO_MODEL, TR_NOOP("串口参数配置（预计6s）....."), false, false, false},
    .codec_make = qrn151e_state_make,
    .write_defaults = qrn151e_write_defaults,
    .close_needs_port_open = true,
    .render = qrn151e_page_render,
    .restore_defaults = qrn151e_defaults,
    .code_view = qrn151e_show_code,
    .config = &QRN151E_CONFIG,
};
