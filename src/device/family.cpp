#include "device/family.h"

#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"

namespace {

constexpr int kSlots = FAMILY_QRN151E + 1;  // indexed by family_t

const char* const kLogOpen = "\n %s \n[%d-%d-%d]open: open serial failed!\n\n";
const char* const kLogOpenNoModel = "\n[%d-%d-%d]open: open serial failed!\n\n";

// Through the record's slot, as every caller of a record's render.
template <dev_info_t** Holder>
ret_t record_render() {
  dev_info_t* dev = *Holder;
  return dev != nullptr && dev->render != nullptr ? dev->render(dev) : RET_OK;
}

template <dev_info_t** Holder>
ret_t record_code_view(widget_t* /*home*/) {
  return record_render<Holder>();
}

ret_t qrn260f_defaults(widget_t* /*home*/) {
  if (g_dev_qrn260f == nullptr) return RET_NOT_FOUND;
  qrn260f_restore_defaults(g_dev_qrn260f);
  return record_render<&g_dev_qrn260f>();
}

ret_t qrn120e_defaults(widget_t* /*home*/) {
  if (g_dev_qrn120e == nullptr) return RET_NOT_FOUND;
  qrn120e_restore_defaults(g_dev_qrn120e);
  return record_render<&g_dev_qrn120e>();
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
     .transfer_command = true,
     .code_mode_captions = {"UART 帧", "SPI 帧"},
     .open_failed = "dev_qrn260f产品初始化失败\n",
     .setup_failed = "dev_qrn260f初始化按键列表失败\n",
     .open = {kLogOpen, "串口参数配置.....", true, true, false},
     .pack = qrn260f_pack,
     .unpack = qrn260f_unpack,
     .record_render = qrn260f_render,
     .write_defaults = qrn260f_created,
     .render = record_render<&g_dev_qrn260f>,
     .restore_defaults = qrn260f_defaults,
     .code_view = record_code_view<&g_dev_qrn260f>},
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
     .render = record_render<&g_dev_qrn120e>,
     .restore_defaults = qrn120e_defaults,
     .code_view = record_code_view<&g_dev_qrn120e>},
    // Program-wide holders instead of a record; keys and threads carry no token.
    {.family = FAMILY_QRN151E,
     .token = "",
     .record_model = "QRN151E",
     .thread_names = {"connect_entry", "write_entry", "read_entry"},
     .page_names = {{"table_button_change", "table_button_spi", "table_button_uart", "table_button_can"}, "pages"},
     .view_widgets = {"view10", "code_mode"},
     .code_mode_widget = "code_mode",
     .code_mode_captions = {"十六进制", "数组"},
     .open_failed = "dev_qrn150e产品初始化失败\n",
     .setup_failed = "dev_qrn150e初始化按键列表失败\n",
     .open = {kLogOpenNoModel, "串口参数配置（预计6s）.....", false, false, false},
     .close_needs_port_open = true,
     .render = qrn151e_page_render,
     .restore_defaults = qrn151e_defaults,
     .code_view = qrn151e_show_code},
};

struct table_t {
  family_desc_t desc[kSlots];
  bool registered[kSlots] = {};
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

ret_t family_register(const family_desc_t& desc) {
  if (!valid(desc.family)) return RET_BAD_PARAMS;
  table().desc[desc.family] = desc;
  table().registered[desc.family] = true;
  return RET_OK;
}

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

family_state_t family_state(family_t family) {
  family_state_t s;
  switch (family) {
    case FAMILY_QRN260F: s.record = &g_dev_qrn260f; break;
    case FAMILY_QRN120E: s.record = &g_dev_qrn120e; break;
    case FAMILY_QRN151E: {
      // The holders are program-wide: they exist before the lock is made.
      s.family = family;
      s.record = &g_dev_qrn151e;
      s.lock = g_qrn151e.lock;
      s.props = g_qrn151e.props;
      s.refresh = &g_qrn151e.refresh;
      s.port = &g_qrn151e.com_handle;
      s.port_open = &g_qrn151e.port_open;
      s.threads[FAMILY_OP_CONNECT] = &g_qrn151e.connect_thread;
      s.threads[FAMILY_OP_WRITE] = &g_qrn151e.write_thread;
      s.threads[FAMILY_OP_READ] = &g_qrn151e.read_thread;
      return s;
    }
    default: return s;
  }
  s.family = family;
  dev_info_t* dev = *s.record;
  if (dev == nullptr) return s;
  s.dev = dev;
  s.lock = dev->lock;
  s.props = dev->props;
  s.refresh = &dev->refresh;
  s.port = &dev->com_handle;
  s.port_open = &dev->port_open;
  s.threads[FAMILY_OP_CONNECT] = &dev->connect_thread;
  s.threads[FAMILY_OP_WRITE] = &dev->write_thread;
  s.threads[FAMILY_OP_READ] = &dev->read_thread;
  return s;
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
