// Whether the port scanner has scanned since a moment: every scan saves the
// port list file anew, a new file renamed over the old one, so the file a
// later scan leaves is never the one marked (a new inode while the marked
// one still exists, and a later modification time).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "serial/com_discovery.h"

namespace tw_test {

struct scan_mark_t {
  bool exists = false;
  ino_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const scan_mark_t& o) const {
    return exists == o.exists && inode == o.inode && mtime_ns == o.mtime_ns;
  }
};

inline scan_mark_t scan_mark() {
  struct stat st;
  if (stat(COM_LIST_FILE, &st) != 0) return {};
  return {true, st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

inline bool scanned_since(const scan_mark_t& mark) {
  const scan_mark_t now = scan_mark();
  return now.exists && !(now == mark);
}

}  // namespace tw_test
