#include "toolkit/leak_report.h"

// The Windows build has no LeakSanitizer.
bool leak_check_run(std::string* /*whole*/) { return false; }
