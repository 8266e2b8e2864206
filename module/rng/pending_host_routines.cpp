// Stand-ins for routines that the host-interface and numerical subsystems
// will provide: the host clock and system queries, UTF-16 case folding and
// the reporting exp and pow. They follow those subsystems' contracts.
#include "rng/pending_host_routines.h"

#include <cfloat>
#include <cmath>

#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/number_routines.h"
#include "host/text_routines.h"

namespace {

constexpr int64_t kQueryFlagsClock = 0x10800000;
constexpr int64_t kQueryFlagsProcessor = 0x10200000;
constexpr int64_t kQueryFlagsInformation = 0x10000000;

HostStatus system_query(int32_t code, void* buffer, int64_t flags) {
  KernelServices* ks = module_globals().kernel_services;
  if (ks == nullptr || ks->system_query == nullptr) return kStatusNoKernelInstance;
  return ks->system_query(code, buffer, flags, ks);
}

char16_t upper_case(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - 32);
  if (unit < 128) return unit;
  KernelServices* ks = module_globals().kernel_services;
  HostLocaleService* locale = ks != nullptr ? ks->locale_service : nullptr;
  if (locale == nullptr || locale->convert_case == nullptr) return unit;
  return locale->convert_case(locale, unit, 1);
}

}  // namespace

double clock_seconds() {
  double pair[2] = {0, 0};
  system_query(kQueryClockPair, pair, kQueryFlagsClock);
  return pair[0] - pair[1];
}

void clock_reading(void* buffer) { system_query(kQueryClockPair, buffer, kQueryFlagsProcessor); }

void system_info_block(void* buffer) { system_query(kQueryInformationBlock, buffer, kQueryFlagsInformation); }

void fold_case_utf16(char16_t* text, int64_t count) {
  for (int64_t i = 0; i < count; ++i) text[i] = upper_case(text[i]);
}

bool equal_ignore_case_utf16(const char16_t* a, int64_t count_a, const char16_t* b, int64_t count_b) {
  if (count_a != count_b) return false;
  for (int64_t i = 0; i < count_a; ++i)
    if (upper_case(a[i]) != upper_case(b[i])) return false;
  return true;
}

double trap_exp(double x) {
  const double r = std::exp(x);
  if (std::isinf(r) && !std::isinf(x)) {
    host_report_fp_exception(1);
    return DBL_MAX;
  }
  return r;
}

double trap_pow(double x, double y) {
  const double r = std::pow(x, y);
  if (std::isinf(r) && !std::isinf(x) && !std::isinf(y) && x != 0) {
    host_report_fp_exception(1);
    return DBL_MAX;
  }
  return r;
}
