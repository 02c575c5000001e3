// Holds a toolkit mutex for a scope; a null mutex holds nothing.
#pragma once

#include "toolkit/tk_core.h"

class mutex_hold {
 public:
  explicit mutex_hold(tk_mutex_t* lock) : lock_(lock) {
    if (lock_ != nullptr) tk_mutex_lock(lock_);
  }
  ~mutex_hold() {
    if (lock_ != nullptr) tk_mutex_unlock(lock_);
  }
  mutex_hold(const mutex_hold&) = delete;
  mutex_hold& operator=(const mutex_hold&) = delete;

 private:
  tk_mutex_t* lock_;
};

#include "device/dev_info.h"

// A record's lock for a scope (no record: nothing held).
class record_hold : public mutex_hold {
 public:
  explicit record_hold(dev_info_t* dev) : mutex_hold(dev != nullptr ? dev->lock : nullptr) {}
};
