/*
 * Keeps one process-wide table of family descriptions and live state, and answers lookups on it by
 * family_t. The table is built on first use from the built-in rows; the setters then add worker
 * entries and pages to its copies, which later lookups and dev_open read. Live state is reached
 * through family_state, which takes the lock, port and threads from either the record or the
 * holders. No function here locks a family, so callers do their own locking.
 */
#include "device/family.h"

#include <cstdlib>
#include <iterator>

namespace {

#define TW_FAMILY_ENTRY(name, NAME) &name##_family,
const family_desc_t* const kBuiltIn[] = {TW_FAMILIES(TW_FAMILY_ENTRY)};
// The extra slot makes room for FAMILY_NONE: three listed families give 4, and the loops below
// start at 1.
constexpr int kSlots = static_cast<int>(std::size(kBuiltIn)) + 1;  // indexed by family_t

// A family's own state: its record holder, where the record stays empty
// the holders of its roles, and its codec buffers.
struct family_live_t {
  dev_info_t* record = nullptr;
  family_holders_t holders = {};
  family_codec_t* codec = nullptr;
};

struct table_t {
  family_desc_t desc[kSlots];
  bool registered[kSlots] = {};
  family_live_t live[kSlots];  // [FAMILY_NONE] stays a spare
  // Copies the const rows so that the setters can fill them in later. codec_make runs while the
  // static pointer in table() is still being initialised, so it must not call anything that uses
  // the table.
  table_t() {
    for (const family_desc_t* d : kBuiltIn) {
      desc[d->family] = *d;
      registered[d->family] = true;
      if (d->codec_make != nullptr) live[d->family].codec = d->codec_make();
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

// The range test comes first because it guards the index into both arrays.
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
    // Only registered families use up the index: for index 1 the first one lowers it to 0 and the
    // second matches. A negative or too large index ends in FAMILY_NONE.
    if (index-- == 0) return static_cast<family_t>(f);
  }
  return FAMILY_NONE;
}

namespace {

// Where a record's roles are kept: the record itself, or the holders of a
// family whose record stays empty. Both name them alike.
template <typename Roles>
family_state_t view(family_state_t s, Roles& r) {
  // Lock and props are copied as they are now, so a view taken before they are created keeps
  // nullptr. The other members are addresses inside the record or holders, so writes through the
  // view reach them.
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

// A bad family gets the spare slot's reference, which family_state never reads.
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
  // Set before the check for a missing record, so the holder can be reached while the lock is
  // still nullptr and exists() is false.
  s.record = &live.record;
  // The holders are there for the whole run, before the lock is made.
  if (desc->record_name == nullptr) return view(s, live.holders);
  if (live.record == nullptr) return s;
  s.dev = live.record;
  return view(s, *live.record);
}

family_codec_t* family_codec(family_t family) {
  return family_desc(family) != nullptr ? table().live[family].codec : nullptr;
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

dev_info_t* dev_open(const char* model) {
  // Zeroed memory matters: the empty record is returned as it is, and its null name is what
  // dev_family maps to QRN151E. The caller must store the record in family_record before
  // family_state can see it.
  dev_info_t* dev = static_cast<dev_info_t*>(calloc(1, sizeof(dev_info_t)));
  if (dev == nullptr) return nullptr;
  // The QRN151E record (and any other text) stays empty.
  const family_desc_t* desc = family_desc(model_family(model));
  if (desc == nullptr || desc->record_name == nullptr) return dev;
  dev->name = desc->record_name;
  dev->props = object_default_create();
  dev->lock = tk_mutex_create();
  dev->connect_worker = desc->entries[FAMILY_OP_CONNECT];
  dev->write_worker = desc->entries[FAMILY_OP_WRITE];
  dev->read_worker = desc->entries[FAMILY_OP_READ];
  dev->pack = desc->pack;
  dev->unpack = desc->unpack;
  dev->render = desc->record_render;
  if (desc->write_defaults != nullptr) desc->write_defaults(dev->props);
  return dev;
}

ret_t family_holders_init(family_t family) {
  const family_desc_t* desc = family_desc(family);
  if (desc == nullptr || desc->record_name != nullptr) return RET_OK;
  family_holders_t& h = family_holders(family);
  if (h.props == nullptr) {
    tk_object_t* props = object_default_create();
    if (props == nullptr) return RET_OOM;
    if (desc->write_defaults != nullptr) desc->write_defaults(props);
    // Stored only after the defaults are written; a repeated call skips what exists and creates
    // only what is still absent.
    h.props = props;
  }
  if (h.lock == nullptr) {
    h.lock = tk_mutex_create();
    if (h.lock == nullptr) return RET_OOM;
  }
  return RET_OK;
}

ret_t qrn151e_holders_init() { return family_holders_init(FAMILY_QRN151E); }
