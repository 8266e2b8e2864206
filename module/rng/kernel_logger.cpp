/*
 * Passes variable arguments to the host logger's function-pointer slots as the address of a
 * va_list, after checking that both the logger and the slot exist.
 */
#include "rng/kernel_logger.h"

#include "host/module_globals.h"

HostLogger* kernel_logger() {
  KernelServices* ks = module_globals().kernel_services;
  return ks != nullptr ? ks->logger : nullptr;
}

int32_t logger_printf(HostLogger* logger, int32_t level, const char16_t* format, int64_t word, ...) {
  if (logger == nullptr || logger->printf == nullptr) return 0;
  va_list arguments;
  va_start(arguments, word);
  const int32_t result = logger->printf(logger, level, format, word, &arguments);
  va_end(arguments);
  return result;
}

// Leaves va_end to the caller, which owns the list; logger_report_status relies on the null checks
// here.
int32_t logger_report_status_list(HostLogger* logger, int32_t level, HostStatus status,
                                  va_list* arguments) {
  if (logger == nullptr || logger->report_status == nullptr) return 0;
  return logger->report_status(logger, level, status, arguments);
}

int32_t logger_report_status(HostLogger* logger, int32_t level, HostStatus status, ...) {
  va_list arguments;
  va_start(arguments, status);
  const int32_t result = logger_report_status_list(logger, level, status, &arguments);
  va_end(arguments);
  return result;
}

int32_t logger_format(HostLogger* logger, const char16_t* format, int64_t zero, char16_t* buffer,
                      int64_t capacity, int64_t* written, ...) {
  // On this early return neither the buffer nor `*written` is touched, so a caller that reads them
  // must have set them beforehand.
  if (logger == nullptr || logger->format == nullptr) return 0;
  va_list arguments;
  va_start(arguments, written);
  // The host's slot takes the pointers as 64-bit integers, hence the casts.
  const int32_t result = logger->format(logger, reinterpret_cast<int64_t>(format), zero,
                                        reinterpret_cast<int64_t>(buffer), capacity,
                                        reinterpret_cast<int64_t>(written), &arguments);
  va_end(arguments);
  return result;
}
