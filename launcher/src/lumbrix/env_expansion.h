// Environment references ($NAME) in directive arguments.
#pragma once

#include "lumbrix/launcher_state.h"

#include <optional>
#include <string>

namespace lumbrix {

// The text with its environment references expanded, first to last.
//
// A reference is "$" followed by a name that ends at the next backslash (or,
// without one, the next "/", or the end of the text); a double quote inside the
// name ends it too and marks the reference as already quoted. An unknown name
// (other than "pid", the launcher's process id) ends the expansion and leaves
// the rest of the text as it is. With `quote` set (or an "=" before the
// reference) a value containing a blank is put in double quotes. Backslashes
// become "/". Values are expanded in turn, but a reference inside the value it
// names (directly or through other variables) is left as it is, and at most
// kMaxEnvExpansions references are expanded per call.
std::string expandEnvVars(const LauncherState& state, const std::optional<std::string>& text, bool quote);

inline constexpr int kMaxEnvExpansions = 256;

}  // namespace lumbrix
