#include <windows.h>

#include <cstdlib>

#include "toolkit/process_end.h"

// Not ExitProcess (which _Exit calls here): that first runs every DLL's
// detach, and under Wine it then tells the server the process is gone before
// the host side's exit handlers run; the server kills a process still there
// half a second later, so a slow host exit turned a clean end into SIGKILL.
// Terminating itself, the process ends in one step with its code.
void process_end_now(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);
}
