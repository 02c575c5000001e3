// Program entry.
#include "app/application_gui.h"

int main(int argc, char** argv) { application_end_process(application_main(argc, argv)); }
