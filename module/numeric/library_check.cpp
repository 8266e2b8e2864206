/*
 * Turns a failed load into one logged error and a false result; without services or a logger the
 * failure is reported by the result alone.
 */
#include "numeric/library_check.h"

#include "host/kernel_logger.h"

namespace {

// The kernel logger's level for a failure.
constexpr int32_t kLoggerLevelFailure = 4;

}  // namespace

bool library_is_loaded(const LibraryLoad& load, KernelServices* services) {
  if (load.loaded) return true;
  if (services != nullptr && services->logger != nullptr)
    logger_printf(services->logger, kLoggerLevelFailure, "The procedure cannot run: %s.", 0, load.failure);
  return false;
}
