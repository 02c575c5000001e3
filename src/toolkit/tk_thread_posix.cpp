/*
 * Puts a pthread behind a heap record that holds its id. A started thread's record is freed by a
 * successful join or by a detach, and the pointer is dead after either.
 */
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "toolkit/tk_core.h"
#include "toolkit/tk_thread_os.h"

struct tk_os_thread_t {
  pthread_t id{};
};

tk_os_thread_t* tk_os_thread_start(void* (*entry)(void*), void* arg, size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  if (stack_size != 0) {
    size_t size = std::max<size_t>(stack_size, TK_THREAD_MIN_STACK);
    long page = sysconf(_SC_PAGESIZE);
    // Some systems refuse a stack that is not a whole number of pages, so the size is rounded up:
    // with 4096-byte pages, 20000 becomes 20480.
    if (page > 0) size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
  } else {
    size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) == 0 && size < TK_THREAD_MIN_STACK)
      pthread_attr_setstacksize(&attr, TK_THREAD_MIN_STACK);
  }
  auto* t = new tk_os_thread_t;
  int rc = pthread_create(&t->id, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

bool tk_os_thread_is_self(const tk_os_thread_t* thread) { return pthread_equal(thread->id, pthread_self()) != 0; }

bool tk_os_thread_join(tk_os_thread_t* thread) {
  // On failure the record stays allocated and the handle still stands.
  if (pthread_join(thread->id, nullptr) != 0) return false;
  delete thread;
  return true;
}

void tk_os_thread_detach(tk_os_thread_t* thread) {
  pthread_detach(thread->id);
  delete thread;
}

void tk_os_thread_set_name(tk_os_thread_t* thread, const char* name) {
  if (name[0] == '\0') return;
  char short_name[16] = {0};
  std::memcpy(short_name, name, 15);  // the kernel keeps 15 characters
  pthread_setname_np(thread ? thread->id : pthread_self(), short_name);
}
