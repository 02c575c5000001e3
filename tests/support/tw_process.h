// Programs of this build (bin/tarnwick-cli, bin/module_sim) run as child
// processes: output captured in files, every wait bounded, nothing left
// running when a test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tw_test.h"

namespace tw_test {

inline std::string bin_path(const char* program) { return std::string(TARNWICK_BIN_DIR) + "/" + program; }

class child_t {
 public:
  // Starts program (a path) with args; stdout and stderr go to out_path and
  // err_path; env entries "NAME=value" are added to the environment.
  child_t(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
          const std::string& err_path, const std::vector<std::string>& env = {})
      : out_(out_path), err_(err_path) {
    // Everything the child needs is made before the fork: the child of a
    // threaded process only opens, duplicates and execs.
    // The added entries come first: lookups take the first of a name.
    std::vector<std::string> env_copy(env.begin(), env.end());
    for (char** e = environ; *e != nullptr; e++) env_copy.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Emptied here too: a reader in this process must never see what an
    // earlier child left in the same files before this child starts writing.
    for (const std::string* path : {&out_path, &err_path}) {
      const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    pid_ = ::fork();
    if (pid_ != 0) return;
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // A blocked or ignored signal would stay so across the exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ~child_t() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  child_t(const child_t&) = delete;
  child_t& operator=(const child_t&) = delete;

  bool running() const { return pid_ > 0 && !exited_; }
  void signal(int sig) const {
    if (running()) ::kill(pid_, sig);
  }
  // Waits up to timeout_ms for the exit; true when it exited by itself.
  bool wait(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited_) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  int code() const { return code_; }
  std::string out() const { return read_file(out_.c_str()); }
  std::string err() const { return read_file(err_.c_str()); }

 private:
pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string out_, err_;
};

// A tree of the program's own at root: root/bin/<name of program> (a hard
// link, or a copy where none can be made), with root/log, and root/res and
// root/tools linked to the source tree's unless with_res is false. A
// program finds its files from its own path, so one run this way uses this
// tree's files, wherever it is started from. Returns the program's path
// there, "" when it could not be placed.
inline std::string program_tree(const std::string& root, const std::string& program, bool with_res = true) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(root + "/bin", ec);
  fs::create_directories(root + "/log", ec);
  if (with_res) {
    for (const char* d : {"res", "tools"}) {
      if (!fs::exists(root + "/" + d, ec)) fs::create_directory_symlink(std::string(TARNWICK_SOURCE_DIR) + "/" + d, root + "/" + d, ec);
    }
  }
  const std::string placed = root + "/bin/" + fs::path(program).filename().string();
  fs::remove(placed, ec);
  if (::link(program.c_str(), placed.c_str()) != 0) {
    fs::copy_file(program, placed, ec);
    if (ec) return "";
    fs::permissions(placed, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  return placed;
}

}  // namespace tw_test
