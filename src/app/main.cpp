// Program entry.
#include "app/application_gui.h"

// The exit code goes to application_end_process rather than through a return.
int main(int argc, char** argv) {
  app_options_t options;
  options.timing = com_timing_base();
  application_end_process(application_main(argc, argv, options));
}
