/*
 * Installs the host's internal-error service, which formats the caller's printf-style arguments
 * and logs them as one error.
 */
#include "diagnostic_services.h"

#include <cstdarg>

#include "host.h"
#include "host_format.h"
#include "log.h"

namespace rt {
namespace {

int32_t internal_error(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const FormattedText text = format_host_text(format, args);
  va_end(args);
  // Passed through "%s" so that percent signs in the finished text are not taken as directives.
  log_line(LogClass::kError, "internal error: %s", text.text.c_str());
  return 0;
}

}  // namespace

void install_diagnostic_services(Host& host) {
  host.tables().install<host_service::host_internal_error>(&internal_error);
}

}  // namespace rt
