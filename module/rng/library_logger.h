// The library's road to the kernel logger: every line and status report goes
// through these, which write nothing when the host has no logger. Formats
// are the host's (8-bit texts; %S and %.*S take UTF-16 arguments, %hs and %s
// 8-bit ones).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/kernel_logger.h"
#include "host/module_globals.h"

// The kernel's logger, or null when the host has none.
inline HostLogger* rng_logger() {
  KernelServices* ks = module_globals().kernel_services;
  return ks != nullptr ? ks->logger : nullptr;
}

// One formatted line at a level: 0 state dumps, 1 traces, 4 failures.
template <class... Arguments>
int32_t rng_log_line(int32_t level, const char* format, Arguments... arguments) {
  HostLogger* logger = rng_logger();
  return logger != nullptr ? logger_printf(logger, level, format, 0, arguments...) : 0;
}

// The host's message of a status word, with its arguments.
template <class... Arguments>
int32_t rng_log_status(int32_t level, HostStatus status, Arguments... arguments) {
  HostLogger* logger = rng_logger();
  return logger != nullptr ? logger_report_status(logger, level, status, arguments...) : 0;
}
