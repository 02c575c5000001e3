// The page framework's GUI half: walking a page's widgets, pushing values,
// registering and running the row handlers, parent pages and inner tabs.
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "device/family.h"
#include "toolkit/tk_gui.h"
#include "device/mutex_hold.h"
#include "device/page_framework.h"

namespace {

// Depth of program-made pushes now running. While it is above zero, on_row_event ignores change
// events unless the row has PAGE_ROW_RUN_ON_PUSH. It is a count, not a flag, because scopes nest:
// a show callback run by push_row may itself call page_push_value, and the inner scope's end must
// not unmute the outer one.
int g_pushing = 0;  // GUI thread only

struct push_scope_t {
  push_scope_t() { ++g_pushing; }
  ~push_scope_t() { --g_pushing; }
};

// Handler contexts live for the run: a page's widgets come and go with its
// tab, the rows and pages they point to are static tables.
struct row_ctx_t {
  const page_t* page;
  const page_row_t* row;
};

// child is the index into parent->children, 0 or 1.
struct child_ctx_t {
  const page_parent_t* parent;
  int child;
};

// One context per key: the first call allocates it, later calls ignore value and return the same
// pointer. Setting a page up again therefore adds no contexts, and the raw pointers given to
// widget callbacks stay valid.
template <typename K, typename V>
V* context_for(std::unordered_map<K, V*>& cache, K key, V value) {
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto* ctx = new V(value);
  cache.emplace(key, ctx);
  return ctx;
}

row_ctx_t* row_context(const page_t* page, const page_row_t* row) {
  // The key is the row's address alone, so the page recorded by the first call stays. A row must
  // keep belonging to the same page.
  static auto* cache = new std::unordered_map<const page_row_t*, row_ctx_t*>();
  return context_for(*cache, row, row_ctx_t{page, row});
}

child_ctx_t* child_context(const page_parent_t* parent, int child) {
  // The child entry's address stands for both the parent and the index.
  static auto* cache = new std::unordered_map<const page_child_t*, child_ctx_t*>();
  return context_for(*cache, &parent->children[child], child_ctx_t{parent, child});
}

// The value the store shape works on: the widget's value, or its text as a
// decimal number.
bool read_row_value(const page_row_t* row, widget_t* widget, int32_t* value) {
  if ((row->flags & PAGE_ROW_TEXT_VALUE) == 0) {
    *value = widget_get_value_int(widget);
    return true;
  }
  char text[100];
  if (widget_get_text_utf8(widget, text, sizeof(text)) != RET_OK) {
    if (row->range_message != nullptr) log_printf(row->range_message, row->name ? row->name : row->widget, __LINE__);
    // With false, store_shape gives up before anything is stored, pushed or rendered.
    return false;
  }
  *value = tk_atoi(text);
  return true;
}

// The property as the row shows it, pushed into the widget; the value shown.
int32_t show_stored(const page_t* page, const page_row_t* row, widget_t* widget) {
  // The sum is made in 64 bits because the property is unsigned and the offset may be negative.
  // Stored 5 with offset -1 shows 4; stored 5 with offset 1 shows 6.
  const int32_t shown =
      static_cast<int32_t>(static_cast<int64_t>(page_get(page, row->key, row->width, row->fallback)) + row->offset);
  page_push_value(widget, shown);
  return shown;
}

// Lock, value - offset, range test, store, extra steps, render, unlock.
ret_t store_shape(const page_t* page, const page_row_t* row, event_t* e) {
  // When the call comes through on_row_event, row_lock_t already has the page's lock, so this is a
  // nested hold on the same thread.
  mutex_hold hold(page_lock(page));
  int32_t value = 0;
  if (!read_row_value(row, e->target, &value)) return RET_BAD_PARAMS;
  const page_derived_t d = page_value_derive(row, value);
  if (d.message && row->range_message != nullptr) log_printf("%s", row->range_message);
  if (d.verdict != PAGE_REFUSED) {
    if (!page_store(page, row->key, row->width, d.stored, row->store_message)) {
      // A failed store leaves the property as the truth: it is shown again, and switches, the
      // after hook and the render are skipped.
      show_stored(page, row, e->target);
      return RET_OK;
    }
    // Read back from the property, so that page_stored gets what is held there rather than what
    // was asked for.
    page_stored(page, row, static_cast<uint32_t>(page_get(page, row->key, row->width, row->fallback)));
  }
  // A refused or clamped value is not left on show as typed (every family's
  // pages show what is stored), and what it enables follows what is shown.
  const int32_t shown = d.verdict == PAGE_STORE ? value : show_stored(page, row, e->target);
  page_apply_switches(page, row, e->target, shown);
  // The hook gets the value as read from the widget, even when it was refused or clamped; by now
  // the widget itself may show another one.
  if (row->after != nullptr) row->after(page, row, e->target, value);
  page_render(page);
  return RET_OK;
}

// The value a value row's widget showed after the last push or handler run,
// kept on the widget itself (it goes with the widget).
constexpr const char* kShownProp = "tk_page_shown";
// Default for a widget without the property, telling "nothing recorded yet" from a recorded 0.
constexpr int32_t kNothingShown = INT32_MIN;

// Rows whose state is the widget's integer value. For the others the integer does not describe
// what is on show, so a refused change is not rolled back through it.
bool is_value_row(const page_row_t* row) { return row->edit == nullptr && (row->flags & PAGE_ROW_TEXT_VALUE) == 0; }

// The GUI thread never waits on a worker: while one holds the family's lock
// for its exchange (the pages are insensitive then, so only a change made by
// the program gets here) the change is refused and the widget shows again
// what it showed. Otherwise the lock is held around the handler.
class row_lock_t {
 public:
  row_lock_t(const page_t* page, const page_row_t* row, widget_t* widget) : lock_(page_lock(page)) {
    // A page without a lock counts as held, which is why the destructor tests lock_ as well as
    // held_.
    held_ = lock_ == nullptr || tk_mutex_try_lock(lock_) == RET_OK;
    if (held_) return;
    log_printf("%s: the module is busy, change refused\n", row->widget);
    const int32_t shown = widget_get_prop_int(widget, kShownProp, kNothingShown);
    if (is_value_row(row) && shown != kNothingShown) page_push_value(widget, shown);
  }
  ~row_lock_t() {
    if (held_ && lock_ != nullptr) tk_mutex_unlock(lock_);
  }
  // To be asked before running a handler: when false, the constructor has already logged the
  // refusal and put the old value back where it could.
  bool held() const { return held_; }

 private:
  tk_mutex_t* lock_;
  bool held_;
};

ret_t on_row_event(void* ctx, event_t* e) {
  auto* c = static_cast<row_ctx_t*>(ctx);
  if (e == nullptr || e->target == nullptr) return RET_OK;
  // Tested before the lock: a push made inside a handler can raise a change event that comes back
  // here, and it must end without storing the pushed value as if it were user input.
  if (g_pushing > 0 && (c->row->flags & PAGE_ROW_RUN_ON_PUSH) == 0) return RET_OK;
  row_lock_t lock(c->page, c->row, e->target);
  if (!lock.held()) return RET_OK;
  // A row's own handler replaces the store shape completely; it is not run in addition to it.
  const ret_t ret = c->row->handler != nullptr ? c->row->handler(c->page, c->row, e) : store_shape(c->page, c->row, e);
  // Recorded after the handler because the handler may have corrected the widget. If 300 was
  // entered and clamped to 255, a later refused change goes back to 255.
  if (is_value_row(c->row)) widget_set_prop_int(e->target, kShownProp, widget_get_value_int(e->target));
  return ret;
}

void push_row(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* props) {
  // A show callback takes over the display entirely, key and offset included. The scope mutes
  // change events from whatever it sets on widgets.
  if (row->show != nullptr) {
    push_scope_t pushing;
    row->show(page, row, widget, props);
    return;
  }
  // Without a key there is no property to show; the widget keeps its present state.
  if (row->key == nullptr) return;
  const uint32_t v = page_get(page, row->key, row->width, row->fallback);
  page_push_value(widget, static_cast<int32_t>(static_cast<int64_t>(v) + row->offset));
}

// An edit row's three handlers share the row context; the event picks one.
ret_t on_edit_event(void* ctx, event_t* e) {
  auto* c = static_cast<row_ctx_t*>(ctx);
  if (e == nullptr || e->target == nullptr) return RET_OK;
  const page_edit_t* edit = c->row->edit;
  // Whatever is neither focus nor blur counts as changing, so a further event registered on this
  // handler needs its own case here.
  page_handler_t h = e->type == EVT_FOCUS ? edit->focus : e->type == EVT_BLUR ? edit->blur : edit->changing;
  if (h == nullptr) return RET_OK;
  row_lock_t lock(c->page, c->row, e->target);
  // When the lock is busy the handler is skipped and the text stays as it is, since row_lock_t
  // restores value rows only.
  return lock.held() ? h(c->page, c->row, e) : RET_OK;
}

// Adds handlers without looking for earlier ones, so a second call for the same widget would make
// them run twice. page_leaf_init prevents that through the bound flag. A row may have edit
// handlers and an event of its own together.
void register_row(const page_t* page, const page_row_t* row, widget_t* widget) {
  row_ctx_t* ctx = row_context(page, row);
  if (row->edit != nullptr) {
    if (row->edit->focus != nullptr) widget_on(widget, EVT_FOCUS, on_edit_event, ctx);
    if (row->edit->changing != nullptr) widget_on(widget, EVT_VALUE_CHANGING, on_edit_event, ctx);
    if (row->edit->blur != nullptr) widget_on(widget, EVT_BLUR, on_edit_event, ctx);
  }
  if (row->event != 0) widget_on(widget, row->event, on_row_event, ctx);
}

// The order matters: options go in first so that the pushed value can find its entry, and handlers
// normally come last so that the first push does not reach them.
void bind_row(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* props, bool options,
              bool handlers) {
  if (options)
    for (uint32_t i = 0; i < row->option_count; i++)
      combo_box_append_option(widget, row->options[i].value, row->options[i].text);
  // Registers before the push. Together with PAGE_ROW_RUN_ON_PUSH this lets the first push run the
  // row's handler; without that flag on_row_event still ignores it.
  const bool first = (row->flags & PAGE_ROW_HANDLER_FIRST) != 0;
  if (handlers && first) register_row(page, row, widget);
  push_row(page, row, widget, props);
  if (row->enable != nullptr) widget_set_enable(widget, row->enable(page));
  if (handlers && !first) register_row(page, row, widget);
}

// Every widget under root that one of the names picks, in tree order.
struct collect_t {
  const char* const* names;
  uint32_t count;
  std::vector<widget_t*> found;
};

// Returns RET_OK for non-matching widgets too, so that the walk goes on through the whole tree.
ret_t collect_visit(void* ctx, const void* data) {
  auto* c = static_cast<collect_t*>(ctx);
  auto* w = static_cast<widget_t*>(const_cast<void*>(data));
  const char* name = widget_get_name(w);
  if (name == nullptr || *name == '\0') return RET_OK;
  for (uint32_t i = 0; i < c->count; i++) {
    if (strcmp(name, c->names[i]) == 0) {
      c->found.push_back(w);
      // A widget is listed once even if its name occurs several times in names; page_leaf_init
      // matches it against the rows again.
      break;
    }
  }
  return RET_OK;
}

// The walk is finished before the caller touches a widget, so binding does not change the tree
// while it is being visited.
std::vector<widget_t*> collect(widget_t* root, const char* const* names, uint32_t count) {
  collect_t c{names, count, {}};
  widget_foreach(root, collect_visit, &c);
  return c.found;
}

void report_missing(const char* name, int line) {
  log_warn("%s:%d condition(win != NULL) failed!\n", name, line);
}

// ---------------------------------------------------------------- parent pages

widget_t* inner_container(const page_parent_t* parent) {
  // Null when the page is not open or has no such container; callers treat both alike.
  widget_t* page = widget_lookup(window_manager(), parent->page, true);
  return page != nullptr ? widget_lookup(page, parent->container, true) : nullptr;
}

// Nobody will clear a pending refresh: left set, the next page shown would
// not get its option lists.
void drop_refresh(const page_parent_t* parent, int child) {
  // A negative child clears only the family's refresh flag and leaves the children's bound flags
  // alone.
  if (uint8_t* refresh = family_refresh_flag(parent->family->family)) *refresh = 0;
  if (child >= 0) *parent->children[child].bound_flag = 0;
}

// The container is looked up when the call runs, not when it is queued: by
// then another tab may have dropped the page that held it.
ret_t run_child_init(void* ctx) {
  auto* c = static_cast<child_ctx_t*>(ctx);
  widget_t* container = inner_container(c->parent);
  // The child's initialiser will not run, so the flags set for it are cleared here in its place.
  if (container == nullptr) {
    drop_refresh(c->parent, c->child);
    return RET_REMOVE;
  }
  c->parent->children[c->child].init(container, nullptr);
  // RET_REMOVE makes the idle call a one-shot.
  return RET_REMOVE;
}

ret_t on_inner_tab(void* ctx, event_t* e) {
  // Switching tabs changes both buttons. The one that goes to 0 is being left, and only the newly
  // chosen one queues its page.
  if (e == nullptr || e->target == nullptr || widget_get_value_int(e->target) == 0) return RET_OK;
  idle_add(run_child_init, ctx);
  return RET_OK;
}

}  // namespace

// Goes up to the window that holds from, then down into the family's container, so a widget of the
// same name elsewhere in the window is not picked. Null if a step of the way is missing.
widget_t* page_find(const page_t* page, widget_t* from, const char* name) {
  const page_family_names_t* names = page_family_names(page->family->family);
  widget_t* window = from != nullptr ? widget_get_window(from) : nullptr;
  widget_t* container = window != nullptr && names != nullptr ? widget_lookup(window, names->container, true) : nullptr;
  return container != nullptr ? widget_lookup(container, name, true) : nullptr;
}

// Works in two passes, first disabling every listed widget found, then enabling the matching ones,
// so a widget may be listed for several values. With entries for 1 and 2 on one widget and value
// 2, the entry for 1 cannot switch it off again.
void page_apply_switches(const page_t* page, const page_row_t* row, widget_t* from, int32_t value) {
  std::vector<widget_t*> on;
  for (uint32_t i = 0; i < row->switch_count; i++) {
    widget_t* w = page_find(page, from, page_text(page->ctx, row->switches[i].widget).c_str());
    if (w == nullptr) continue;
    const int32_t when = row->switches[i].when;
    if (when == PAGE_WHEN_NONZERO ? value != 0 : value == when) on.push_back(w);
    widget_set_enable(w, false);
  }
  for (widget_t* w : on) widget_set_enable(w, true);
}

void page_show_text(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* /*props*/) {
  widget_set_text_utf8(widget, page_get_text(page, row->key).c_str());
}

// The value a hex row shows, limited to max when its edit clamps; a negative max means no upper
// limit. With max 255 a property of 300 shows as 255, while the property itself is unchanged. The
// row's offset plays no part in hex rows.
uint32_t page_hex_value(const page_t* page, const page_row_t* row) {
  const uint32_t v = page_get(page, row->key, row->width, row->fallback);
  if (row->edit == nullptr || !row->edit->clamp || row->max < 0) return v;
  // Compared in 64 bits, as v may lie above what int32_t can hold.
  return static_cast<int64_t>(v) > row->max ? static_cast<uint32_t>(row->max) : v;
}

namespace {

ret_t show_resting(const page_t* page, const page_row_t* row, widget_t* widget) {
  const uint8_t digits = row->edit != nullptr ? row->edit->digits : 8;
  // page_hex_focus narrows the limit to the digit count, so it is widened again before the resting
  // text is set.
  if (digits == 8) edit_set_text_limit(widget, 0, 11);
  return widget_set_text_utf8(widget, page_hex_resting(page_hex_value(page, row), digits).c_str());
}

}  // namespace

void page_show_hex(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* /*props*/) {
  show_resting(page, row, widget);
}

// Swaps the resting text for the editing form. The text is made from the property, not from what
// the edit shows, and a failed set is only logged.
ret_t page_hex_focus(const page_t* page, const page_row_t* row, event_t* e) {
  mutex_hold hold(page_lock(page));
  const uint8_t digits = row->edit->digits;
  const uint32_t v = page_hex_value(page, row);
  edit_set_text_limit(e->target, 0, digits);
  if (widget_set_text_utf8(e->target, page_hex_editing(v, digits).c_str()) != RET_OK && row->edit->focus_fail)
    log_printf("%s", row->edit->focus_fail);
  return RET_OK;
}

// No lock: only the edit's own text changes.
ret_t page_hex_changing(const page_t* /*page*/, const page_row_t* row, event_t* e) {
  char text[9];
  // Digits plus the terminator, capped at the buffer: 4 digits read with size 5, 8 digits with
  // size 9.
  const uint32_t size = row->edit->digits + 1u < sizeof(text) ? row->edit->digits + 1u : sizeof(text);
  if (widget_get_text_utf8(e->target, text, size) != RET_OK) {
    if (row->edit->get_changing_fail) log_printf("%s", row->edit->get_changing_fail);
    return RET_OK;
  }
  std::string t = text;
  size_t at = 0;
  // False means there is nothing to take out, so the text and cursor are left alone while the user
  // types.
  if (!page_hex_drop_one(&t, &at)) return RET_OK;
  if (widget_set_text_utf8(e->target, t.c_str()) != RET_OK) {
    if (row->edit->set_changing_fail) log_printf("%s", row->edit->set_changing_fail);
    return RET_OK;
  }
  // Replacing the text does not keep the user's place, so the cursor goes where page_hex_drop_one
  // reported.
  edit_set_cursor(e->target, static_cast<uint32_t>(at));
  return RET_OK;
}

ret_t page_hex_blur(const page_t* page, const page_row_t* row, event_t* e) {
  mutex_hold hold(page_lock(page));
  const page_edit_t* edit = row->edit;
  char text[9];
  const uint32_t size = edit->digits + 1u < sizeof(text) ? edit->digits + 1u : sizeof(text);
  if (widget_get_text_utf8(e->target, text, size) != RET_OK) {
    if (edit->get_blur_fail) log_printf("%s", edit->get_blur_fail);
    return RET_OK;
  }
  unsigned int v = 0;
  // An emptied edit counts as 0 and is stored as such. %x stops at the first character that is not
  // a hex digit, so the parse fails only when no number starts the text.
  if (sscanf(text[0] != '\0' ? text : "0", "%x", &v) != 1) {
    if (edit->parse_fail) log_printf("%s", edit->parse_fail);
    show_resting(page, row, e->target);  // refused: not left on show as typed
    return RET_OK;
  }
  // The same limit as page_hex_value, so what is stored and what is shown agree: with max 255,
  // "1FF" (511) is stored as 255.
  if (edit->clamp && row->max >= 0 && static_cast<int64_t>(v) > row->max) v = static_cast<unsigned int>(row->max);
  if (!page_store(page, row->key, row->width, v, row->store_message)) {
    show_resting(page, row, e->target);
    return RET_OK;
  }
  page_stored(page, row, v);
  // Also replaces the typed text with the resting form, undoing page_hex_focus. If that fails the
  // render is skipped, though the value is already stored.
  if (show_resting(page, row, e->target) != RET_OK) {
    if (edit->set_blur_fail) log_printf("%s", edit->set_blur_fail);
    return RET_OK;
  }
  page_render(page);
  return RET_OK;
}

namespace {

void scroll_to(widget_t* view, int32_t bar_value) {
  if (view != nullptr) scroll_view_set_offset(view, 0, page_scroll_offset(bar_value));
}

}  // namespace

ret_t page_on_wheel(const page_t* page, const page_row_t* row, event_t* e) {
  const page_scroll_t* s = row->scroll;
  // One position per page instance, chosen by the context's index, or entry 0 without a context.
  // The reference makes the next line write the new position back into the table.
  int16_t& position = s->positions[page->ctx != nullptr ? page->ctx->index : 0];
  position = page_wheel_position(position, e->dy);
  if (widget_t* bar = page_find(page, e->target, page_text(page->ctx, s->bar).c_str()))
    widget_set_value_int(bar, position);
  // Scrolls the view directly, so the wheel works even if the bar was not found.
  scroll_to(page_find(page, e->target, page_text(page->ctx, s->view).c_str()), position);
  return RET_OK;
}

ret_t page_on_scroll_bar(const page_t* page, const page_row_t* row, event_t* e) {
  scroll_to(page_find(page, e->target, page_text(page->ctx, row->scroll->view).c_str()),
            widget_get_value_int(e->target));
  return RET_OK;
}

ret_t page_push_value(widget_t* widget, int32_t value) {
  push_scope_t pushing;
  const ret_t ret = widget_set_value_int(widget, value);
  // Read back from the widget, which may have settled on another value than the one passed.
  // row_lock_t returns to this one when it refuses a change.
  if (widget != nullptr) widget_set_prop_int(widget, kShownProp, widget_get_value_int(widget));
  return ret;
}

void page_show_row(const page_t* page, const page_row_t* row, widget_t* widget) {
  push_row(page, row, widget, page->family->props != nullptr ? page->family->props() : nullptr);
}


// Sets up or refreshes a leaf page. Normally both flags are 0 and rows get options, values and
// handlers. page_refresh_family sets both to 1 first, so only values and enable states are renewed
// and nothing is appended or registered twice.
ret_t page_leaf_init(const page_t* page, widget_t* container, int line) {
  if (container == nullptr) {
    report_missing(page_name(page), line);
    return RET_BAD_PARAMS;
  }
  mutex_hold hold(page_lock(page));
  uint8_t* refresh = family_refresh_flag(page->family->family);
  // A family without a refresh flag gets its option lists each time.
  const bool options = refresh == nullptr || *refresh == 0;
  const bool handlers = *page->bound_flag == 0;
  tk_object_t* props = page->family->props != nullptr ? page->family->props() : nullptr;

  const page_row_t* rows = page_rows(page);
  std::vector<const char*> names;
  for (uint32_t i = 0; i < page->row_count; i++) names.push_back(rows[i].widget);
  // Switches wait until the loop is over because a row may control a widget that comes later in
  // tree order, whose own enable callback would otherwise have the last word.
  std::vector<std::pair<const page_row_t*, widget_t*>> switching;
  for (widget_t* w : collect(container, names.data(), static_cast<uint32_t>(names.size()))) {
    const char* name = widget_get_name(w);
    for (uint32_t i = 0; i < page->row_count; i++) {
      // The search goes on after a match, so several rows may share one widget and each is bound
      // to it.
      if (strcmp(name, rows[i].widget) != 0) continue;
      bind_row(page, &rows[i], w, props, options, handlers);
      if (rows[i].switch_count > 0) switching.emplace_back(&rows[i], w);
    }
  }
  // Once every widget is there: what the stored values enable.
  for (const auto& [row, w] : switching)
    page_apply_switches(page, row, w, static_cast<int32_t>(page_get(page, row->key, row->width, row->fallback)));

  // Both flags are one-shot: cleared here, they make the next ordinary set-up a full one again.
  if (refresh != nullptr) *refresh = 0;
  *page->bound_flag = 0;
  return RET_OK;
}

// Registers the two inner tabs' handlers unless already bound, then queues the initialiser of the
// active child. The child is filled later from the idle queue, not before this returns.
ret_t page_parent_init(const page_parent_t* parent, widget_t* container, int line) {
  if (container == nullptr) {
    report_missing(parent->name, line);
    return RET_BAD_PARAMS;
  }
  const bool bound = *parent->bound_flag != 0;
  const char* names[] = {parent->children[0].tab, parent->children[1].tab, parent->container};
  for (widget_t* w : collect(container, names, 3)) {
    const char* name = widget_get_name(w);
    if (strcmp(name, parent->container) != 0) {
      if (bound) continue;
      // collect returns only the three names, and the container is excluded above, so what is not
      // the first tab is the second.
      const int child = strcmp(name, parent->children[0].tab) == 0 ? 0 : 1;
      widget_on(w, EVT_VALUE_CHANGED, on_inner_tab, child_context(parent, child));
      continue;
    }
    widget_t* page = widget_lookup(window_manager(), parent->page, true);
    bool queued = false;
    for (int child = 0; child < 2 && !queued; child++) {
      widget_t* tab = page != nullptr ? widget_lookup(page, parent->children[child].tab, true) : nullptr;
      if (tab == nullptr || widget_get_value_int(tab) == 0) continue;
      // Refresh mode reaches the child: values only, no second handlers.
      if (bound) *parent->children[child].bound_flag = 1;
      // The first active tab whose call is queued ends the loop; if queuing fails, the other tab
      // is still tried.
      queued = idle_add(run_child_init, child_context(parent, child)) == RET_OK;
    }
    // No child initialiser will run to clear the family's refresh flag, so it is dropped here.
    if (!queued) drop_refresh(parent, -1);
  }
  *parent->bound_flag = 0;
  return RET_OK;
}
