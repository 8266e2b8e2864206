/*
 * Turns variadic calls into calls through the logger's own routines, which receive a va_list
 * pointer that is valid only until the forwarder's va_end.
 */
#include "host/kernel_logger.h"

#include <cstdarg>

int32_t logger_format(HostLogger* logger, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, ...) {
  va_list rest;
  va_start(rest, e);
  const int32_t result = logger->format(logger, a, b, c, d, e, &rest);
  va_end(rest);
  return result;
}

int32_t logger_printf(HostLogger* logger, int32_t level, const char* format, int64_t word, ...) {
  va_list rest;
  va_start(rest, word);
  const int32_t result = logger->printf(logger, static_cast<int64_t>(level), format, word, &rest);
  va_end(rest);
  return result;
}

int32_t logger_report_status(HostLogger* logger, int32_t level, HostStatus status, ...) {
  va_list rest;
  va_start(rest, status);
  // Level and status widen with their signs, so a status of -5 reaches the routine as a 64-bit -5.
  const int32_t result =
      logger->report_status(logger, static_cast<int64_t>(level), static_cast<int64_t>(status), &rest);
  va_end(rest);
  return result;
}
