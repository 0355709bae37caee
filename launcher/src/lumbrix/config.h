// The configuration language: one directive a line, with %var% and $NAME
// substitution in the arguments.
#pragma once

#include "lumbrix/launcher_state.h"

#include <string>

namespace lumbrix {

// Works out the main configuration file (the -c path, else the program's base
// name with ".config" in the launch directory), hands its path to the
// application as -Dexe.mainConfig and reads it. Returns 1 when no path can be
// formed, 0 otherwise.
int loadMainConfig(LauncherState& state, const std::string& programPath, const std::string& launchDirectory);

// Reads one configuration file; a file that cannot be read (or is already being
// read further out in the include chain) is passed over silently.
void readConfigFile(LauncherState& state, const std::string& path);

void processConfigLine(LauncherState& state, const std::string& line);

// The text with every %name% of a defined variable replaced by its value and
// every "%%" reduced to "%".
std::string substituteVars(const LauncherState& state, const std::string& text);

void addJarFolder(LauncherState& state, const std::string& folder);

}  // namespace lumbrix
