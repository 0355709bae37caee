// Files the launcher writes for itself: the command file of -o and the log of
// -log.
#pragma once

#include "lumbrix/launcher_state.h"

#include <string>

namespace lumbrix {

// The base name of the launcher's own files: the -c file's name before
// ".config", else the program's name, without directory and without ".exe"
// (found without regard to case) and what follows it.
std::string launcherBaseName(const LauncherState& state, const std::string& programPath);

// The file name placed in the temporary directory.
std::string inTempDirectory(const std::string& fileName);

// Writes the command line to "<base>.out" in the current directory, else in
// the temporary directory, and ends the process with 0; with -3 when neither
// can be written.
[[noreturn]] void writeCommandFile(const LauncherState& state, const std::string& commandLine);

// With -log (once per process): standard output and standard error go into
// the named log file, or into "<base>-<pid>.log" in the temporary directory.
void redirectOutputToLog(LauncherState& state, const std::string& programPath);

}  // namespace lumbrix
