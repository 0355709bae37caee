/*
 * Turns fuzzer bytes into an in-memory file set and environment, points the platform layer at it,
 * and drives the launcher's configuration path as a start with "-o -q" would. The steps run in
 * order: read the options, load the main configuration, find Java, build the command line and
 * parse it back, then compute the in-process options. lumbrixFuzzConfigState installs the world
 * before those steps and clears it afterwards, while the local world still exists.
 */
#include "lumbrix_config_fuzz.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lumbrix/command_line.h"
#include "lumbrix/config.h"
#include "lumbrix/java_discovery.h"
#include "lumbrix/launcher.h"
#include "lumbrix/platform/platform.h"

namespace lumbrix {

namespace {

constexpr const char* kFileMarker = "==> ";

// The input's files: the main configuration, then one file after each
// marker line.
platform::MemoryWorld worldOf(const std::string& input) {
  platform::MemoryWorld world;
  world.environment = {{"LUMBRIX_REGISTRY", "/app/registry.reg"}, {"APP_HOME", "/app"}, {"JAVA_ROOT", "/java"},
                       {"TMPDIR", "/tmp"}};
  std::string* file = &world.files["/app/app.config"];
  std::size_t at = 0;
  while (at < input.size()) {
    // find gives npos on a last line without a line feed; min caps it at the size, so "a" yields
    // end 1, file text "a\n", and at becomes 2, which ends the loop.
    const std::size_t end = std::min(input.find('\n', at), input.size());
    if (input.compare(at, std::strlen(kFileMarker), kFileMarker) == 0) {
      const std::size_t name = at + std::strlen(kFileMarker);
      // The marker line's remainder names the target. operator[] creates that file, or keeps
      // appending to it when the same name appears again.
      file = &world.files[input.substr(name, end - name)];
    } else {
      file->append(input, at, end - at).push_back('\n');
    }
    at = end + 1;
  }
  return world;
}

void buildTheCommandLine(LauncherState& state) {
  readOptions(state);
  state.launchDirectory = "/app";
  if (loadMainConfig(state, state.programPath, state.launchDirectory) != 0) return;
  if (!state.javapath) state.javapath = javaPathFromCurrentVersion(state);
  if (state.javapath) {
    if (const auto program = commandLineJavaPath(*state.javapath)) {
      state.javapath = *program;
      parseCommandLine(buildCommandLine(state), true);
    }
  }
  inProcessVmOptions(state);
  inProcessClassPathOption(state);
}

}  // namespace

LauncherState lumbrixFuzzConfigState(const std::uint8_t* data, std::size_t size) {
  platform::MemoryWorld world = worldOf(std::string(reinterpret_cast<const char*>(data), size));
  platform::useMemoryWorld(&world);
  LauncherState state;
  state.commandLine = {"/app/app", "-o", "-q"};
  resetState(state);
  state.programPath = state.commandLine[0];
  try {
    buildTheCommandLine(state);
  } catch (const LauncherExit&) {
  } catch (const ConfigurationRefused&) {
  }
  // Cleared after the caught launcher exceptions and before `world`, a local, is destroyed.
  platform::useMemoryWorld(nullptr);
  return state;
}

void lumbrixFuzzConfig(const std::uint8_t* data, std::size_t size) { lumbrixFuzzConfigState(data, size); }

}  // namespace lumbrix
