// Loading shared libraries at run time: the engine's only contact with the
// platform's dynamic loader (dlopen, dlsym and dlclose).
//
// A null handle stands for "no library": looking a procedure up in it finds
// nothing and freeing it fails, without reaching the platform loader (which
// would search the whole process, or crash).
#pragma once

#include <string>

namespace limnova {

using LibraryHandle = void*;

// Whether the file at `path` is a regular file holding an ELF shared object
// of this machine's class, byte order and architecture whose program and
// section headers and every loadable segment lie inside the file.
bool is_loadable_shared_object(const std::string& path);

// Loads the library file at `path` with every symbol resolved at once; null
// when it cannot be loaded, or when is_loadable_shared_object refuses it. The
// path is used as given (never searched for).
LibraryHandle load_library(const std::string& path);

// The address of the procedure `name` in the library; null when the library
// has none of that name or the handle is null.
void* find_library_procedure(LibraryHandle handle, const char* name);

// Frees the library. Returns a nonzero status on success and 0 on failure (a
// null handle fails), as the engine logs it.
int free_library(LibraryHandle handle);

// A procedure address as a typed procedure pointer.
template <class Proc>
Proc procedure_cast(void* address) {
    return reinterpret_cast<Proc>(address);
}

}  // namespace limnova
