// What the Wine tests share: the server of a Wine, the lock under which a
// shared prefix is made, and a simulated module behind a COM name of a
// prefix (a dosdevices/comN link to its pty).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "module_sim.h"

namespace tw_wine {

// The server of the Wine at `wine`, beside it ("wineserver" from the path
// when none is there).
std::string wineserver_of(const std::string& wine);

// Holds dir/lock exclusively while it lives: tests that run at the same
// time make the prefix they share in dir one after another.
class prefix_lock {
 public:
  explicit prefix_lock(const std::string& dir);
  ~prefix_lock();
  prefix_lock(const prefix_lock&) = delete;
  prefix_lock& operator=(const prefix_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Starts a simulated `model` in *sim and links its pty as the first free
// COM name from COM20 of the prefix (the link is the allocation, so tests
// in parallel never share one): *com is "COM23", *link prefix/dosdevices/com23.
// "" when done, else what failed.
std::string sim_on_com(const std::string& prefix, const std::string& model, std::unique_ptr<module_sim::Simulator>* sim,
                       std::string* com, std::filesystem::path* link);

}  // namespace tw_wine
