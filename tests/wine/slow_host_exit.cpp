// Preloaded into Wine's host process by the Wine tests: an exit handler of
// the host side that takes two seconds, as one can on a loaded machine.
#include <unistd.h>

__attribute__((destructor)) static void slow_host_exit() { ::sleep(2); }
