/*
 * Runs a Win32 thread behind a heap record with its handle and id. Start passes the entry and its
 * argument across in a second record that thread_main frees; a join or a detach closes the handle
 * and frees the first.
 */
#include <windows.h>

#include <process.h>

#include <algorithm>
#include <string>

#include "toolkit/tk_core.h"
#include "toolkit/tk_thread_os.h"

struct tk_os_thread_t {
  HANDLE handle = nullptr;
  DWORD id = 0;
};

namespace {

// Owned by the new thread: the handle's record may be freed at once.
struct start_t {
  void* (*entry)(void*);
  void* arg;
};

unsigned __stdcall thread_main(void* p) {
  // Copied out and freed before the entry runs, so nothing is left behind if the entry ends the
  // thread itself.
  start_t start = *static_cast<start_t*>(p);
  delete static_cast<start_t*>(p);
  start.entry(start.arg);
  return 0;
}

// SetThreadDescription exists from Windows 10 1607 on: looked up, not linked.
using set_description_t = HRESULT(WINAPI*)(HANDLE, PCWSTR);
set_description_t set_description() {
  static set_description_t fn = reinterpret_cast<set_description_t>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadDescription")));
  return fn;
}

}  // namespace

tk_os_thread_t* tk_os_thread_start(void* (*entry)(void*), void* arg, size_t stack_size) {
  auto* start = new start_t{entry, arg};
  const size_t size = std::max<size_t>(stack_size, TK_THREAD_MIN_STACK);
  unsigned id = 0;
  // With this flag the size is address space to reserve, not memory committed at once.
  uintptr_t h = _beginthreadex(nullptr, unsigned(size), thread_main, start, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (h == 0) {
    // The thread never ran, so its start record is still ours to free.
    delete start;
    return nullptr;
  }
  auto* t = new tk_os_thread_t;
  t->handle = reinterpret_cast<HANDLE>(h);
  t->id = id;
  return t;
}

bool tk_os_thread_is_self(const tk_os_thread_t* thread) { return thread->id == GetCurrentThreadId(); }

bool tk_os_thread_join(tk_os_thread_t* thread) {
  if (WaitForSingleObject(thread->handle, INFINITE) != WAIT_OBJECT_0) return false;
  CloseHandle(thread->handle);
  delete thread;
  return true;
}

void tk_os_thread_detach(tk_os_thread_t* thread) {
  CloseHandle(thread->handle);
  delete thread;
}

void tk_os_thread_set_name(tk_os_thread_t* thread, const char* name) {
  set_description_t fn = set_description();
  if (!fn || name[0] == '\0') return;
  // The length -1 makes the count include the terminating zero: "abc" gives 4.
  int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
  fn(thread ? thread->handle : GetCurrentThread(), wide.c_str());
}
