// The native threads under tk_thread_t, one file per platform
// (tk_thread_posix.cpp, tk_thread_win32.cpp).
#pragma once

#include <cstddef>

struct tk_os_thread_t;

// Starts entry(arg) on a new thread with a stack of at least stack_size
// bytes (0: the system's default, never below TK_THREAD_MIN_STACK).
// nullptr when it cannot start.
tk_os_thread_t* tk_os_thread_start(void* (*entry)(void*), void* arg, size_t stack_size);
bool tk_os_thread_is_self(const tk_os_thread_t* thread);
// Waits for the thread to end, then frees the handle. false: not waited.
bool tk_os_thread_join(tk_os_thread_t* thread);
// Frees the handle without waiting; the thread runs on.
void tk_os_thread_detach(tk_os_thread_t* thread);
// The name the system shows for the thread (nullptr: the calling one).
void tk_os_thread_set_name(tk_os_thread_t* thread, const char* name);
