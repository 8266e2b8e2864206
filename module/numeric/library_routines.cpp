/*
 * Clears the caller's table, opens the library and looks the names up in order. The first missing
 * name undoes everything, so the caller sees a full table or an all-null one, not part of one.
 */
#include "numeric/library_routines.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

LibraryLoad failed_load(const char* library, const char* reason) {
  LibraryLoad load;
  std::snprintf(load.failure, sizeof load.failure, "%s cannot be loaded: %s", library,
                reason != nullptr ? reason : "no reason given");
  return load;
}

}  // namespace

LibraryLoad load_library_routines(const char* library, int open_flags, const char* const* names, void** routines,
                                  size_t count) {
  for (size_t k = 0; k < count; ++k) routines[k] = nullptr;
  void* handle = dlopen(library, open_flags);
  if (handle == nullptr) return failed_load(library, dlerror());
  for (size_t k = 0; k < count; ++k) {
    routines[k] = dlsym(handle, names[k]);
    if (routines[k] == nullptr) {
      // Read before dlclose, which may itself change the text that dlerror returns.
      const LibraryLoad load = failed_load(library, dlerror());
      for (size_t j = 0; j < k; ++j) routines[j] = nullptr;
      dlclose(handle);
      return load;
    }
  }
  LibraryLoad load;
  load.loaded = true;
  return load;
}
