// Start-up of the launcher: options, launch directory, configuration and the
// launch loop with its restart protocol.
#pragma once

#include "lumbrix/launcher_state.h"

#include <optional>
#include <string>
#include <vector>

namespace lumbrix {

// Exit codes by which the application asks for a restart: 999 starts the
// application again, 998 starts the launcher over (state reset, options and
// configuration read again).
inline constexpr int kRestartApplication = 999;
inline constexpr int kRestartLauncher = 998;

// The launcher's exit code when it refuses its configuration (see
// ConfigurationRefused): the code of a start-up without usable configuration.
inline constexpr int kConfigurationRefusedCode = 2;

// Runs the launcher on the program's arguments (the program path first) and
// returns the process's exit code.
int runLauncher(const std::vector<std::string>& arguments);

// One start of the launcher on `state.commandLine`: none when the application
// asked for a restart of the launcher, else the exit code.
std::optional<int> startLauncher(LauncherState& state);

// Reads the options from the second argument on. -sample and -help end the
// process (LauncherExit).
void readOptions(LauncherState& state);

// The lines -help prints.
const std::vector<std::string>& helpLines();

// The directory of an absolute program path (made the current directory), else
// the current directory.
void setLaunchDirectory(LauncherState& state);

// An application that ended with an error code other than a restart code,
// `elapsedSeconds` after it was started: the question whether to see its log
// when the log is known, else the "Error launching Class" box when it ended
// within three seconds.
void reportUnexpectedEnd(const LauncherState& state, int code, double elapsedSeconds);

// One launch of the application. With `javalib` it runs inside this process
// (launchInProcess); otherwise a Java child process is started and waited for
// (without limit with keepalive or -passExitCode, else for keepaliveMillis).
// Returns the application's exit code (999 and 998 ask for a restart), 0 when
// the wait ran out and the application runs on by itself, 2 when no Java is
// found or the child cannot be started.
int launchJava(LauncherState& state);

}  // namespace lumbrix
