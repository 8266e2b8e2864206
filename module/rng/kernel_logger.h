// Forwarders to the kernel logger object of the KernelServices record. The
// random-number library writes its traces, state dumps and failures through
// them; without a logger nothing is written and each returns 0.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host_status.h"
#include "kernel_services.h"

// The kernel's logger, or null when the host has none.
HostLogger* kernel_logger();

// One formatted line (UTF-16 format with the host's directives) at a level:
// 0 state dumps, 1 traces, 4 failures.
int32_t logger_printf(HostLogger* logger, int32_t level, const char16_t* format, int64_t word, ...);
// The host's message for a status word, with its arguments.
int32_t logger_report_status(HostLogger* logger, int32_t level, HostStatus status, ...);
int32_t logger_report_status_list(HostLogger* logger, int32_t level, HostStatus status,
                                  va_list* arguments);
// Formats into a buffer of `capacity` UTF-16 units; stores the count written.
int32_t logger_format(HostLogger* logger, const char16_t* format, int64_t zero, char16_t* buffer,
                      int64_t capacity, int64_t* written, ...);
