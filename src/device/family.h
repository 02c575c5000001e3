// The family table: everything the shell, the launchers, the reports and the
// home page need to know about a family, in one place.
//
// Two halves:
//
// 1. A description (family_desc_t) per family: what never changes while the
//    program runs. Its token, the names of its three worker threads and
//    their entries, the widget names of its tab buttons, page container and
//    view, its page initialisers, the texts its connect needs around opening
//    the port, and its render / restore-defaults / code-view operations. Each
//    family's row is in its own folder (<name>_family.cpp); what lives
//    in layers above the core (worker entries, page initialisers) is filled
//    in at start-up by those layers:
//
//        family_set_workers(FAMILY_QRN120E, qrn120e_connect_entry,
//                           qrn120e_write_entry, qrn120e_read_entry);
//        family_set_page(FAMILY_QRN120E, PAGE_TAB_CHANGE, init, &bound_flag);
//
//    A new family is one entry in the list of device/families.h (which
//    gives it its family_t value and its place in the table) and its row.
//    Every hook is null-able: a family whose workers or pages are not built
//    yet starts nothing and shows nothing, and nothing crashes.
//    The layers fill in their parts on the GUI thread before any worker
//    runs; after that the descriptions are only read.
//
// 2. The live state: the table owns one per family, its record holder
//    (family_record) and, for a family whose record stays empty (no
//    record_name: QRN151E), the holders of the record's roles
//    (family_holders), and its codec buffers (family_codec: the register
//    image or block, the frames and code texts, of a type its folder
//    defines). family_state() is a view of the lock, properties, flags, port
//    slot and thread holders, wherever the description says they are kept;
//    every other file looks them up here instead of switching over families.
#pragma once

#include "device/dev_info.h"
#include "toolkit/tk_core.h"

// The three long operations that run on a worker thread.
enum family_op_t : int { FAMILY_OP_CONNECT = 0, FAMILY_OP_WRITE = 1, FAMILY_OP_READ = 2 };
constexpr int FAMILY_OP_COUNT = 3;

// A family's four configuration tabs, in the order the end-of-operation
// refresh looks for the selected one.
enum page_tab_t : int { PAGE_TAB_CHANGE = 0, PAGE_TAB_SPI = 1, PAGE_TAB_UART = 2, PAGE_TAB_CAN = 3 };
constexpr int PAGE_TAB_COUNT = 4;

// A page initialiser runs on the family's page container.
typedef ret_t (*page_init_t)(widget_t* container);

struct page_entry_t {
  page_init_t init;     // nullptr while nothing is registered
  uint8_t* bound_flag;  // the page's already-bound flag, may be nullptr
};

// Widget names of a family's four tab buttons (page_tab_t order) and of its
// page container.
struct page_family_names_t {
  const char* tab_buttons[PAGE_TAB_COUNT];
  const char* container;
};

// What the connect needs around opening the port.
struct family_open_texts_t {
  const char* open_log;        // log entry of a bad port name or a failed open
  const char* configuring;     // progress 20 right after the open
  bool setup_steps;            // progress 20..24 for each set-up call, then clear the error state
                               // (else: drain the input after the set-up)
  bool strict_com_names;       // Windows: a "C…" text not in the port-path map is a bad name
  bool info_header;            // before the lock: "<model>:\n" into "../log/p_v_info.txt"
};

// A family's codec buffers. Each family folder derives its own (guarded by
// the family's lock); the table makes one per family when it is first used
// and keeps it for the run, as workers released at exit may still use it.
struct family_codec_t {
  virtual ~family_codec_t() = default;
};

struct config_family_t;

struct family_desc_t {
  family_t family = FAMILY_NONE;
  const char* token = "";              // "qrn260f", "qrn120e"; "" for QRN151E
  const char* record_name = nullptr;   // the record's `name`; nullptr: the empty QRN151E record
  const char* record_model = nullptr;  // what the model switch passes to dev_open
  const char* thread_names[FAMILY_OP_COUNT] = {};
  worker_entry_t entries[FAMILY_OP_COUNT] = {};  // nullptr: nothing to start
  page_family_names_t page_names = {};
  page_entry_t pages[PAGE_TAB_COUNT] = {};
  // Shown (and enabled) by the home page's view selection for this family.
  const char* view_widgets[3] = {};
  // The code-mode switch of the family's view; a click renders.
  const char* code_mode_widget = nullptr;
  // The tab-list set-up selects the change tab and binds the tab buttons
  // when the record is made (QRN151E: when the home page is bound).
  bool tabs_at_setup = false;
  // The family has the data page: the serial-assistant and lock buttons, the
  // data button's read, the progress window's way to the data page.
  bool data_page = false;
  // At the window's exit the family's threads are released without waiting
  // (exit_release), or waited for (exit_waits: a worker still talking to a
  // module delays the exit until it ends), or left alone.
  bool exit_release = false;
  bool exit_waits = false;
  // The mode switch tells a connected module of the family "transfer"
  // before its port closes (the other families' ports are only closed).
  bool transfer_command = false;
  // The captions around the code-mode switch (off side, on side).
  const char* code_mode_captions[2] = {};
  // Model-switch messages ("dev_<token>产品初始化失败\n", "dev_<token>初始化按键列表失败\n").
  const char* open_failed = nullptr;
  const char* setup_failed = nullptr;
  family_open_texts_t open = {};
  // Makes the family's codec buffers (nullptr: the family has none).
  family_codec_t* (*codec_make)() = nullptr;
  // The record's codec slots and its creation defaults (dev_open).
  dev_op_t pack = nullptr;
  dev_op_t unpack = nullptr;
  dev_op_t record_render = nullptr;
  ret_t (*write_defaults)(tk_object_t* props) = nullptr;
  // The failure step of a connect closes the port only while port_open is
  // set (QRN151E), or whenever a handle is stored (the others).
  bool close_needs_port_open = false;
  // A page change: rebuild the frames and show the code text (GUI thread,
  // the family's lock may be held). nullptr: nothing to render.
  ret_t (*render)() = nullptr;
  // "button_default": the defaults under the lock, then the code text
  // (GUI thread). nullptr: nothing.
  ret_t (*restore_defaults)(widget_t* home) = nullptr;
  // The code view brought up to date ("mledit" to the foreground, model
  // switch). nullptr: nothing.
  ret_t (*code_view)(widget_t* home) = nullptr;
  // The keys, rules and code texts of its configuration files (config_file.h).
  const config_family_t* config = nullptr;
};

// Each family's row, in the family's own folder (device/families.h lists them).
#define TW_FAMILY_ROW(name, NAME) extern const family_desc_t name##_family;
TW_FAMILIES(TW_FAMILY_ROW)

// What the rows share: the log entries of a failed open (with the model name
// or without), and a render through the record's slot, as every caller of a
// record's render.
inline constexpr const char* FAMILY_LOG_OPEN = "\n %s \n[%d-%d-%d]open: open serial failed!\n\n";
inline constexpr const char* FAMILY_LOG_OPEN_NO_MODEL = "\n[%d-%d-%d]open: open serial failed!\n\n";
template <family_t F>
ret_t family_record_render() {
  dev_info_t* dev = family_record(F);
  return dev != nullptr && dev->render != nullptr ? dev->render(dev) : RET_OK;
}
template <family_t F>
ret_t family_record_code_view(widget_t* /*home*/) {
  return family_record_render<F>();
}

// A family as a window's or handler's context (a window opened for one
// family, a handler bound for one), and back; nullptr is FAMILY_NONE.
inline void* family_context(family_t family) { return reinterpret_cast<void*>(static_cast<intptr_t>(family)); }
inline family_t family_of_context(void* ctx) { return static_cast<family_t>(reinterpret_cast<intptr_t>(ctx)); }

// The family's description; nullptr for FAMILY_NONE and unknown values.
const family_desc_t* family_desc(family_t family);
// Fills the entries of a registered family (the workers layer).
ret_t family_set_workers(family_t family, worker_entry_t connect, worker_entry_t write, worker_entry_t read);
// Fills one page of a registered family (the pages layer); tab PAGE_TAB_*.
ret_t family_set_page(family_t family, int tab, page_init_t init, uint8_t* bound_flag);
// Every registered family, in family_t order (for "each family" loops).
int family_count();
family_t family_at(int index);

// Live state: pointers into the family's storage. Everything is nullptr
// while the family's record does not exist yet (QRN260F, QRN120E before the
// family is first chosen) and for FAMILY_NONE.
struct family_state_t {
  family_t family = FAMILY_NONE;
  dev_info_t* dev = nullptr;       // the record; nullptr for QRN151E
  dev_info_t** record = nullptr;   // the record holder (family_record), also for QRN151E's empty record
  tk_mutex_t* lock = nullptr;
  tk_object_t* props = nullptr;
  uint8_t* refresh = nullptr;
  serial_port_t** port = nullptr;  // the stored handle
  uint8_t* port_open = nullptr;
  tk_thread_t** threads[FAMILY_OP_COUNT] = {};  // family_op_t order
  bool exists() const { return lock != nullptr; }
};
family_state_t family_state(family_t family);
// The family's codec buffers; nullptr for a family without them and for
// FAMILY_NONE. Each family folder has a typed accessor over it.
family_codec_t* family_codec(family_t family);

// Short-hands of family_state().
tk_mutex_t* family_lock(family_t family);
uint8_t* family_refresh_flag(family_t family);
const page_family_names_t* page_family_names(family_t family);
page_entry_t page_refresh_entry(family_t family, int tab);
// The family whose record this is (QRN151E for the empty record).
family_t dev_family(const dev_info_t* dev);
