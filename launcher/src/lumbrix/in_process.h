// Running the application inside the launcher's own process, through the
// JVM's invocation interface.
#pragma once

#include "lumbrix/launcher_state.h"

namespace lumbrix {

// Results of launchInProcess.
inline constexpr int kInProcessFinished = 0;         // main returned
inline constexpr int kInProcessFailed = 1;           // no JVM, no main class or main, or main threw
inline constexpr int kLibraryNotLoaded = -1234;      // javalib cannot be loaded
inline constexpr int kNoCreateFunction = -1235;      // javalib has no JNI_CreateJavaVM

// Loads `javalib`, creates a JVM with the class path, the exit hook and the VM
// parameters, and runs the main class's static main with the application
// arguments on this thread. When the application ends the JVM with its exit
// call, the launcher process ends with that status and this does not return.
int launchInProcess(LauncherState& state);

}  // namespace lumbrix
