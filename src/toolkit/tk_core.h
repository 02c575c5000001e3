// Toolkit adapter, core half: no Qt, usable from any thread.
// The vocabulary (names, result codes) is the toolkit's, so that program code
// reads the same on every layer; the GUI half lives in tk_gui.h.
#pragma once

#include <ctime>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Result codes of handlers, idle steps and toolkit calls.
enum ret_t : int {
  RET_OK = 0,
  RET_OOM = 1,
  RET_FAIL = 2,
  RET_NOT_IMPL = 3,
  RET_QUIT = 4,
  RET_FOUND = 5,
  RET_BUSY = 6,
  RET_REMOVE = 7,   // timer / idle: do not call again
  RET_REPEAT = 8,   // timer: call again
  RET_NOT_FOUND = 9,
  RET_DONE = 10,
  RET_STOP = 11,
  RET_SKIP = 12,
  RET_CONTINUE = 13,
  RET_TIMEOUT = 14,
  RET_EOS = 15,
  RET_BAD_PARAMS = 16,
};

// A widget or window of the GUI half. Code below the GUI layer only passes
// it around (workers get "the home page window" and hand it back in reports).
struct widget_t;

// ---------------------------------------------------------------- objects
// Typed property object (u8, u32, i32, bool, text, pointer), reference
// counted, internally synchronised. A get takes the value for an absent key;
// numeric gets convert between the numeric kinds; a set returns non-zero on
// failure (null object or name).
struct tk_object_t;

tk_object_t* object_default_create();
tk_object_t* tk_object_ref(tk_object_t* obj);
ret_t tk_object_unref(tk_object_t* obj);

ret_t tk_object_set_prop_uint8(tk_object_t* obj, const char* name, uint8_t value);
ret_t tk_object_set_prop_uint32(tk_object_t* obj, const char* name, uint32_t value);
ret_t tk_object_set_prop_int(tk_object_t* obj, const char* name, int32_t value);
ret_t tk_object_set_prop_bool(tk_object_t* obj, const char* name, bool value);
ret_t tk_object_set_prop_str(tk_object_t* obj, const char* name, const char* value);
ret_t tk_object_set_prop_pointer(tk_object_t* obj, const char* name, void* value);

uint8_t tk_object_get_prop_uint8(tk_object_t* obj, const char* name, uint8_t defval);
uint32_t tk_object_get_prop_uint32(tk_object_t* obj, const char* name, uint32_t defval);
int32_t tk_object_get_prop_int(tk_object_t* obj, const char* name, int32_t defval);
bool tk_object_get_prop_bool(tk_object_t* obj, const char* name, bool defval);
// Text of a key, or nullptr when absent. The pointer stays valid until the
// key is set again or the object is released; prefer the copy below.
// Numbers read as their decimal text, booleans as "true" / "false"; numeric
// gets of a text parse it.
const char* tk_object_get_prop_str(tk_object_t* obj, const char* name);
std::string tk_object_get_prop_string(tk_object_t* obj, const char* name, const std::string& defval = "");
void* tk_object_get_prop_pointer(tk_object_t* obj, const char* name);

bool tk_object_has_prop(tk_object_t* obj, const char* name);
ret_t tk_object_remove_prop(tk_object_t* obj, const char* name);
uint32_t tk_object_get_prop_count(tk_object_t* obj);

// ---------------------------------------------------------------- threads
// Stack size is a minimum: never below 256 KiB, whatever is asked for.
struct tk_thread_t;
typedef void* (*tk_thread_entry_t)(void* args);

constexpr uint32_t TK_THREAD_MIN_STACK = 256 * 1024;

tk_thread_t* tk_thread_create(tk_thread_entry_t entry, void* args);
ret_t tk_thread_set_name(tk_thread_t* thread, const char* name);
ret_t tk_thread_set_priority(tk_thread_t* thread, uint32_t priority);
ret_t tk_thread_set_stack_size(tk_thread_t* thread, uint32_t stack_size);
ret_t tk_thread_start(tk_thread_t* thread);
ret_t tk_thread_join(tk_thread_t* thread);     // waits for the entry to return
ret_t tk_thread_destroy(tk_thread_t* thread);  // releases without waiting
const char* tk_thread_get_name(tk_thread_t* thread);
bool tk_thread_is_running(tk_thread_t* thread);
// Creates a thread, names it, sets its priority and stack size and starts
// it: the one way the program starts its threads. nullptr when it cannot be
// created or started; the caller keeps the handle (join or destroy).
tk_thread_t* tk_thread_spawn(tk_thread_entry_t entry, void* args, const char* name, uint32_t priority,
                             uint32_t stack_size);
// Name of the calling thread as set with tk_thread_set_name ("" otherwise).
const char* tk_thread_self_name();

// Re-entrant: the thread that holds it may take it again.
struct tk_mutex_t;
tk_mutex_t* tk_mutex_create();
ret_t tk_mutex_lock(tk_mutex_t* mutex);
ret_t tk_mutex_try_lock(tk_mutex_t* mutex);  // RET_OK or RET_BUSY
ret_t tk_mutex_unlock(tk_mutex_t* mutex);
ret_t tk_mutex_destroy(tk_mutex_t* mutex);

struct tk_semaphore_t;
tk_semaphore_t* tk_semaphore_create(uint32_t value, const char* name);
// timeout_ms: UINT32_MAX waits without limit; RET_TIMEOUT when it expired.
ret_t tk_semaphore_wait(tk_semaphore_t* sem, uint32_t timeout_ms);
ret_t tk_semaphore_post(tk_semaphore_t* sem);
ret_t tk_semaphore_destroy(tk_semaphore_t* sem);

void sleep_ms(uint32_t ms);
uint64_t time_now_ms();  // monotonic

// ---------------------------------------------------------------- idle queue
// idle_queue runs fn(ctx) once on the GUI thread, in FIFO order, from any
// thread. The GUI half installs the Qt dispatcher, the command-line tool
// its own; benchmarks and tests install the manual one and pump it. Without a dispatcher the call fails (RET_FAIL).
typedef ret_t (*idle_func_t)(void* ctx);
typedef void (*idle_dispatch_t)(idle_func_t fn, void* ctx);

void idle_set_dispatcher(idle_dispatch_t dispatch);
ret_t idle_queue(idle_func_t fn, void* ctx);

// Manual dispatcher: calls are kept until pumped on the pumping thread. The
// benchmarks run workers with no event loop and pump it by hand (so do tests).
void idle_manual_install();
uint32_t idle_manual_pump();      // runs what is queued (and what those queue); returns how many ran

// ---------------------------------------------------------------- files
// The file layer with C mode texts ("a+", "w+", "rb", "wb+").
struct fs_t;
struct fs_file_t;

fs_t* os_fs();
fs_file_t* fs_open_file(fs_t* fs, const char* path, const char* mode);
int32_t fs_file_write(fs_file_t* file, const void* buffer, uint32_t size);
int32_t fs_file_read(fs_file_t* file, void* buffer, uint32_t size);
// Reads one line without its line end into buffer (zero-terminated);
// returns its length, or -1 at the end of the file. A line longer than the
// buffer is cut to fit and its rest skipped.
int32_t fs_file_read_line(fs_file_t* file, char* buffer, uint32_t size);
ret_t fs_file_close(fs_file_t* file);
bool fs_dir_exist(fs_t* fs, const char* path);
ret_t fs_create_dir(fs_t* fs, const char* path);
bool fs_file_exist(fs_t* fs, const char* path);
ret_t fs_remove_file(fs_t* fs, const char* path);
// Saves size bytes at path as a whole or not at all (file_write_atomic in
// toolkit/json_file.h): what was there stays whole when the save fails. Not
// synced to the disk: for files the program makes again (the port list).
ret_t fs_save_file(fs_t* fs, const char* path, const void* data, uint32_t size);

// ---------------------------------------------------------------- log
// Every line goes to one sink. The default sink writes to standard output
// (and flushes) when the console is on; tests capture the sink directly.
// log_printf is the program's "print to standard output".
enum log_level_t : int { LOG_LEVEL_DEBUG = 0, LOG_LEVEL_INFO = 1, LOG_LEVEL_WARN = 2, LOG_LEVEL_ERROR = 3 };
typedef void (*log_sink_t)(int level, const char* text);
// Level handed to the sink for log_printf lines (printed whatever the log level).
constexpr int LOG_LEVEL_PRINT = 4;

int log_get_log_level();
void log_set_log_level(int level);
log_sink_t log_set_sink(log_sink_t sink);  // returns the previous sink; nullptr restores the default
void log_set_console(bool on);
bool log_get_console();

void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%s:%d condition(%s) failed!\n" and the bad-parameter result.
#define return_value_if_fail(p, value)                                              \
  do {                                                                             \
    if (!(p)) {                                                                    \
      log_debug("%s:%d condition(" #p ") failed!\n", __FUNCTION__, __LINE__);      \
      return (value);                                                              \
    }                                                                              \
  } while (0)

// ---------------------------------------------------------------- time
struct date_time_t {
  int32_t year, month, day, hour, minute, second, ms, wday;
};
ret_t date_time_init(date_time_t* dt);  // local date and time now
// Local time of a time_t (seconds), on every platform; false if unknown.
bool tk_localtime(long long seconds, struct tm* out);

// ---------------------------------------------------------------- settings
// JSON configuration file as a property object (flat: numbers, booleans,
// texts). Saving is atomic: a temporary file beside the target, then rename.
// A settings file larger or nested deeper than this is not one.
constexpr size_t CONF_JSON_MAX_FILE_SIZE = 16u << 20;
constexpr int CONF_JSON_MAX_DEPTH = 64;
tk_object_t* conf_json_create();
tk_object_t* conf_json_load(const char* path, bool create_if_not_exist);
ret_t conf_json_save_as(tk_object_t* conf, const char* path);
// The settings text itself (fuzzing, tests); nullptr when malformed.
tk_object_t* conf_json_parse(const char* text, size_t size);

// ---------------------------------------------------------------- helpers
int32_t tk_atoi(const char* str);
// Value of one hexadecimal digit (0-9, a-f, A-F), or -1.
int tk_hex_digit(char c);
bool tk_atob(const char* str);
std::string tk_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
