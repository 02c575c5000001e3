// Where the program's own files are: found from the program's path, never
// from the folder it was started in. Their names are relative to bin/
// ("../res", "../log", "./setting.json"): a program that starts by entering
// program_folder() finds them all, wherever it was started from.
#pragma once

#include <string>

// The folder of the running executable, absolute and normalised; "" when
// the system does not tell.
std::string program_folder();

// path made absolute from the working folder, without "." or ".." parts,
// with the platform's separators ("/x/bin/../log" -> "/x/log",
// "Z:\x\bin/../log" -> "Z:\x\log").
std::string path_normalised(const std::string& path);
