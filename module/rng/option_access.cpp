/*
 * Reads and stores host options through the kernel's name-value services, turning host failures
 * into log lines and fallback values. The public routines work out the name length, call the thin
 * service wrappers and trace the outcome when the debug option is set. Counts are tried as
 * integers first and as text when the host reports another type, in both directions. The only
 * state is the host's store: kqnrlimit writes its countdown back there, and kqnrlook erases a
 * value it does not know.
 */
#include "rng/option_access.h"

#include <cstring>

#include "host/module_globals.h"
#include "host/text_routines.h"
#include "rng/library_logger.h"
#include "rng/library_messages.h"

namespace {

constexpr char16_t kDebugOption[] = u"OSENV.QAX_KQNR_DEBUG";
constexpr char kFailureText[] = "%s failed for %.*S in %hs";
constexpr char kReadService[] = "kqNameValueGet";
constexpr char kStoreService[] = "kqNameValueSet";
// Marks a count that could not be read.
constexpr int64_t kUnreadableCount = -666;
// Option values read as text keep at most this many units.
constexpr int64_t kOptionTextCapacity = 100;
// The limit text's integer range: plus or minus 2^53.
constexpr double kLargestExactInteger = 9007199254740992.0;

KernelServices* services() { return module_globals().kernel_services; }

// A length of 0 or less is replaced by the distance to the terminator, so the helpers below can
// pass the length on as it is.
int64_t name_length(const char16_t* name, int64_t length) { return length > 0 ? length : safe_wcslen(name); }

// A host without this service counts as an option without a value, so debug tracing stays off and
// kqnrlimit begins at its default.
bool option_has_value(const char16_t* name, int64_t length) {
  KernelServices* ks = services();
  return ks != nullptr && ks->debug_switch != nullptr && ks->debug_switch(ks, name, length) != 0;
}

bool debug_enabled() {
  // The array size includes the terminator, which is not part of the name.
  return option_has_value(kDebugOption, static_cast<int64_t>(sizeof kDebugOption / sizeof(char16_t)) - 1);
}

// The size goes in as the room in bytes and comes back as the bytes read. A missing service gives
// the same status as a missing option, which kqnrtget and kqnrdget pass over without a report.
HostStatus read_option(const char16_t* name, int64_t length, int32_t type, void* value, int64_t* size) {
  KernelServices* ks = services();
  if (ks == nullptr || ks->name_value_get == nullptr) return kStatusNameValueMissing;
  return ks->name_value_get(ks, name, length, type, value, size);
}

HostStatus store_option(const char16_t* name, int64_t length, int32_t type, const void* value, int64_t size) {
  KernelServices* ks = services();
  if (ks == nullptr || ks->name_value_set == nullptr) return kStatusNameValueMissing;
  return ks->name_value_set(ks, name, length, 1, type, value, size, 0, 0);
}

// Either status sends the count routines from the integer form of an option to its text form.
bool is_wrong_type(HostStatus status) {
  return status == kStatusNoKernelInstance || status == kStatusNameValueWrongType;
}

// Writes "<service> failed for <name> in <routine>" and the failure status.
void report_option_failure(const char* service, const char16_t* name, int64_t length, const char* routine,
                           HostStatus status) {
  rng_log_line(kSeverityError, kFailureText, service, static_cast<int32_t>(length), name, routine);
  const int32_t written = rng_log_status(kSeverityError, status);
  // A nonzero result of the first log call is itself a status, so it is logged in turn, once.
  if (written != 0) rng_log_status(kSeverityError, written);
}

// Reads the text of a count: blanks, an optional sign, digits, an optional
// point followed only by zeros, blanks. Digits beyond 2^53 are ignored for a
// positive number; a negative one beyond it does not parse.
bool parse_count_text(const char16_t* text, int64_t n, int64_t* count) {
  // "12.00 " gives 12 and "-3" gives -3. "1.5" fails because the 5 is left over, and "-" and ".0"
  // fail because no digit comes before the point or the end.
  int64_t i = 0;
  while (i < n && text[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const int64_t first_digit = i;
  double value = 0;
  bool capped = false;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Further digits are still stepped over, so that the checks for the point, the blanks and the
    // end see what follows the number.
    if (capped) continue;
    value = value * 10 + (text[i] - u'0');
    if (value > kLargestExactInteger) {
      if (negative) return false;
      value = kLargestExactInteger;
      capped = true;
    }
  }
  if (i == first_digit) return false;
  if (i < n && text[i] == u'.')
    for (++i; i < n && text[i] == u'0';) ++i;
  while (i < n && text[i] == u' ') ++i;
  if (i != n) return false;
  *count = static_cast<int64_t>(negative ? -value : value);
  return true;
}

// Reads a present limit option: as an integer, else as text to be parsed.
int64_t read_count(const char16_t* name, int64_t length, bool debug) {
  int64_t count = kUnreadableCount;
  int64_t size = sizeof count;
  const HostStatus status = read_option(name, length, kNameValueInteger, &count, &size);
  if (status == 0) {
    if (debug)
      rng_log_line(kSeverityInfo, "%hs(%.*S)=%lli", "kqnrlget", static_cast<int32_t>(length), name,
                   static_cast<long long>(count));
    return count;
  }
  // Only a type mismatch is worth a second read as text; other failures are reported and end here.
  if (!is_wrong_type(status)) {
    report_option_failure(kReadService, name, length, "kqnrlget", status);
    return kUnreadableCount;
  }
  if (debug) rng_log_status(kSeverityError, status);
  char16_t text[kOptionTextCapacity];
  // Reads at most 99 units, since the capacity includes the terminator.
  const int64_t n = kqnrtget(name, length, text, kOptionTextCapacity);
  if (n == 0) {
    rng_log_line(kSeverityError, kFailureText, kReadService, static_cast<int32_t>(length), name, "kqnrlget");
    return kUnreadableCount;
  }
  if (!parse_count_text(text, n, &count)) {
    rng_log_status(kSeverityError, kMessageRngLimitNotNumber, static_cast<int32_t>(n), text,
                   static_cast<int32_t>(length), name, -kLargestExactInteger, kLargestExactInteger);
    return kUnreadableCount;
  }
  if (debug)
    rng_log_line(kSeverityInfo, "%hs(%.*S)=%lli", "kqnrlget", static_cast<int32_t>(length), name,
                 static_cast<long long>(count));
  return count;
}

// Stores a count under the option's name: as an integer, or as its text when
// the host keeps the entry as text.
void store_count(const char16_t* name, int64_t length, int64_t count, bool debug) {
  HostStatus status = store_option(name, length, kNameValueInteger, &count, sizeof count);
  if (status == 0) {
    if (debug)
      rng_log_line(kSeverityInfo, "%hs(%.*S)=%lli", "kqnrlset", static_cast<int32_t>(length), name,
                   static_cast<long long>(count));
    return;
  }
  if (is_wrong_type(status)) {
    // The longest 64-bit count, -9223372036854775808, takes 20 units, so 24 leave room for the
    // terminator.
    char16_t text[24] = {};
    int64_t written = 0;
    if (HostLogger* logger = rng_logger())
      logger_format(logger, reinterpret_cast<int64_t>("%lli"), 0, reinterpret_cast<int64_t>(text), 24,
                    reinterpret_cast<int64_t>(&written), static_cast<long long>(count));
    // A length that could not fit in the buffer beside its terminator is taken as nothing written,
    // which keeps the store below from reading past the text.
    if (written < 0 || written > 23) written = 0;
    // Sizes are in bytes, two to a unit, and the terminator is not counted. The new status
    // replaces the first one, so a failure reported below is that of the text attempt.
    status = store_option(name, length, kNameValueText, text, written * 2);
    if (status == 0) {
      if (debug)
        rng_log_line(kSeverityInfo, "%hs(%.*S)='%.*S'", "kqnrlset", static_cast<int32_t>(length), name,
                     static_cast<int32_t>(written), text);
      return;
    }
  }
  report_option_failure(kStoreService, name, length, "kqnrlset", status);
  rng_log_status(kSeverityError, status);
}

}  // namespace

int64_t kqnrtget(const char16_t* name, int64_t length, char16_t* buffer, int64_t capacity) {
  const bool debug = debug_enabled();
  if (capacity <= 1) {
    if (capacity == 1) buffer[0] = 0;
    return capacity;
  }
  buffer[0] = 0;
  if (name == nullptr) return 0;
  length = name_length(name, length);
  // Offers the host one unit less than the buffer holds, which keeps a place for the terminator: a
  // capacity of 100 gives 198 bytes.
  int64_t size = 2 * (capacity - 1);
  const HostStatus status = read_option(name, length, kNameValueText, buffer, &size);
  int64_t n = 0;
  if (status == 0) {
    n = size / 2;
    // The returned size is not relied on: the clamp to 0 .. capacity - 1 keeps the terminator
    // inside the buffer.
    if (n < 0) n = 0;
    if (n > capacity - 1) n = capacity - 1;
    buffer[n] = 0;
  } else if (status != kStatusNameValueMissing) {
    // Drops whatever the failed read may have left, so that the buffer agrees with the returned
    // length of 0.
    buffer[0] = 0;
    report_option_failure(kReadService, name, length, "kqnrtget", status);
  }
  if (debug)
    rng_log_line(kSeverityInfo, "%hs(%.*S)='%S'", "kqnrtget", static_cast<int32_t>(length), name, buffer);
  return n;
}

double kqnrdget(const char16_t* name, int64_t length, double default_value) {
  const bool debug = debug_enabled();
  if (name == nullptr) return default_value;
  length = name_length(name, length);
  double value = default_value;
  int64_t size = sizeof value;
  const HostStatus status = read_option(name, length, kNameValueDouble, &value, &size);
  if (status != 0) {
    // The failed call had the address of value, so the default is put back before it is returned.
    value = default_value;
    if (status != kStatusNameValueMissing)
      report_option_failure(kReadService, name, length, "kqnrdget", status);
  }
  if (debug)
    rng_log_line(kSeverityInfo, "%hs(%.*S)=%20g", "kqnrdget", static_cast<int32_t>(length), name, value);
  return value;
}

int64_t kqnrlimit(const char16_t* name, int64_t length, int64_t default_count) {
  const bool debug = debug_enabled();
  length = name_length(name, length);
  int64_t count = default_count;
  // With a default of 3 and no value yet, successive calls return 3, 2, 1, 0, -1, -1. The first
  // call skips this block and only stores the default, from which the next one counts down.
  if (option_has_value(name, length)) {
    count = read_count(name, length, debug);
    if (count == kUnreadableCount) {
      if (debug)
        rng_log_line(kSeverityError,
                     "kqNameValueGet failed for %.*S in %hs. The existing value may not be a "
                     "KQChar string or QAXLONG.",
                     static_cast<int32_t>(length), name, "kqnrlimit");
      // The decrement below applies to this restart value too, so the call returns 99.
      count = 100;
    }
    --count;
    if (count == 0)
      rng_log_status(kSeverityNote, kMessageRngLimitReached, static_cast<int32_t>(length), name);
    // Holds a spent countdown at -1: a stored -1 becomes -2 and is raised again. It therefore does
    // not pass 0 a second time and the notice is not repeated.
    if (count < -1) count = -1;
  }
  store_count(name, length, count, debug);
  if (debug)
    rng_log_line(kSeverityInfo, "%hs(%.*S)=%lli", "kqnrlimit", static_cast<int32_t>(length), name,
                 static_cast<long long>(count));
  return count;
}

int32_t kqnrlook(const char16_t* name, int64_t length, int32_t default_value, const OptionKeyword* keywords) {
  const bool debug = debug_enabled();
  length = name_length(name, length);
  char16_t value[kOptionTextCapacity];
  int64_t n = kqnrtget(name, length, value, kOptionTextCapacity);
  while (n > 0 && value[n - 1] == u' ') --n;
  // An absent, unreadable, empty or all-blank option gives the default without the complaint about
  // an unknown value.
  if (n == 0) return default_value;
  // Only the value is folded; the keywords are compared as they stand, which is why the list must
  // hold them in upper case.
  fold_case_utf16(value, n);

  for (const OptionKeyword* k = keywords; k->keyword != nullptr; ++k) {
    const int64_t m = safe_wcslen(k->keyword);
    // The lengths must agree before the units are compared, so a value that is only the beginning
    // of a keyword does not match it.
    const bool equal = m == n && std::memcmp(value, k->keyword, n * sizeof(char16_t)) == 0;
    if (debug)
      rng_log_line(kSeverityInfo, equal ? "%hs(%.*S) '%.*S' == '%.*S' %i" : "%hs(%.*S) '%.*S' != '%.*S' %i",
                   "kqnrlook", static_cast<int32_t>(length), name, static_cast<int32_t>(n), value,
                   static_cast<int32_t>(m), k->keyword, k->value);
    if (!equal) continue;
    if (debug)
      rng_log_line(kSeverityInfo, "%hs(%.*S)=%i '%.*S'", "kqnrlook", static_cast<int32_t>(length), name,
                   k->value, static_cast<int32_t>(n), value);
    return k->value;
  }

  // No keyword matches: say so once, by erasing the value.
  rng_log_status(kSeverityError, kMessageRngOptionUnknown, static_cast<int32_t>(n), value,
                 static_cast<int32_t>(length), name);
  const char16_t empty[1] = {0};
  const HostStatus status = store_option(name, length, kNameValueText, empty, 0);
  // A failed erase is logged and does not change the result, which is the default either way.
  if (status != 0)
    rng_log_line(kSeverityError, kFailureText, kStoreService, static_cast<int32_t>(length), name, "kqnrtset");
  if (debug)
    rng_log_line(kSeverityInfo, "%hs(%.*S)=%i '%.*S'", "kqnrlook", static_cast<int32_t>(length), name,
                 default_value, static_cast<int32_t>(n), value);
  return default_value;
}
