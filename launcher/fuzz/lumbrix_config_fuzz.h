#pragma once
// The fuzz target of Lumbrix's configuration and registry readers: the input
// is a set of files, the main configuration first and every further file
// after a line "==> <path>" (the registry is "/app/registry.reg"). Started
// as "/app/app -o -q", the launcher reads them from memory (no file, no
// environment variable and no process of the machine is touched), finds its
// Java through the registry when the configuration names none, and builds
// the command line that -o writes, which is then split into the child's
// arguments. Used by the libFuzzer harness and, over its seeds and saved
// inputs, by a test.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_seed.h"
#include "lumbrix/launcher_state.h"

namespace lumbrix {

void lumbrixFuzzConfig(const std::uint8_t* data, std::size_t size);
// The launcher's state once the target has read the input.
LauncherState lumbrixFuzzConfigState(const std::uint8_t* data, std::size_t size);
// The launcher's test configurations, its sample configuration and test
// registry, alone and together.
std::vector<FuzzSeed> lumbrixFuzzConfigSeeds();

}  // namespace lumbrix
