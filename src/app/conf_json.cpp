// Flat JSON settings file <-> property object.
// Input is outside data: the parser is strict, bounded and never trusts it.
#include "app/tk_object_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// While set, a save stops with its temporary file complete and the target still untouched.
std::atomic<bool> g_fail_before_rename{false};

// Checked twice on load: against the size the file reports and against the bytes really read.
constexpr size_t kMaxFileSize = 16u << 20;
// Bounds the recursion of skip_value, so deeply nested input cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// A cursor over [p, end); the text needs no terminating zero because reads are checked against
// end. A failed step may leave p advanced, so callers give up the whole document instead of trying
// another reading.
struct parser_t {
  const char* p;
  const char* end;

  void skip_ws() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  }
  // A mismatch consumes only the whitespace, which is why callers can probe for an optional comma
  // or closing bracket.
  bool eat(char c) {
    skip_ws();
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word: "truex" passes here and fails when the caller next
  // expects a comma or brace.
  bool literal(const char* word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }

  // Splits the code point into groups of six bits from the low end; the lead byte carries the
  // rest. U+20AC becomes E2 82 AC.
  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Needs exactly four digits in either case; *out is written only on success.
  bool hex4(uint32_t* out) {
    if (end - p < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    *out = v;
    return true;
  }

  // After the opening quote. Texts become C strings, so U+0000 is refused;
  // a lone surrogate half becomes U+FFFD.
  bool string(std::string* out) {
    out->clear();
    while (p < end) {
      unsigned char c = static_cast<unsigned char>(*p++);
      if (c == '"') return true;
      // Raw control characters must arrive escaped, so a line break inside a string fails the
      // parse.
      if (c < 0x20) return false;
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (p >= end) return false;
      char e = *p++;
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
              p += 2;
              uint32_t lo;
              if (!hex4(&lo)) return false;
              if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              } else {
                put_utf8(*out, 0xFFFD);
                cp = (lo >= 0xD800 && lo <= 0xDFFF) ? 0xFFFD : lo;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          // Tested after the surrogate handling, so a zero that came in as the second escape is
          // refused too.
          if (cp == 0) return false;
          put_utf8(*out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // A JSON number; *integer: neither fraction nor exponent.
  bool number(std::string* text, bool* integer) {
    const char* s = p;
    *integer = true;
    if (p < end && *p == '-') ++p;
    if (p >= end) return false;
    // A leading zero ends the integer part: for "012" only "0" is taken, and the caller then fails
    // on the "1".
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (p < end && *p >= '0' && *p <= '9') ++p;
    } else {
      return false;
    }
    if (p < end && *p == '.') {
      *integer = false;
      ++p;
      if (p >= end || *p < '0' || *p > '9') return false;
      while (p < end && *p >= '0' && *p <= '9') ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      *integer = false;
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      if (p >= end || *p < '0' || *p > '9') return false;
      while (p < end && *p >= '0' && *p <= '9') ++p;
    }
    text->assign(s, p);
    return true;
  }

  // Any value, checked and dropped (nested objects and arrays, null).
  bool skip_value(int depth) {
    // The outermost skipped value has depth 1, so a value at depth 65 is refused.
    if (depth > kMaxDepth) return false;
    skip_ws();
    if (p >= end) return false;
    std::string tmp;
    bool integer;
    switch (*p) {
      case '"': ++p; return string(&tmp);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '[':
        ++p;
        if (eat(']')) return true;
        do {
          if (!skip_value(depth + 1)) return false;
        } while (eat(','));
        return eat(']');
      case '{':
        ++p;
        if (eat('}')) return true;
        do {
          // A comma commits the loop to another member, so a trailing comma before the brace is an
          // error.
          if (!eat('"') || !string(&tmp) || !eat(':') || !skip_value(depth + 1)) return false;
        } while (eat(','));
        return eat('}');
      default:
        return number(&tmp, &integer);
    }
  }

  // Stores each value into obj as soon as it is read. A later syntax error therefore leaves obj
  // partly filled, and conf_json_parse drops it as a whole.
  bool member(tk_object_t* obj) {
    std::string key;
    if (!eat('"') || !string(&key) || !eat(':')) return false;
    skip_ws();
    if (p >= end) return false;
    char c = *p;
    if (c == '"') {
      ++p;
      std::string value;
      if (!string(&value)) return false;
      tk_object_set_prop_str(obj, key.c_str(), value.c_str());
      return true;
    }
    if (c == 't' || c == 'f') {
      bool v = c == 't';
      if (!literal(v ? "true" : "false")) return false;
      tk_object_set_prop_bool(obj, key.c_str(), v);
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::string text;
      bool integer;
      if (!number(&text, &integer)) return false;
      if (integer) {
        errno = 0;
        long long v = std::strtoll(text.c_str(), nullptr, 10);
        // Signed 32 bits are tried first, then unsigned: 3000000000 is stored as uint32, while
        // 5000000000 and -3000000000 fit neither and fall through to text, as 1.5 does.
        if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
          tk_object_set_prop_int(obj, key.c_str(), static_cast<int32_t>(v));
          return true;
        }
        if (errno == 0 && v >= 0 && v <= static_cast<long long>(UINT32_MAX)) {
          tk_object_set_prop_uint32(obj, key.c_str(), static_cast<uint32_t>(v));
          return true;
        }
      }
      // No such kind in a property object: keep the number's text.
      tk_object_set_prop_str(obj, key.c_str(), text.c_str());
      return true;
    }
    return skip_value(1);  // null, nested object or array: not settings of ours
  }

  bool document(tk_object_t* obj) {
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    if (!eat('{')) return false;
    if (!eat('}')) {
      do {
        if (!member(obj)) return false;
      } while (eat(','));
      if (!eat('}')) return false;
    }
    skip_ws();
    // Anything but whitespace after the closing brace makes the document invalid.
    return p == end;
  }
};

void put_string(std::string& out, const std::string& s) {
  out += '"';
  // The bytes must be unsigned: with a signed char, UTF-8 bytes would be negative and be escaped
  // as control characters.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);  // UTF-8 passes through
        }
    }
  }
  out += '"';
}

std::string render(tk_object_t* conf) {
  std::string out = "{";
  bool first = true;
  tk_object_visit(conf, [&](const tk_prop_t& p) {
    // Leaves before first is cleared, so a skipped pointer property causes no stray comma.
    if (p.kind == TK_PROP_POINTER) return;  // not storable
    out += first ? "\n  " : ",\n  ";
    first = false;
    put_string(out, p.name);
    out += ": ";
    switch (p.kind) {
      case TK_PROP_BOOL: out += p.number ? "true" : "false"; break;
      case TK_PROP_TEXT: put_string(out, *p.text); break;
      default: out += std::to_string(p.number); break;
    }
  });
  out += first ? "}\n" : "\n}\n";
  return out;
}

// A write may take only part of the data, so the loop resumes after the bytes already accepted and
// retries when a signal interrupts it.
bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable, since the new name lives in the directory. "conf.json" syncs
// ".", "/a" syncs "/" and "/x/a" syncs "/x". Failures are ignored because the new file is already
// in place.
void sync_parent_dir(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

void conf_json_set_fail_before_rename(bool on) { g_fail_before_rename.store(on); }

tk_object_t* conf_json_create() { return object_default_create(); }

// Returns a new object the caller must unref, or null on null text or any syntax error.
tk_object_t* conf_json_parse(const char* text, size_t size) {
  if (text == nullptr) return nullptr;
  tk_object_t* obj = conf_json_create();
  parser_t ps{text, text + size};
  if (!ps.document(obj)) {
    tk_object_unref(obj);
    return nullptr;
  }
  return obj;
}

// Only a missing file can give an empty object; one that is unreadable, too large or malformed
// gives null even with create_if_not_exist, so callers can tell it from a first start.
tk_object_t* conf_json_load(const char* path, bool create_if_not_exist) {
  if (path == nullptr) return nullptr;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && create_if_not_exist) return conf_json_create();
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return nullptr;
  }
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The file can grow after fstat, so the limit is enforced again before each append.
    if (n < 0 || data.size() + static_cast<size_t>(n) > kMaxFileSize) {
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  tk_object_t* obj = conf_json_parse(data.data(), data.size());
  if (obj == nullptr) log_warn("conf_json: %s is not a settings file\n", path);
  return obj;
}

// Writes a complete temporary file and renames it over the target, so a reader finds either the
// old settings or the new ones, not a half-written file.
ret_t conf_json_save_as(tk_object_t* conf, const char* path) {
  if (conf == nullptr || path == nullptr || *path == '\0') return RET_BAD_PARAMS;
  std::string data = render(conf);
  // Kept in the target's own directory, because rename cannot cross file systems.
  std::string tmp = std::string(path) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return RET_FAIL;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = write_all(fd, data) && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even after a failed write; its own error
  // also fails the save.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return RET_FAIL;
  }
  if (g_fail_before_rename.load()) return RET_FAIL;  // the temporary file stays, as after a crash
  if (::rename(tmp.c_str(), path) != 0) {
    ::unlink(tmp.c_str());
    return RET_FAIL;
  }
  sync_parent_dir(path);
  return RET_OK;
}
