// The row of the QRN120E family in the family table.
#include "device/config_file.h"
#include "device/family.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "toolkit/lang.h"

namespace {

// Restore-defaults entry of the family row. Without a record it stops with RET_NOT_FOUND and
// nothing is drawn. The widget argument is ignored because the work goes through the record.
ret_t qrn120e_defaults(widget_t* /*home*/) {
  if (family_record(FAMILY_QRN120E) == nullptr) return RET_NOT_FOUND;
  // This changes properties only, so the render below has to follow or the code view would still
  // show the old values. Its result is dropped; the caller gets the render's.
  qrn120e_restore_defaults(family_record(FAMILY_QRN120E));
  return family_record_render<FAMILY_QRN120E>();
}

}  // namespace

// constinit makes the compiler refuse an initialiser that needs run-time code, so the row is
// complete before any dynamic initialisation can read it.
constinit const family_desc_t qrn120e_family = {
    .family = FAMILY_QRN120E,
    .token = "qrn120e",
    .record_name = "QRN120E",
    .record_model = "QRN120E",
    .thread_names = {"thread_qrn120e_connect", "thread_qrn120e_write", "thread_qrn120e_read"},
    .page_names = {{"qrn120e_tab_button_change", "qrn120e_tab_button_spi", "qrn120e_tab_button_uart",
                    "qrn120e_tab_button_can"},
                   "qrn120e_pages"},
    .view_widgets = {"qrn120e_view_1", "code_mode_qrn120e"},
    .code_mode_widget = "code_mode_qrn120e",
    .tabs_at_setup = true,
    .code_mode_captions = {TR_NOOP("十六进制"), TR_NOOP("数组")},
    .open_failed = "dev_qrn120e产品初始化失败\n",
    .setup_failed = "dev_qrn120e初始化按键列表失败\n",
    .open = {FAMILY_LOG_OPEN, TR_NOOP("串口参数配置....."), false, false, true},
    .codec_make = qrn120e_state_make,
    .pack = qrn120e_pack,
    .unpack = qrn120e_unpack,
    .record_render = qrn120e_render,
    .write_defaults = qrn120e_write_defaults,
    .render = family_record_render<FAMILY_QRN120E>,
    .restore_defaults = qrn120e_defaults,
    .code_view = family_record_code_view<FAMILY_QRN120E>,
    .config = &QRN120E_CONFIG,
};
