#include "rng/library_messages.h"

#include <cstdarg>

#include "rng/library_logger.h"
#include "rng/option_access.h"

namespace {

// The keywords of "OSENV.QAX_RNG_MESSAGES"; those of "OSENV.QAX_RNG_SEVERITY"
// are the same without NO and NONE, which silence the library.
constexpr OptionKeyword kThresholdKeywords[] = {{u"NO", kSeverityNone},
                                                {u"NONE", kSeverityNone},
                                                {u"ERROR", kSeverityError},
                                                {u"ERRORS", kSeverityError},
                                                {u"WARN", kSeverityWarning},
                                                {u"WARNING", kSeverityWarning},
                                                {u"WARNINGS", kSeverityWarning},
                                                {u"NOTE", kSeverityNote},
                                                {u"NOTES", kSeverityNote},
                                                {u"YES", kSeverityNote},
                                                {u"INFO", kSeverityInfo},
                                                {u"ALL", kSeverityAll},
                                                {nullptr, 0}};
constexpr const OptionKeyword* kSeverityKeywords = kThresholdKeywords + 2;

constexpr int64_t kDefaultMessageLimit = 100;

}  // namespace

HostStatus rng_message(int32_t severity, HostStatus code, ...) {
  HostLogger* logger = rng_logger();
  if (logger == nullptr) return 0;
  // Information messages (installation, state sizes) may be raised to any
  // severity; the others keep their own.
  if (severity < kSeverityNote)
    severity = kqnrlook(u"OSENV.QAX_RNG_SEVERITY", 0, severity, kSeverityKeywords);
  const int32_t threshold = kqnrlook(u"OSENV.QAX_RNG_MESSAGES", 0, kSeverityError, kThresholdKeywords);
  if (severity < threshold) return 0;
  if (severity <= kSeverityNote) {
    if (kqnrlimit(u"OSENV.QAX_RNG_NOTE_LIMIT", 0, kDefaultMessageLimit) < 0) return 0;
    severity = kSeverityNote;
  } else if (kqnrlimit(u"OSENV.QAX_RNG_ERROR_LIMIT", 0, kDefaultMessageLimit) < 0) {
    return 0;
  }
  // The logger's status routine takes the address of the further arguments.
  va_list arguments;
  va_start(arguments, code);
  const HostStatus status = logger->report_status(logger, severity, code, &arguments);
  va_end(arguments);
  if (status != 0) logger_report_status(logger, kSeverityError, status);
  return status;
}
