/*
 * Holds the build identification and the helpers that act on the one shared LauncherState.
 * resetState clears the record between launcher restarts, the box helpers apply quiet and debug
 * mode, and applicationName picks the name used in messages.
 */
#include "lumbrix/launcher_state.h"

namespace lumbrix {

const char* const kVersion = "2.2.4.0";
const char* const versionIdent = "@(#)src/lumbrix Version: 2.2.4.0 Ostrevi Compiled: " __DATE__ " at " __TIME__;

// Defined out of line: inlined into callers, the record's many optional texts
// lead GCC to false may-be-uninitialized warnings.
LauncherState::LauncherState() = default;

void resetState(LauncherState& state) {
    // Only two things survive the reset, moved into a default record. The command line is kept so
    // that a restart reads the same options again, and logOpened is kept because the output
    // redirection stays in place.
    LauncherState fresh;
    fresh.commandLine = std::move(state.commandLine);
    fresh.logOpened = state.logOpened;
    state = std::move(fresh);
}

void showMessage(const LauncherState& state, const std::string& caption, const std::string& text, bool error) {
    if (state.quietMode) return;
    platform::messageBox(caption, text, error ? platform::BoxStyle::Error : platform::BoxStyle::Information);
}

void showPlainUnlessQuiet(const LauncherState& state, const std::string& caption, const std::string& text) {
    if (state.quietMode) return;
    platform::messageBox(caption, text, platform::BoxStyle::Plain);
}

void debugBox(const LauncherState& state, const std::string& caption, const std::string& text,
              platform::BoxStyle style) {
    // Any nonzero debug level shows the box, and quiet mode does not suppress it.
    if (state.debugMode != 0) platform::messageBox(caption, text, style);
}

std::string applicationName(const LauncherState& state) {
    if (state.appname && !state.appname->empty()) return *state.appname;
    return state.mainclass.value_or("");
}

}  // namespace lumbrix
