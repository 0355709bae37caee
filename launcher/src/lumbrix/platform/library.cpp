// Shared libraries loaded for good, and the end of the process.
#include "lumbrix/platform/platform.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include "lumbrix/std_streams.h"

namespace lumbrix::platform {

void* loadLibrary(const std::string& path) {
    if (path.empty()) return nullptr;
    // Never closed: the JVM it holds cannot be unloaded.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* librarySymbol(void* library, const char* name) {
    if (library == nullptr) return nullptr;
    return ::dlsym(library, name);
}

void endProcess(int status) {
    stdOut().flush();
    stdErr().flush();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace lumbrix::platform
