/*
 * Checks what stands behind a model name: the family it belongs to, the record dev_open builds for
 * it, the separate holders of QRN151E, and the code view that rendering writes to. Property lists
 * are compared as full dumps, so a changed key, type, value or position fails. Records, holders,
 * workers, the current model and the view's hooks are shared by the whole process. Tests that
 * replace the records, the holders or the workers therefore save the old ones first and put them
 * back at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/code_view.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "props_dump.h"
#include "toolkit/tk_object_impl.h"

namespace {

using tw_test::props_dump;

// Turns string literals into the vector type that props_dump results are compared with.
std::vector<std::string> expand(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

// Each entry is key, type and value in the form props_dump prints. The position counts too, as the
// vectors are compared item by item.
const std::vector<std::string> QRN260F_CREATED = expand({
    "change_mode_qrn260f:u8=1", "change_can_channel_qrn260f:u8=1", "change_protcol_qrn260f:u8=1",
    "uart1_bps_qrn260f:u8=10", "uart2_bps_qrn260f:u8=10", "spi_picture_qrn260f:u8=9", "spi_time_qrn260f:u8=9",
    "canfd1_speed_zc_qrn260f:u8=10", "canfd2_speed_zc_qrn260f:u8=10", "canfd1_speed_data_qrn260f:u8=6",
    "canfd2_speed_data_qrn260f:u8=6", "canfd1_mode_qrn260f:u8=2", "canfd2_mode_qrn260f:u8=2",
    "canfd1_leach_mode_qrn260f:u8=2", "canfd2_leach_mode_qrn260f:u8=2", "canfd1_brs_qrn260f:u8=1",
    "canfd2_brs_qrn260f:u8=1", "canfd1_brs_do_button_qrn260f:u8=0", "canfd2_brs_do_button_qrn260f:u8=0",
    "canfd1_scherm_qrn260f:u32=0", "canfd1_check0_qrn260f:u32=0", "canfd1_check1_qrn260f:u32=0",
    "canfd1_check2_qrn260f:u32=0", "canfd1_check3_qrn260f:u32=0", "canfd1_scherm_e_qrn260f:u32=0",
    "canfd1_check0_e_qrn260f:u32=0", "canfd1_check1_e_qrn260f:u32=0", "canfd1_check2_e_qrn260f:u32=0",
    "canfd1_check3_e_qrn260f:u32=0", "canfd2_scherm_qrn260f:u32=0", "canfd2_check0_qrn260f:u32=0",
    "canfd2_check1_qrn260f:u32=0", "canfd2_check2_qrn260f:u32=0", "canfd2_check3_qrn260f:u32=0",
    "canfd2_scherm_e_qrn260f:u32=0", "canfd2_check0_e_qrn260f:u32=0", "canfd2_check1_e_qrn260f:u32=0",
    "canfd2_check2_e_qrn260f:u32=0", "canfd2_check3_e_qrn260f:u32=0",
    "canfd_bps_do_div_qrn260f:u32=262148",      // 0x40004
    "canfd_bps_do_brp_z_qrn260f:u32=65537",     // 0x10001
    "canfd_bps_do_tseg1_z_qrn260f:u32=2097184", // 0x200020
    "canfd_bps_do_tseg2_z_qrn260f:u32=524296",  // 0x80008
    "canfd_bps_do_brp_c_qrn260f:u32=65537",     // 0x10001
    "canfd_bps_do_tseg1_c_qrn260f:u32=393222",  // 0x60006
    "canfd_bps_do_tseg2_c_qrn260f:u32=131074",  // 0x20002
    "version:u32=0",
});

// 4294967295 is 0xFFFFFFFF, all 32 bits set.
const std::vector<std::string> QRN120E_CREATED = expand({
    "change_mode_qrn120e:u8=2", "change_dir_qrn120e:u8=0", "change_can_c_qrn120e:u8=0",
    "change_can_id_qrn120e:u8=0", "change_can_star_qrn120e:u8=0", "change_can_len_qrn120e:u8=4",
    "change_f_h_qrn120e:u8=64", "change_f_e_qrn120e:u8=26", "spi_number_qrn120e:u8=15", "spi_time_qrn120e:u8=5",
    "uart_bps_qrn120e:u8=1", "uart_distance_qrn120e:u8=2", "can_bps_qrn120e:u8=8",
    "can_filtration_mode_qrn120e:u8=8", "can_filtration_en_qrn120e:u8=0", "can_send_kind_qrn120e:u8=8",
    "can_send_data_qrn120e:u32=0", "can_send_shield_qrn120e:u32=4294967295", "can_send_check0_qrn120e:u32=0",
    "can_send_check1_qrn120e:u32=0", "can_send_check2_qrn120e:u32=0", "can_send_check3_qrn120e:u32=0",
    "can_send_check4_qrn120e:u32=0", "can_send_check5_qrn120e:u32=0",
});

// This family keeps as text or booleans much of what QRN120E keeps as numbers: change_fh "40" is
// hexadecimal for the 64 of change_f_h_qrn120e, and change_fe "1A" for its 26.
const std::vector<std::string> QRN151E_CREATED = expand({
    "change_mode:u8=2", "change_dir:u8=0", "change_err_check:text=否", "change_can_serial:bool=false",
    "change_id_serial:bool=false", "change_star:u8=0", "change_len:u8=4", "change_fh:text=40", "change_fe:text=1A",
    "spi_ff_fnum:u8=15", "spi_ff_time:u8=5", "spi_data_len:u8=8", "spi_bit_tran:text=MSB", "spi_cpol:u8=1",
    "spi_cpha:u8=1", "uart_baud_rate:u8=1", "uart_f_distance:u8=2", "uart_bit_num:u8=8", "uart_check:text=无校验",
    "uart_stop:u8=1", "uart_control:text=无", "can_baud_rate:u8=8", "can_check:bool=false", "can_filtration:u8=8",
    "can_sendf_kind:u8=8", "can_sendf_flage:text=00 00 00 00", "can_scherm:text=FF FF FF FF",
    "can_check0:text=00 00 00 00", "can_check1:text=00 00 00 00", "can_check2:text=00 00 00 00",
    "can_check3:text=00 00 00 00", "can_check4:text=00 00 00 00", "can_check5:text=00 00 00 00",
});

// Records live for the whole run in the program; tests release theirs.
struct record_ptr : std::unique_ptr<dev_info_t, void (*)(dev_info_t*)> {
  // An unnamed record_ptr lives to the end of its full expression, so a test may read one member
  // from it directly; the record is released right after.
  explicit record_ptr(const char* model) : unique_ptr(dev_open(model), dev_release) {}
};

// Looks at every byte, padding included, so it holds only for a record whose whole memory was
// cleared, not for one whose members were set to zero one by one.
bool all_zero(const dev_info_t* dev) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(dev);
  for (size_t i = 0; i < sizeof(*dev); i++) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Three separate functions, so that a worker put into the wrong slot is noticed. Only their
// addresses are compared; they are not run.
void* fake_connect(void*) { return nullptr; }
void* fake_write(void*) { return nullptr; }
void* fake_read(void*) { return nullptr; }

}  // namespace

// The models of one family share its record kind: its name, codec slots and
// created properties (keys, types, values and order).
TEST(DevOpen, EachModelGetsItsFamilysRecord) {
  struct {
    const char* model;
    const char* name;
    dev_op_t pack, unpack, render;
    // A reference to one of the lists above, so the three models of the QRN260F family share a
    // single expected list.
    const std::vector<std::string>& created;
  } const cases[] = {
      {"QRN260F", "QRN260F", qrn260f_pack, qrn260f_unpack, qrn260f_render, QRN260F_CREATED},
      {"QRN290F", "QRN260F", qrn260f_pack, qrn260f_unpack, qrn260f_render, QRN260F_CREATED},
      {"QRN291F", "QRN260F", qrn260f_pack, qrn260f_unpack, qrn260f_render, QRN260F_CREATED},
      {"QRN120E", "QRN120E", qrn120e_pack, qrn120e_unpack, qrn120e_render, QRN120E_CREATED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    record_ptr dev(c.model);
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->name, nullptr);
    // The record carries the family's name: opening QRN291F gives "QRN260F".
    EXPECT_STREQ(dev->name, c.name);
    EXPECT_EQ(dev->com_handle, nullptr);
    EXPECT_NE(dev->lock, nullptr);
    EXPECT_EQ(dev->pack, c.pack);
    EXPECT_EQ(dev->unpack, c.unpack);
    EXPECT_EQ(dev->render, c.render);
    EXPECT_EQ(dev->refresh, 0);
    EXPECT_EQ(dev->port_open, 0);
    EXPECT_EQ(dev->code_mode_choice, 0);
    EXPECT_EQ(dev->data_page_request, 0);
    ASSERT_NE(dev->props, nullptr);
    // The object is examined as dev_open left it, before any edit or restore of defaults.
    EXPECT_EQ(props_dump(dev->props), c.created);
  }
}

TEST(DevOpen, AnyOtherTextGivesTheEmptyRecord) {
  // The first two are known models, but their family keeps its state in holders and has no record
  // of this kind. The rest are near misses: another case, a trailing space, a name cut short,
  // empty and null. The cast gives the null the same type as the others, which the list needs to
  // find its element type.
  for (const char* model : {"QRN151E", "QRN150E", "qrn260f", "QRN260F ", "QRN12", "", static_cast<const char*>(nullptr)}) {
    record_ptr dev(model);
    // An unknown model does not give a null pointer, so callers have to look at the contents to
    // tell.
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(all_zero(dev.get())) << (model ? model : "(null)");
  }
}

TEST(DevOpen, RegisteredWorkersAreCopiedIntoTheirFamilysRecords) {
  // What other tests of this process registered comes back at the end.
  std::vector<std::vector<worker_entry_t>> kept;
  for (int i = 0; i < family_count(); i++) {
    const family_desc_t* d = family_desc(family_at(i));
    // Stored in the order of family_at and, within a family, as connect, write and read. The loop
    // at the end relies on both when it registers them again.
    kept.push_back({d->entries[0], d->entries[1], d->entries[2]});
  }
  // Cleared first, so that the null checks below do not depend on which tests ran before in this
  // process.
  family_set_workers(FAMILY_QRN120E, nullptr, nullptr, nullptr);
  family_set_workers(FAMILY_QRN260F, nullptr, nullptr, nullptr);
  EXPECT_EQ(record_ptr("QRN260F")->read_worker, nullptr);  // nothing registered
  family_set_workers(FAMILY_QRN260F, fake_connect, fake_write, fake_read);
  family_set_workers(FAMILY_QRN151E, fake_connect, fake_write, fake_read);
  // Opened after the registration, since the workers are copied into a record when it is made.
  // QRN291F receives those registered for its family.
  record_ptr dev("QRN291F");
  EXPECT_EQ(dev->connect_worker, &fake_connect);
  EXPECT_EQ(dev->write_worker, &fake_write);
  EXPECT_EQ(dev->read_worker, &fake_read);
  // What is registered for one family must not show up in the record of another.
  EXPECT_EQ(record_ptr("QRN120E")->connect_worker, nullptr);
  EXPECT_TRUE(all_zero(record_ptr("QRN151E").get()));  // the empty record fills no slot
  for (int i = 0; i < family_count(); i++) family_set_workers(family_at(i), kept[i][0], kept[i][1], kept[i][2]);
}

// The order and option values of the list are checked where they show, on
// the home page's model list.
TEST(ModelRegistry, EachModelNamesItsFamilyExactly) {
  const std::pair<const char*, family_t> want[] = {
      {"QRN120E", FAMILY_QRN120E}, {"QRN151E", FAMILY_QRN151E}, {"QRN150E", FAMILY_QRN151E},
      {"QRN260F", FAMILY_QRN260F}, {"QRN290F", FAMILY_QRN260F}, {"QRN291F", FAMILY_QRN260F},
  };
  for (const auto& [model, family] : want) EXPECT_EQ(model_family(model), family) << model;
  // The whole text has to match: another case, a missing or an added character and a leading space
  // are all refused, as is a name that is merely shaped like a model.
  for (const char* other : {"qrn260f", "Qrn151e", "QRN260", "QRN260FX", " QRN120E", "QRN999E", ""}) {
    EXPECT_EQ(model_family(other), FAMILY_NONE) << '"' << other << '"';
  }
  EXPECT_EQ(model_family(nullptr), FAMILY_NONE);
}

TEST(CurrentModel, StartsOnQrn151eAndTruncatesLongTexts) {
  // Holds only while no earlier test leaves another model behind; this test sets the starting
  // model again as its last step.
  EXPECT_EQ(current_model_get(), "QRN151E");
  EXPECT_EQ(current_family(), FAMILY_QRN151E);
  EXPECT_STREQ(MODEL_AT_START, "QRN151E");
  current_model_set("QRN290F");
  EXPECT_EQ(current_model_get(), "QRN290F");
  EXPECT_EQ(current_family(), FAMILY_QRN260F);

  const std::string long_text(150, 'x');
  current_model_set(long_text.c_str());
  // One place of the buffer is kept for the terminating zero, so CURRENT_MODEL_SIZE - 1 characters
  // remain. The shortened text is no known model, hence no family.
  EXPECT_EQ(current_model_get(), long_text.substr(0, CURRENT_MODEL_SIZE - 1));
  EXPECT_EQ(current_family(), FAMILY_NONE);
  current_model_set(nullptr);
  EXPECT_EQ(current_model_get(), "");
  current_model_set(MODEL_AT_START);
}

TEST(FamilyLock, FollowsTheHeldRecordsAndTheQrn151eHolder) {
  dev_info_t* saved_260f = family_record(FAMILY_QRN260F);
  dev_info_t* saved_120e = family_record(FAMILY_QRN120E);
  // With no record held there is no lock to give, and the result is null instead of a failure.
  family_record(FAMILY_QRN260F) = nullptr;
  EXPECT_EQ(family_lock(FAMILY_QRN260F), nullptr);
  record_ptr qrn260f("QRN260F");
  record_ptr qrn120e("QRN120E");
  family_record(FAMILY_QRN260F) = qrn260f.get();
  family_record(FAMILY_QRN120E) = qrn120e.get();
  EXPECT_EQ(family_lock(FAMILY_QRN260F), family_record(FAMILY_QRN260F)->lock);
  EXPECT_EQ(family_lock(FAMILY_QRN120E), family_record(FAMILY_QRN120E)->lock);
  EXPECT_NE(family_lock(FAMILY_QRN260F), family_lock(FAMILY_QRN120E));
  ASSERT_EQ(qrn151e_holders_init(), RET_OK);
  EXPECT_EQ(family_lock(FAMILY_QRN151E), family_holders(FAMILY_QRN151E).lock);
  EXPECT_EQ(family_lock(FAMILY_NONE), nullptr);
  // The slots are put back before the two local records are released at the end of the scope, so
  // they do not keep pointing at freed memory.
  family_record(FAMILY_QRN260F) = saved_260f;
  family_record(FAMILY_QRN120E) = saved_120e;
}

TEST(Qrn151eHolders, InitCreatesDefaultsOnceAndKeepsEdits) {
  // Holders an earlier test of this process made (and edited) are put
  // aside: this test makes its own, and puts those back at the end.
  const family_holders_t kept = family_holders(FAMILY_QRN151E);
  // Both are cleared, so that the next init has to create them even if an earlier test already
  // did.
  family_holders(FAMILY_QRN151E).props = nullptr;
  family_holders(FAMILY_QRN151E).lock = nullptr;
  ASSERT_EQ(qrn151e_holders_init(), RET_OK);
  ASSERT_NE(family_holders(FAMILY_QRN151E).props, nullptr);
  ASSERT_NE(family_holders(FAMILY_QRN151E).lock, nullptr);
  EXPECT_EQ(props_dump(family_holders(FAMILY_QRN151E).props), QRN151E_CREATED);

  tk_object_t* props = family_holders(FAMILY_QRN151E).props;
  tk_mutex_t* lock = family_holders(FAMILY_QRN151E).lock;
  // 3 differs from the default 2, so a second init that wrote the defaults again would be noticed.
  tk_object_set_prop_uint8(props, "change_mode", 3);
  ASSERT_EQ(qrn151e_holders_init(), RET_OK);
  EXPECT_EQ(family_holders(FAMILY_QRN151E).props, props);
  EXPECT_EQ(family_holders(FAMILY_QRN151E).lock, lock);
  EXPECT_EQ(tk_object_get_prop_uint8(props, "change_mode", 0), 3);

  // Restoring writes into the existing object. Its keys must keep their places, as the dump is
  // compared in order.
  ASSERT_EQ(qrn151e_restore_defaults(), RET_OK);
  EXPECT_EQ(props_dump(family_holders(FAMILY_QRN151E).props), QRN151E_CREATED);  // same keys, same order

  // If there were earlier holders, those made here are released and the old ones return. If there
  // were none, the new ones stay for later tests.
  if (kept.props != nullptr) {
    tk_object_unref(family_holders(FAMILY_QRN151E).props);
    tk_mutex_destroy(family_holders(FAMILY_QRN151E).lock);
    family_holders(FAMILY_QRN151E).props = kept.props;
    family_holders(FAMILY_QRN151E).lock = kept.lock;
  }
}

TEST(Qrn151eHolders, RestoreWithoutHoldersRefuses) {
  tk_object_t* saved = family_holders(FAMILY_QRN151E).props;
  // Only the property object is taken away for the call; the lock stays as it is.
  family_holders(FAMILY_QRN151E).props = nullptr;
  EXPECT_EQ(qrn151e_restore_defaults(), RET_BAD_PARAMS);
  family_holders(FAMILY_QRN151E).props = saved;
}

namespace {
std::vector<std::string> g_lines;
// Collects the text of each log line and ignores the first argument.
void capture(int, const char* text) { g_lines.emplace_back(text); }
}  // namespace

TEST(CodeView, WithoutHooksWidgetsAreMissing) {
  code_view_set_hooks(nullptr);
  g_lines.clear();
  int32_t value = 42;
  // A failed read leaves the output as it was, which the 42 shows, while code_view_value gives 0
  // for a missing widget.
  EXPECT_FALSE(code_view_read_value("code_mode", &value));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(code_view_value("code_mode"), 0);
  EXPECT_NE(code_view_set_text("x"), 0);

  // Render still rebuilds and reports the code view it could not reach.
  log_sink_t previous = log_set_sink(capture);
  record_ptr dev("QRN120E");
  // The result is still RET_OK: a view that cannot be reached is logged and does not make
  // rendering fail.
  EXPECT_EQ(qrn120e_render(dev.get()), RET_OK);
  log_set_sink(previous);
  EXPECT_EQ(g_lines, expand({"set mledit_text failed!\n"}));
  EXPECT_EQ(qrn120e_state().qrn120e_block[0], 1);
}

namespace {
// Hooks that look, from another thread, whether a family lock is free at
// the moment the code view is reached.
tk_mutex_t* g_probed = nullptr;
std::vector<bool> g_held;  // one entry per hook call
// Tries the lock from a second thread, because the thread that holds a mutex may be let in again
// if it is recursive. A lock taken by the attempt is given back at once. The join comes before
// held is read, so the answer is complete. g_probed has to be set beforehand.
void probe() {
  bool held = false;
  std::thread other([&] {
    if (tk_mutex_try_lock(g_probed) == RET_OK) {
      tk_mutex_unlock(g_probed);
    } else {
      held = true;
    }
  });
  other.join();
  g_held.push_back(held);
}
bool probe_read(const char*, int32_t* value) {
  probe();
  *value = 0;
  return true;
}
// Zero means the text was set; without hooks the same call gives a nonzero result.
int probe_set(const char*) {
  probe();
  return 0;
}
}  // namespace

TEST(CodeView, WidgetsAreReachedUnderTheFamilysLock) {
  dev_info_t* saved_260f = family_record(FAMILY_QRN260F);
  dev_info_t* saved_120e = family_record(FAMILY_QRN120E);
  record_ptr qrn260f("QRN260F");
  record_ptr qrn120e("QRN120E");
  // The records are placed in the shared slots because the calls in the table look them up there.
  family_record(FAMILY_QRN260F) = qrn260f.get();
  family_record(FAMILY_QRN120E) = qrn120e.get();
  ASSERT_EQ(qrn151e_holders_init(), RET_OK);
  // Static, so that the table outlives the call that registers its address.
  static const code_view_hooks_t hooks = {probe_read, probe_set};
  code_view_set_hooks(&hooks);

  struct {
    const char* what;
    tk_mutex_t* lock;
    // A plain function pointer, so the lambdas cannot capture the local records and fetch them
    // through family_record instead.
    ret_t (*show)();
  } cases[] = {
      {"qrn260f_render", qrn260f->lock, [] { return qrn260f_render(family_record(FAMILY_QRN260F)); }},
      {"qrn260f show step", qrn260f->lock, [] { return qrn260f_render_show_step(family_record(FAMILY_QRN260F)); }},
      {"qrn120e_render", qrn120e->lock, [] { return qrn120e_render(family_record(FAMILY_QRN120E)); }},
      {"qrn120e show step", qrn120e->lock, [] { return qrn120e_render_show_step(family_record(FAMILY_QRN120E)); }},
      {"qrn151e_render", family_holders(FAMILY_QRN151E).lock, [] { return qrn151e_render(nullptr, nullptr); }},
      {"qrn151e_show_code", family_holders(FAMILY_QRN151E).lock, [] { return qrn151e_show_code(nullptr); }},
      {"qrn151e grouped", family_holders(FAMILY_QRN151E).lock, [] { return qrn151e_show_code_grouped(nullptr); }},
      {"qrn151e read step", family_holders(FAMILY_QRN151E).lock, [] { return qrn151e_code_show_step(nullptr); }},
  };
  for (const auto& c : cases) {
    // The lock to probe is chosen, and the results of the case before are dropped, before the view
    // is reached.
    g_probed = c.lock;
    g_held.clear();
    EXPECT_EQ(c.show(), RET_OK) << c.what;
    // A function that called no hook would leave the list empty, and the loop below would pass
    // without having checked anything.
    ASSERT_FALSE(g_held.empty()) << c.what;
    for (bool held : g_held) EXPECT_TRUE(held) << c.what;
  }
  // The probing hooks are removed first, so that no later render runs them with a lock whose
  // record is gone.
  code_view_set_hooks(nullptr);
  family_record(FAMILY_QRN260F) = saved_260f;
  family_record(FAMILY_QRN120E) = saved_120e;
}
