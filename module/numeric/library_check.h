// The module's check of a library it loads itself (numeric/library_routines.h).
#pragma once

#include "kernel_services.h"
#include "numeric/library_routines.h"

// True when `load` succeeded; otherwise logs why through the kernel's
// logger, as an error, and returns false.
bool library_is_loaded(const LibraryLoad& load, KernelServices* services);
