// Routines taken from a shared library at run time rather than linked, so
// that the module chooses when the library is loaded and how its symbols
// are bound: a linked library is loaded with the module, whether or not a
// run calls it, and bound in the host's order.
#pragma once

#include <cstddef>

// The outcome of loading a library's routines; on failure, why.
struct LibraryLoad {
  bool loaded = false;
  char failure[320] = {};
};

// Opens `library` with dlopen's `open_flags` and stores the address of the
// routine names[k] in routines[k], for k below `count`. A library whose
// routines are all found stays open for the life of the process. On
// failure every routine is left null, the library is closed again, and the
// outcome names the library and the loader's reason.
LibraryLoad load_library_routines(const char* library, int open_flags, const char* const* names, void** routines,
                                  size_t count);
