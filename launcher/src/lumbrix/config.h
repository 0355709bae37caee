// The configuration language: one directive a line, with %var% and $NAME
// substitution in the arguments.
#pragma once

#include "lumbrix/launcher_state.h"

#include <string>

namespace lumbrix {

// Bounds of one configuration load: how deep includes may nest (the main file
// counts as the first level) and how many files `include` may read in all.
inline constexpr std::size_t kMaxIncludeDepth = 64;
inline constexpr std::size_t kMaxIncludeReads = 1000;

// A configuration the launcher refuses to use: a file with a line longer than
// platform::kMaxLineBytes, files larger than platform::kMaxLoadBytes in all,
// includes nested too deep or read too often, or a variable whose value grows
// past kMaxTextBytes. The start-up reports it in an error box and ends with 2.
using platform::ConfigurationRefused;

inline constexpr const char* kConfigurationRefusedCaption = "Configuration Refused";

// Works out the main configuration file (the -c path, else the program's base
// name with ".config" in the launch directory), hands its path to the
// application as -Dexe.mainConfig and reads it. Returns 1 when no path can be
// formed, 0 otherwise.
int loadMainConfig(LauncherState& state, const std::string& programPath, const std::string& launchDirectory);

// Reads one configuration file a line at a time; a file that cannot be read
// (or is already being read further out in the include chain) is passed over
// silently. A line ends at its first NUL byte (said in a debug box). Throws
// ConfigurationRefused past kMaxIncludeDepth or kMaxIncludeReads, and for a
// line or a load past the limits of platform::TextFile: a file larger than
// what is left of the load is refused before any of its lines takes effect.
void readConfigFile(LauncherState& state, const std::string& path);

void processConfigLine(LauncherState& state, const std::string& line);

// The text with every %name% of a defined variable replaced by its value and
// every "%%" reduced to "%". Throws ConfigurationRefused, naming the variable,
// when a substitution would make the text longer than kMaxTextBytes.
std::string substituteVars(const LauncherState& state, const std::string& text);

void addJarFolder(LauncherState& state, const std::string& folder);

}  // namespace lumbrix
