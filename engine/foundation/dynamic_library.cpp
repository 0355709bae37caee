#include "dynamic_library.h"

#include <dlfcn.h>

namespace limnova {

LibraryHandle load_library(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    // A name without a folder would make the loader search the system's folders.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* find_library_procedure(LibraryHandle handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    dlerror();
    return dlsym(handle, name);
}

int free_library(LibraryHandle handle) {
    if (handle == nullptr) return 0;
    return dlclose(handle) == 0 ? 1 : 0;
}

}  // namespace limnova
