/*
 * Formats text for the kernel and writes its messages to the log. Three routines fill the slots of
 * one static logger object, and install_kernel_logger stores that object's address in a host's
 * services, so hosts set up this way share it. The routines take their further arguments as an
 * untyped pointer to a va_list, which formatting consumes, so a call can walk it only once.
 */
#include "output/kernel_logger.h"

#include <cstdarg>

#include "host/host.h"
#include "host/host_format.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "output/message_log.h"
#include "host/status_texts.h"

namespace rt {
namespace {

constexpr HostStatus kStatusLoggerBadBuffer = make_status(true, 0x7f8, 0x280);

// Out-of-range levels are accepted: 7 counts as an error, -1 as debug.
LogClass level_class(int64_t level) {
  if (level >= 4) return LogClass::kError;
  if (level == 3) return LogClass::kWarning;
  if (level == 2) return LogClass::kNote;
  return LogClass::kDebug;
}

// (logger, format, 0, UTF-16 buffer, size in units, address of the units
// written, further arguments): formats into the buffer, at most size - 1
// units and a terminator.
int32_t logger_format(HostLogger*, int64_t format, int64_t, int64_t buffer, int64_t size, int64_t written,
                      void* rest) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (out == nullptr || size <= 0 || rest == nullptr) return kStatusLoggerBadBuffer;
  va_list* args = static_cast<va_list*>(rest);
  const std::string text = format_host_text(reinterpret_cast<const char*>(format), *args).text;
  int64_t n = 0;
  // Stops one unit short to leave room for the terminator: with size 4, "abcdef" is stored as
  // "abc" and 0, and n is 3. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
  for (; n < size - 1 && n < static_cast<int64_t>(text.size()); ++n)
    out[n] = static_cast<unsigned char>(text[static_cast<size_t>(n)]);
  out[n] = 0;
  // The count is of units stored after any cut, without the terminator.
  if (written != 0) *reinterpret_cast<int64_t*>(written) = n;
  return 0;
}

int32_t logger_printf(HostLogger*, int64_t level, const char* format, int64_t, void* rest) {
  if (rest == nullptr) return kStatusLoggerBadBuffer;
  va_list* args = static_cast<va_list*>(rest);
  log_text(level_class(level), format_host_text(format, *args).text);
  return 0;
}

// A status whose message carries arguments is written with them.
int32_t logger_report_status(HostLogger*, int64_t level, int64_t status, void* rest) {
  const auto word = static_cast<HostStatus>(status);
  // Recorded whatever the level, before any text is chosen.
  current_host().messages().add_status(word);
  const char* format = status_message_format(word);
  // Without a format or an argument list, the plain status text is logged instead.
  if (format != nullptr && rest != nullptr)
    log_text(level_class(level), format_host_text(format, *static_cast<va_list*>(rest)).text);
  else
    log_text(level_class(level), status_text(word));
  return 0;
}

HostLogger kernel_logger = [] {
  HostLogger logger{};
  logger.format = memory_guarded<&logger_format>;
  logger.printf = memory_guarded<&logger_printf>;
  logger.report_status = memory_guarded<&logger_report_status>;
  return logger;
}();

}  // namespace

void install_kernel_logger(Host& host) { host.kernel_services()->logger = &kernel_logger; }

}  // namespace rt
