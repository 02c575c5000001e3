#include "device/family.h"

#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"

namespace {

constexpr int kSlots = FAMILY_QRN151E + 1;  // indexed by family_t

const char* const kLogOpen = "\n %s \n[%d-%d-%d]open: open serial failed!\n\n";
const char* const kLogOpenNoModel = "\n[%d-%d-%d]open: open serial failed!\n\n";

// Through the record's slot, as every caller of a record's render.
template <family_t F>
ret_t record_render() {
  dev_info_t* dev = family_record(F);
  return dev != nullptr && dev->render != nullptr ? dev->render(dev) : RET_OK;
}

template <family_t F>
ret_t record_code_view(widget_t* /*home*/) {
  return record_render<F>();
}

ret_t qrn260f_defaults(widget_t* /*home*/) {
  if (family_record(FAMILY_QRN260F) == nullptr) return RET_NOT_FOUND;
  qrn260f_restore_defaults(family_record(FAMILY_QRN260F));
  return record_render<FAMILY_QRN260F>();
}

ret_t qrn120e_defaults(widget_t* /*home*/) {
  if (family_record(FAMILY_QRN120E) == nullptr) return RET_NOT_FOUND;
  qrn120e_restore_defaults(family_record(FAMILY_QRN120E));
  return record_render<FAMILY_QRN120E>();
}

ret_t qrn151e_defaults(widget_t* home) {
  qrn151e_restore_defaults();
  return qrn151e_show_code_grouped(home);
}

ret_t qrn151e_page_render() { return qrn151e_render(nullptr, nullptr); }

ret_t qrn260f_created(tk_object_t* props) { return qrn260f_write_defaults(props, true); }

const family_desc_t kBuiltIn[] = {
    {.family = FAMILY_QRN260F,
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
     .code_mode_captions = {"UART 帧", "SPI 帧"},
     .open_failed = "dev_qrn260f产品初始化失败\n",
     .setup_failed = "dev_qrn260f初始化按键列表失败\n",
     .open = {kLogOpen, "串口参数配置.....", true, true, false},
     .pack = qrn260f_pack,
     .unpack = qrn260f_unpack,
     .record_render = qrn260f_render,
     .write_defaults = qrn260f_created,
     .render = record_render<FAMILY_QRN260F>,
     .restore_defaults = qrn260f_defaults,
     .code_view = record_code_view<FAMILY_QRN260F>},
    {.family = FAMILY_QRN120E,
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
     .code_mode_captions = {"十六进制", "数组"},
     .open_failed = "dev_qrn120e产品初始化失败\n",
     .setup_failed = "dev_qrn120e初始化按键列表失败\n",
     .open = {kLogOpen, "串口参数配置.....", false, false, true},
     .pack = qrn120e_pack,
     .unpack = qrn120e_unpack,
     .record_render = qrn120e_render,
     .write_defaults = qrn120e_write_defaults,
     .render = record_render<FAMILY_QRN120E>,
     .restore_defaults = qrn120e_defaults,
     .code_view = record_code_view<FAMILY_QRN120E>},
    // Program-wide holders instead of a record; keys and threads carry no token.
    {.family = FAMILY_QRN151E,
     .token = "",
     .record_model = "QRN151E",
     .thread_names = {"connect_entry", "write_entry", "read_entry"},
     .page_names = {{"table_button_change", "table_button_spi", "table_button_uart", "table_button_can"}, "pages"},
     .view_widgets = {"view10", "code_mode"},
     .code_mode_widget = "code_mode",
     .exit_release = true,
     .code_mode_captions = {"十六进制", "数组"},
     .open_failed = "dev_qrn150e产品初始化失败\n",
     .setup_failed = "dev_qrn150e初始化按键列表失败\n",
     .open = {kLogOpenNoModel, "串口参数配置（预计6s）.....", false, false, false},
     .write_defaults = qrn151e_write_defaults,
     .close_needs_port_open = true,
     .render = qrn151e_page_render,
     .restore_defaults = qrn151e_defaults,
     .code_view = qrn151e_show_code},
};

// A family's own state: its record holder and, where the record stays
// empty, the holders of its roles.
struct family_live_t {
  dev_info_t* record = nullptr;
  family_holders_t holders = {};
};

struct table_t {
  family_desc_t desc[kSlots];
  bool registered[kSlots] = {};
  family_live_t live[kSlots];  // [FAMILY_NONE] stays a spare
  table_t() {
    for (const family_desc_t& d : kBuiltIn) {
      desc[d.family] = d;
      registered[d.family] = true;
    }
  }
};

// Never destroyed: threads released without waiting may still look up their
// family at exit.
table_t& table() {
  static table_t* t = new table_t();
  return *t;
}

bool valid(family_t family) { return family > FAMILY_NONE && family < kSlots; }

family_desc_t* writable(family_t family) {
  return valid(family) && table().registered[family] ? &table().desc[family] : nullptr;
}

}  // namespace

const family_desc_t* family_desc(family_t family) { return writable(family); }

ret_t family_set_workers(family_t family, worker_entry_t connect, worker_entry_t write, worker_entry_t read) {
  family_desc_t* d = writable(family);
  if (d == nullptr) return RET_BAD_PARAMS;
  d->entries[FAMILY_OP_CONNECT] = connect;
  d->entries[FAMILY_OP_WRITE] = write;
  d->entries[FAMILY_OP_READ] = read;
  // A record made before the workers were there gets them too.
  if (family_state_t s = family_state(family); s.dev != nullptr) {
    s.dev->connect_worker = connect;
    s.dev->write_worker = write;
    s.dev->read_worker = read;
  }
  return RET_OK;
}

ret_t family_set_page(family_t family, int tab, page_init_t init, uint8_t* bound_flag) {
  family_desc_t* d = writable(family);
  if (d == nullptr || tab < 0 || tab >= PAGE_TAB_COUNT) return RET_BAD_PARAMS;
  d->pages[tab] = page_entry_t{init, bound_flag};
  return RET_OK;
}

int family_count() {
  int n = 0;
  for (int f = 1; f < kSlots; f++) n += table().registered[f] ? 1 : 0;
  return n;
}

family_t family_at(int index) {
  for (int f = 1; f < kSlots; f++) {
    if (!table().registered[f]) continue;
    if (index-- == 0) return static_cast<family_t>(f);
  }
  return FAMILY_NONE;
}

namespace {

// Where a record's roles are kept: the record itself, or the holders of a
// family whose record stays empty. Both name them alike.
template <typename Roles>
family_state_t view(family_state_t s, Roles& r) {
  s.lock = r.lock;
  s.props = r.props;
  s.refresh = &r.refresh;
  s.port = &r.com_handle;
  s.port_open = &r.port_open;
  s.threads[FAMILY_OP_CONNECT] = &r.connect_thread;
  s.threads[FAMILY_OP_WRITE] = &r.write_thread;
  s.threads[FAMILY_OP_READ] = &r.read_thread;
  return s;
}

}  // namespace

dev_info_t*& family_record(family_t family) { return table().live[valid(family) ? family : FAMILY_NONE].record; }

family_holders_t& family_holders(family_t family) {
  return table().live[valid(family) ? family : FAMILY_NONE].holders;
}

family_state_t family_state(family_t family) {
  family_state_t s;
  const family_desc_t* desc = family_desc(family);
  if (desc == nullptr) return s;
  family_live_t& live = table().live[family];
  s.family = family;
  s.record = &live.record;
  // The holders are there for the whole run, before the lock is made.
  if (desc->record_name == nullptr) return view(s, live.holders);
  if (live.record == nullptr) return s;
  s.dev = live.record;
  return view(s, *live.record);
}

tk_mutex_t* family_lock(family_t family) { return family_state(family).lock; }

uint8_t* family_refresh_flag(family_t family) { return family_state(family).refresh; }

const page_family_names_t* page_family_names(family_t family) {
  const family_desc_t* d = family_desc(family);
  return d != nullptr ? &d->page_names : nullptr;
}

page_entry_t page_refresh_entry(family_t family, int tab) {
  const family_desc_t* d = family_desc(family);
  if (d == nullptr || tab < 0 || tab >= PAGE_TAB_COUNT) return page_entry_t{nullptr, nullptr};
  return d->pages[tab];
}

family_t dev_family(const dev_info_t* dev) {
  if (dev == nullptr) return FAMILY_NONE;
  return dev->name != nullptr ? model_family(dev->name) : FAMILY_QRN151E;
}
