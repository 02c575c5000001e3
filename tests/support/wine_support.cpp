/*
 * The file system coordinates the test processes here: a flock serialises work on a directory, and
 * creating a symlink claims a COM number.
 */
#include "wine_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

namespace tw_wine {

namespace fs = std::filesystem;

std::string wineserver_of(const std::string& wine) {
  const std::string dir = fs::path(wine).parent_path().string();
  for (const std::string& p : {dir + "/wineserver64", dir + "/wineserver", std::string("/usr/bin/wineserver")})
    if (::access(p.c_str(), X_OK) == 0) return p;
  return "wineserver";
}

prefix_lock::prefix_lock(const std::string& dir) {
  std::error_code ec;
  // An error is not reported here; without the directory the open below fails and held() returns
  // false.
  fs::create_directories(dir, ec);
  fd_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

prefix_lock::~prefix_lock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

std::string sim_on_com(const std::string& prefix, const std::string& model, std::unique_ptr<module_sim::Simulator>* sim,
                       std::string* com, fs::path* link) {
  *sim = std::make_unique<module_sim::Simulator>(model);
  // On this return *com and *link are untouched, but *sim already holds the new simulator.
  if (!(*sim)->start()) return (*sim)->error();
  for (int n = 20; n < 256; n++) {
    const fs::path at = fs::path(prefix) / "dosdevices" / ("com" + std::to_string(n));
    std::error_code ec;
    // Creation fails when the name exists, even as a dangling link: with com20 and com21 taken,
    // the result is COM22.
    fs::create_symlink((*sim)->slave_path(), at, ec);
    if (ec) continue;
    *link = at;
    *com = "COM" + std::to_string(n);
    return "";
  }
  return "no free COM name in " + prefix;
}

}  // namespace tw_wine
