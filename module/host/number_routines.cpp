#include "host/number_routines.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "host/module_globals.h"

namespace {

constexpr int kKindAsNumber = 0xC1;

double missing_d1() { return make_missing_value(kMissingOrdinary); }

int kind_of(uint64_t b) { return static_cast<int>((b >> 40) & 0xFF); }

// A key-field double counts as missing when its exponent bits are all ones,
// unless its kind is the one that compares as a number.
bool key_missing(uint64_t b) { return is_missing_bits(b) && kind_of(b) != kKindAsNumber; }

// "._" first, then ".", then ".A" to ".Z".
int missing_rank(uint64_t b) {
  const int kind = kind_of(b);
  if (kind == kMissingUnderscore) return 1;
  if (kind == kMissingOrdinary) return 2;
  return 193 - kind;
}

int sign_of(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

constexpr double kIntegerLimit = 2147483647.0;
constexpr double kHugeExponent = 1.3407807929942597e154;  // 2^512
constexpr double kLogScale = 1.0000000000000007;
constexpr double kOverflowLog = 709.782712893384;
constexpr double kUnderflowLog = -708.3964185;
constexpr double kSquaringLimit = 72.0873067782343;

// System query flags of the host's clock pair and information block.
constexpr int64_t kClockPairFlags = 0x10800000;
constexpr int64_t kClockBlockFlags = 0x10200000;
constexpr int64_t kInformationFlags = 0x10000000;

HostStatus system_query(int32_t code, void* buffer, int64_t flags) {
  KernelServices* ks = module_globals().kernel_services;
  return ks->system_query(code, buffer, flags, ks);
}

}  // namespace

bool any_missing_pattern(const uint64_t* items, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if ((items[i] >> 48) == 0xFFFF) return true;
  return false;
}

int32_t compare_key_field(const void* a, const void* b, int32_t kind, int32_t offset) {
  const auto* pa = static_cast<const unsigned char*>(a) + offset;
  const auto* pb = static_cast<const unsigned char*>(b) + offset;
  if (kind > 0) {
    const int c = std::memcmp(pa, pb, static_cast<size_t>(kind));
    return sign_of(c);
  }
  if (kind == 0) {
    int32_t ia, ib;
    std::memcpy(&ia, pa, 4);
    std::memcpy(&ib, pb, 4);
    return ia > ib ? 1 : (ia < ib ? -1 : 0);
  }
  uint64_t ba, bb;
  std::memcpy(&ba, pa, 8);
  std::memcpy(&bb, pb, 8);
  const bool ma = key_missing(ba);
  const bool mb = key_missing(bb);
  if (ma && mb) {
    const int ra = missing_rank(ba);
    const int rb = missing_rank(bb);
    return ra > rb ? 1 : (ra < rb ? -1 : 0);
  }
  if (ma) return -1;
  if (mb) return 1;
  // Two numbers; a NaN that is not missing compares equal to anything.
  const double da = std::bit_cast<double>(ba);
  const double db = std::bit_cast<double>(bb);
  return da > db ? 1 : (da < db ? -1 : 0);
}

// Exact for zeros of either sign and for subnormal inputs and results; an
// overflow gives infinity.
double scale_by_power_of_two(double x, int32_t e) { return std::ldexp(x, e); }

// The mantissa in [0.5, 1) with its binary exponent; zeros of either sign
// give themselves and 0, subnormal inputs are normalised first.
double split_binary_exponent(double x, int32_t* exponent) {
  int e = 0;
  const double mantissa = std::frexp(x, &e);
  *exponent = e;
  return mantissa;
}

double power_checked(double x, double y, int32_t* status) {
  if (x == 0) {
    if (y > 0) {
      *status = 0;
      return 0;
    }
    *status = 3;
    return missing_d1();
  }
  *status = 0;
  if (y == 1) return x;
  if (y == 0) return 1;
  const bool negative = x < 0;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  bool integer = false;
  bool odd = false;
  double n = 0;
  if (ay < kIntegerLimit && y == std::trunc(y)) {
    integer = true;
    n = std::fabs(y);
    odd = std::fmod(n, 2.0) == 1.0;
  }
  if (negative && !integer) {
    *status = 2;
    return missing_d1();
  }
  if (ax == 1) return negative && odd ? -1.0 : 1.0;
  if (ay >= kHugeExponent) {
    if ((ax > 1) == (y > 0)) {
      *status = 1;
      return missing_d1();
    }
    return 0;
  }
  const double f = kLogScale * y * std::log(ax);
  if (f >= kOverflowLog) {
    *status = 1;
    return missing_d1();
  }
  if (f <= kUnderflowLog) return 0;
  double r;
  if (integer && std::fabs(f) < kSquaringLimit) {
    r = 1;
    double square = ax;
    for (auto k = static_cast<uint64_t>(n); k != 0; k >>= 1) {
      if ((k & 1) != 0) r *= square;
      square *= square;
    }
    if (y < 0) r = 1 / r;
  } else {
    // The checks above rule out overflow and a negative base, so the
    // library power cannot trap here.
    r = std::pow(ax, y);
  }
  return negative && odd ? -r : r;
}

int32_t min_int(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max_int(int32_t a, int32_t b) { return a > b ? a : b; }

double clock_seconds() {
  double pair[2] = {0, 0};
  system_query(kQueryClockPair, pair, kClockPairFlags);
  return pair[0] - pair[1];
}

void clock_reading(void* buffer) { system_query(kQueryClockPair, buffer, kClockBlockFlags); }

void system_info_block(void* buffer) { system_query(kQueryInformationBlock, buffer, kInformationFlags); }

int32_t system_info_count() {
  int32_t count = 0;
  system_query(kQueryCount, &count, kInformationFlags);
  return count;
}

HostStatus wait_for_events(KernelInstance* instance, int64_t count, HostEvent** events, int32_t* index,
                           int8_t flag, int32_t timeout) {
  KernelServices* ks = module_globals().kernel_services;
  if (instance == nullptr || reinterpret_cast<void*>(instance) == reinterpret_cast<void*>(ks)) {
    instance = ks->current_instance != nullptr ? ks->current_instance(ks) : nullptr;
    if (instance == nullptr) instance = ks->default_instance;
  }
  if (instance == nullptr || instance->wait == nullptr) return kStatusNoKernelInstance;
  return instance->wait(instance, count, events, index, flag, timeout);
}
