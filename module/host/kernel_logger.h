// Forwarders to the host's kernel logger (KernelServices): formatting into
// a buffer, a formatted line at a level (1 trace, 4 failure), and the text of
// a status word. Each hands the address of its further arguments to the
// logger's routine.
#pragma once

#include <cstdint>

#include "kernel_services.h"

int32_t logger_format(HostLogger* logger, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, ...);
int32_t logger_printf(HostLogger* logger, int32_t level, const char* format, int64_t word, ...);
int32_t logger_report_status(HostLogger* logger, int32_t level, HostStatus status, ...);
