// A process killed (SIGKILL) at a random moment while it saves a stored file
// leaves either the document before that save or the one after it, whole:
// never a cut, empty or mixed file. The saving runs in a forked child that
// saves two documents in turn until it is killed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data_assistant/data_settings.h"
#include "device/config_file.h"
#include "tw_test.h"

namespace {

constexpr int kKills = 300;
// Kills go on past kKills until this many landed mid-save (a slow,
// sanitized build spends more of each save outside the write), up to
// kMaxKills.
constexpr int kMidSaveKills = kKills / 10 + 1;
constexpr int kMaxKills = 3 * kKills;

struct kill_result_t {
  int kills = 0;
  int torn = 0;          // neither document, whole
  int with_tmp = 0;      // killed with the temporary file left: mid-save
  int each[2] = {0, 0};  // how often each document was found
  std::string first_torn;
};

// Removes the temporary files that killed saves of path left beside it
// ("<name>.tmp-XXXXXXXX", a name of their own each); returns how many.
int remove_temporaries(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".tmp-";
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  for (const auto& f : found) std::filesystem::remove(f, ec);
  return static_cast<int>(found.size());
}

// save(i) writes document i % 2; docs[] are their exact texts.
void kill_while_saving(const std::string& path, const std::string docs[2], const std::function<void(int)>& save,
                       kill_result_t* out) {
  // The kills are drawn over a few saves' time, measured here: a sanitized
  // build saves many times slower.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; i++) save(i);
  const auto one_save = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0) / 6;
  std::mt19937 rng(19);
  std::uniform_int_distribution<long> pause_us(0, 3 * one_save.count() + 50);
  kill_result_t& r = *out;
  for (int k = 0; k < kMaxKills && (k < kKills || r.with_tmp < kMidSaveKills); k++) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ready[0]);
      const char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      // Bounded, so a child whose parent vanished does not save forever.
      for (int i = k; i < k + 100000; i++) save(i);
      ::_exit(0);
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    const bool started = ::poll(&p, 1, 10000) == 1;
    ::close(ready[0]);
    if (pid > 0 && !started) ::kill(pid, SIGKILL);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(started) << "the saving child did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";
    r.kills++;
    if (remove_temporaries(path) > 0) r.with_tmp++;
    const std::string now = tw_test::read_file(path.c_str());
    if (now == docs[0]) {
      r.each[0]++;
    } else if (now == docs[1]) {
      r.each[1]++;
    } else {
      if (r.torn++ == 0) r.first_torn = now.substr(0, 200);
    }
  }
  std::printf("%s: %d kills, %d mid-save, found old/new %d/%d, torn %d\n", path.c_str(), r.kills, r.with_tmp,
              r.each[0], r.each[1], r.torn);
}

void expect_sound(const kill_result_t& r) {
  EXPECT_GE(r.kills, kKills);
  EXPECT_EQ(r.torn, 0) << "first torn file: " << r.first_torn;
  // Kills that all landed between saves would show nothing.
  EXPECT_GE(r.with_tmp, kMidSaveKills);
  EXPECT_GT(r.each[0], 0);
  EXPECT_GT(r.each[1], 0);
}

class StoredFilesKillTest : public ::testing::Test {
 protected:
  void SetUp() override { tw_test::setup_tree(); }
};

TEST_F(StoredFilesKillTest, SettingsFileIsAlwaysTheOldOrTheNewDocument) {
  const std::string path = "./setting.json";
  // Of different lengths, so a file cut short or mixed is never one of them.
  const std::string values[2] = {std::string(3000, 'a'), std::string(2000, 'b')};
  tk_object_unref(data_settings_load(path.c_str()));  // a new file with the defaults
  std::string docs[2];
  for (int i : {0, 1}) {
    ASSERT_EQ(data_settings_save(path.c_str(), "edit_data", values[i].c_str()), RET_OK);
    docs[i] = tw_test::read_file(path.c_str());
  }
  ASSERT_NE(docs[0], docs[1]);
  kill_result_t r;
  kill_while_saving(
      path, docs, [&](int i) { data_settings_save(path.c_str(), "edit_data", values[i % 2].c_str()); }, &r);
  expect_sound(r);
  // What the program finds at its next start is that document, not the defaults.
  tk_object_t* conf = data_settings_load(path.c_str());
  ASSERT_NE(conf, nullptr);
  const char* v = tk_object_get_prop_str(conf, "edit_data");
  EXPECT_TRUE(v != nullptr && (v == values[0] || v == values[1]));
  tk_object_unref(conf);
}

TEST_F(StoredFilesKillTest, ConfigurationFileIsAlwaysTheOldOrTheNewDocument) {
  const std::string path = "./module.json";
  const config_family_t* fam = config_family(FAMILY_QRN260F);
  tk_object_ptr props[2] = {tk_object_ptr(object_default_create()), tk_object_ptr(object_default_create())};
  std::string docs[2];
  std::string error;
  for (int i : {0, 1}) {
    prop_defaults_write(props[i].get(), fam->defaults, fam->default_count);
    tk_object_set_prop_uint8(props[i].get(), "uart1_bps_qrn260f", i == 0 ? 3 : 24);
    ASSERT_EQ(config_doc_save(path.c_str(), "QRN260F", props[i].get(), &error), RET_OK) << error;
    docs[i] = tw_test::read_file(path.c_str());
  }
  ASSERT_NE(docs[0], docs[1]);
  kill_result_t r;
  kill_while_saving(
      path, docs,
      [&](int i) {
        std::string e;
        config_doc_save(path.c_str(), "QRN260F", props[i % 2].get(), &e);
      },
      &r);
  expect_sound(r);
  config_doc_t doc;
  EXPECT_TRUE(config_doc_load(path.c_str(), &doc, &error)) << error;
}

}  // namespace
