// tarnwick-cli's command line: the commands, their options and the help
// (CLI11). Every option stays a text here; the commands check the values.
#pragma once

#include <string>

struct cli_args_t {
  std::string command;
  std::string file, file2, data;  // FILE (FILE1), FILE2, send's DATA
  std::string model, port, output, form;
  std::string crc = "1", route, id, count = "0", seconds = "0";
  std::string format, filter, record, gap;
  std::string slcan, slcan_tcp;
  bool ext = false, fd = false, stats = false, json = false;
  bool quiet = false;
  std::string workdir;
  std::string lang;  // "zh", "en" or "" (not given)
};

// Parses the command line into *a. -1 when a command is to run; otherwise
// the exit code, with the help, the version or the usage error printed.
int cli_args_parse(int argc, char** argv, cli_args_t* a);

// Prints a usage error found after the parse (with the way to the help of
// `command`, "" for the program's) and gives the usage exit code.
int cli_usage_error(const std::string& command, const std::string& what);
