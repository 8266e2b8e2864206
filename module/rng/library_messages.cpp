#include "rng/library_messages.h"

#include <cstdarg>

#include "rng/kernel_logger.h"
#include "rng/option_access.h"

namespace {

// The keywords of "OSENV.QAX_RNG_SEVERITY"; those of "OSENV.QAX_RNG_MESSAGES"
// add NO and NONE, which silence the library.
#define TOLMA_RNG_SEVERITY_KEYWORDS                                                       \
  {u"ERROR", kSeverityError}, {u"ERRORS", kSeverityError}, {u"WARN", kSeverityWarning},   \
      {u"WARNING", kSeverityWarning}, {u"WARNINGS", kSeverityWarning},                    \
      {u"NOTE", kSeverityNote}, {u"NOTES", kSeverityNote}, {u"YES", kSeverityNote},       \
      {u"INFO", kSeverityInfo}, {u"ALL", kSeverityAll}

constexpr OptionKeyword kSeverityKeywords[] = {TOLMA_RNG_SEVERITY_KEYWORDS, {nullptr, 0}};
constexpr OptionKeyword kThresholdKeywords[] = {
    {u"NO", kSeverityNone}, {u"NONE", kSeverityNone}, TOLMA_RNG_SEVERITY_KEYWORDS, {nullptr, 0}};
#undef TOLMA_RNG_SEVERITY_KEYWORDS

constexpr int64_t kDefaultMessageLimit = 100;

}  // namespace

HostStatus rng_message(int32_t severity, HostStatus code, ...) {
  HostLogger* logger = kernel_logger();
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
  va_list arguments;
  va_start(arguments, code);
  const HostStatus status = logger_report_status_list(logger, severity, code, &arguments);
  va_end(arguments);
  if (status != 0) logger_report_status(logger, kSeverityError, status);
  return status;
}
