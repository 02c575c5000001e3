/*
 * Puts a read status into words, and parses JSON in two passes over the same text: the first
 * checks only syntax and depth, the second builds the tree.
 */
#include "toolkit/json_file.h"

#include <cerrno>
#include <cstring>

#include "toolkit/json_sax.h"

std::string file_read_status_text(file_read_status_t status, size_t max_size) {
  switch (status) {
    case FILE_READ_OK: return "read";
    case FILE_READ_MISSING: return "no such file";
    // errno is read here, so ask before another call can change it.
    case FILE_READ_UNREADABLE: return std::string("cannot be read (") + std::strerror(errno) + ")";
    case FILE_READ_NOT_REGULAR: return "not a regular file";
    case FILE_READ_TOO_BIG: return "larger than " + std::to_string(max_size) + " bytes";
  }
  return "cannot be read";
}

bool json_parse_bounded(const std::string& text, int max_depth, nlohmann::ordered_json* out, std::string* error) {
  // The depth is checked first, so the tree is built only for a bounded document.
  json_bounded_sax check(max_depth);
  // With max_depth 2, [[1]] passes and [[[1]]] is refused.
  if (!nlohmann::ordered_json::sax_parse(text, &check)) {
    if (error != nullptr) *error = check.error().empty() ? "not a JSON document" : check.error();
    return false;
  }
  if (out != nullptr) *out = nlohmann::ordered_json::parse(text);
  return true;
}
