// Saves by what the path names: a regular file is replaced atomically in
// its own folder (also when a link leads to it), a device or a FIFO is
// written in place, a folder or a socket is refused; the temporary file is
// never a name someone else prepared. Every node is made in a folder of the
// test's own tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data_assistant/data_settings.h"
#include "device/config_file.h"
#include "device/prop_defaults.h"
#include "serial/com_discovery.h"
#include "toolkit/json_file.h"
#include "toolkit/tk_core.h"
#include "tw_test.h"

namespace {

namespace fs = std::filesystem;
using tw_test::read_file;

void write_file(const std::string& path, const std::string& text) {
  fs_file_t* f = fs_open_file(os_fs(), path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fs_file_write(f, text.data(), static_cast<uint32_t>(text.size()));
  fs_file_close(f);
}

mode_t kind_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Names in dir that a save left beside its files.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) found.push_back(e.path().filename());
  return found;
}

class FileSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tw_test::setup_tree();
    dir_ = tw_test::tree_root() + "/saves-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    ASSERT_TRUE(fs::create_directories(dir_ + "/elsewhere"));
  }

  std::string at(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(FileSaveTest, RegularFilesAndLinksToThemAreReplacedWhereTheFileIs) {
  // A file kept with its permissions.
  write_file(at("plain.json"), "old");
  ASSERT_EQ(::chmod(at("plain.json").c_str(), 0640), 0);
  // A link to a file in another folder, one with a relative target, and a
  // link to a file that does not exist yet.
  write_file(at("elsewhere/target.json"), "old");
  ASSERT_EQ(::symlink(at("elsewhere/target.json").c_str(), at("link.json").c_str()), 0);
  write_file(at("elsewhere/relative.json"), "old");
  ASSERT_EQ(::symlink("elsewhere/relative.json", at("rel.json").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere/dangling.json", at("dangling.json").c_str()), 0);

  struct case_t {
    const char* saved;
    const char* file;  // where the text must land
  } cases[] = {
      {"plain.json", "plain.json"},
      {"new.json", "new.json"},
      {"link.json", "elsewhere/target.json"},
      {"rel.json", "elsewhere/relative.json"},
      {"dangling.json", "elsewhere/dangling.json"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.saved);
    std::string why;
    ASSERT_EQ(file_write_atomic(at(c.saved).c_str(), "new\n", &why), RET_OK) << why;
    EXPECT_EQ(read_file(at(c.file).c_str()), "new\n");
    EXPECT_EQ(kind_of(at(c.file)), S_IFREG);
    if (std::strcmp(c.saved, c.file) != 0) {
      EXPECT_EQ(kind_of(at(c.saved)), S_IFLNK) << "the link was replaced";
    }
  }
  struct stat st;
  ASSERT_EQ(::stat(at("plain.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(leftovers(dir_).empty());
  EXPECT_TRUE(leftovers(at("elsewhere")).empty());
}

// A FIFO gets the text through itself, not a file in its place; one that
// nothing reads, a folder and a socket are refused at once, each left as it was.
TEST_F(FileSaveTest, SpecialFilesAreWrittenInPlaceOrRefusedNeverRenamedOver) {
  // A reader holds the FIFO open; what the save writes waits in the pipe.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  const int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string why;
  EXPECT_EQ(file_write_atomic(at("fifo").c_str(), "through the pipe\n", &why), RET_OK) << why;
  char buf[256];
  const ssize_t got = ::read(reader, buf, sizeof buf);
  ::close(reader);
  EXPECT_EQ(std::string(buf, got > 0 ? static_cast<size_t>(got) : 0), "through the pipe\n");
  EXPECT_EQ(kind_of(at("fifo")), S_IFIFO);

  ASSERT_EQ(::mkfifo(at("unread").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(at("folder.json").c_str(), 0755), 0);
  write_file(at("folder.json/inside"), "kept");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = at("socket");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct refused_t {
    const char* name;
    mode_t kind;
    const char* why;
  } refused[] = {
      {"unread", S_IFIFO, "a FIFO that nothing reads from"},
      {"folder.json", S_IFDIR, "a folder"},
      {"socket", S_IFSOCK, "a socket"},
  };
  for (const refused_t& r : refused) {
    SCOPED_TRACE(r.name);
    why.clear();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(file_write_atomic(at(r.name).c_str(), "text\n", &why), RET_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << "the refusal waited";
    EXPECT_NE(why.find(r.why), std::string::npos) << why;
    EXPECT_EQ(kind_of(at(r.name)), r.kind);
  }
  EXPECT_EQ(read_file(at("folder.json/inside").c_str()), "kept");
  ::close(sock);
  EXPECT_TRUE(leftovers(dir_).empty());
}

// A character device is written through, as every tool writes /dev/null; the
// node is one of this test's own (the null device's numbers).
TEST_F(FileSaveTest, ACharacterDeviceIsWrittenInPlace) {
  if (::mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << "): the tests do not run as root";
  std::string why;
  EXPECT_EQ(file_write_atomic(at("null").c_str(), "gone\n", &why), RET_OK) << why;
  EXPECT_EQ(kind_of(at("null")), S_IFCHR) << "the device was replaced by a file";
  struct stat st;
  ASSERT_EQ(::stat(at("null").c_str(), &st), 0);
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_TRUE(leftovers(dir_).empty());
}

// Whatever stops a save, the file is the one before it, whole.
TEST_F(FileSaveTest, AFailedSaveLeavesTheOldFileWhole) {
  const std::string old = std::string(3000, 'o') + "\n";
  write_file(at("kept.json"), old);
  const std::string big(100000, 'n');

  // The write itself fails (the file-size limit stops it half way).
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 50000;
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string why;
  const ret_t cut = file_write_atomic(at("kept.json").c_str(), big, &why);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(cut, RET_FAIL);
  EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
  EXPECT_EQ(read_file(at("kept.json").c_str()), old);
  EXPECT_TRUE(leftovers(dir_).empty());

  // A program that died just before the rename left its temporary file
  // ("<name>.tmp-XXXXXXXX", as the kill test finds them): the next save
  // replaces the file and leaves that one alone.
  write_file(at("kept.json.tmp-Dead0Sav"), big.substr(0, 30000));
  EXPECT_EQ(file_write_atomic(at("kept.json").c_str(), big), RET_OK);
  EXPECT_EQ(read_file(at("kept.json").c_str()), big);
  EXPECT_EQ(leftovers(dir_), std::vector<std::string>{"kept.json.tmp-Dead0Sav"});

  // A folder that is not there.
  EXPECT_EQ(file_write_atomic(at("no/such/kept.json").c_str(), big, &why), RET_FAIL);
  EXPECT_NE(why.find(std::strerror(ENOENT)), std::string::npos) << why;
}

// The rename itself refused: in a folder with the sticky bit anyone may
// create files, but only a file's owner may replace it. A save by another
// user (a child process that gave up root) fails at the rename, keeps the
// file as it was and removes its temporary file.
TEST_F(FileSaveTest, ARefusedRenameKeepsTheFileAndRemovesTheTemporaryFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
  // The other user must reach the folder through the test's own tree.
  ASSERT_EQ(::chmod(tw_test::tree_root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  const std::string sticky = at("sticky");
  ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const std::string path = sticky + "/kept.json";
  write_file(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    std::string why;
    const ret_t r = file_write_atomic(path.c_str(), std::string(5000, 'n'), &why);
    const std::string said = (r == RET_FAIL ? "FAIL " : "OTHER ") + why;
    if (::write(out[1], said.data(), said.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(said, std::string("FAIL ") + std::strerror(EPERM));
  EXPECT_EQ(read_file(path.c_str()), "old");
  EXPECT_TRUE(leftovers(sticky).empty());
}

// A link planted at the name the old saves used for their temporary file
// ("<name>.tmp") is never written through: what it names stays as it was and
// the saved name is a file of its own. The same for each file the program
// saves: a module configuration file, the data page's settings, the port list.
TEST_F(FileSaveTest, ALinkAtTheTemporaryNameIsNotFollowed) {
  const config_family_t* fam = config_family(FAMILY_QRN120E);
  tk_object_t* props = object_default_create();
  prop_defaults_write(props, fam->defaults, fam->default_count);
  struct saver_t {
    const char* what;
    std::string path;
    std::function<ret_t(const char*)> save;
  } savers[] = {
      {"configuration file", at("out.json"),
       [props](const char* p) {
         std::string error;
         return config_doc_save(p, "QRN120E", props, &error);
       }},
      {"settings", "./setting.json",
       [](const char* p) {
         tk_object_unref(data_settings_load(p));
         return data_settings_save(p, "edit_data", "11 22");
       }},
      {"port list", COM_LIST_FILE, [](const char*) { return com_enumerate() == 0 ? RET_OK : RET_FAIL; }},
  };
  for (const saver_t& s : savers) {
    SCOPED_TRACE(s.what);
    const std::string victim = at("elsewhere/victim.txt");
    write_file(victim, "not yours");
    ::unlink(s.path.c_str());
    const std::string tmp = s.path + ".tmp";
    ::unlink(tmp.c_str());
    ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0);
    EXPECT_EQ(s.save(s.path.c_str()), RET_OK);
    EXPECT_EQ(read_file(victim.c_str()), "not yours");
    EXPECT_EQ(kind_of(s.path), S_IFREG);
    EXPECT_EQ(kind_of(tmp), S_IFLNK);
    ::unlink(tmp.c_str());
  }
  tk_object_unref(props);
}

}  // namespace
