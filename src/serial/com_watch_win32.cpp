// Device watcher on Windows: none yet; the periodic scan finds the ports.
#include "serial/com_discovery.h"

ret_t com_watch_start(const std::string&) { return RET_NOT_IMPL; }
bool com_watch_running() { return false; }
void com_watch_stop(bool) {}
