// Finding the Java executable through the registry.
#pragma once

#include "lumbrix/launcher_state.h"

#include <optional>
#include <string>

namespace lumbrix {

// The registry key whose subkeys are the installed Java versions.
inline constexpr const char* kJavaRegistryKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";

// The quoted path of the Java executable in the home directory's bin folder.
std::string javaPathFromHome(const std::string& home);

// The Java path of the registry's current version, or none (with a box that
// shows even in quiet mode).
std::optional<std::string> javaPathFromCurrentVersion(const LauncherState& state);

// The Java path for `javaVersion`, or none. A version without a patch level
// ("1.8") or with "+" ("1.8.0_150+") is first replaced by the installed version
// with the highest patch level (selectPatchLevel).
std::optional<std::string> javaPathForVersion(LauncherState& state);

// Replaces `javaVersion` by the installed version of the same base with the
// highest patch level at least the one asked for. Ends the process with 11
// when the registry has no Java key or no installed version qualifies.
void selectPatchLevel(LauncherState& state);

// Tells that the application needs the Java version and ends the process with 11.
[[noreturn]] void failRequiredJava(const LauncherState& state, const std::string& caption);

}  // namespace lumbrix
