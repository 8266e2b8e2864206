// Numbers in the host's sense (missing values and their order), exponent
// arithmetic, a checked power, and the host's clocks and system queries.
#pragma once

#include <bit>
#include <cstdint>

#include "kernel_services.h"
#include "missing_values.h"

// The missing values the module stores: kind 0xD1 wherever a result is
// missing, and the special kind 0xD2.
inline constexpr uint64_t kMissingD1Bits = missing_value_bits(kMissingOrdinary);
inline constexpr uint64_t kMissingD2Bits = missing_value_bits(kMissingUnderscore);

// 1 when one of the n values is missing, else 0. Inline: the passes call it
// for every observation on a handful of values. The values are scanned a
// block at a time without a branch per value, so that the compiler can take
// several at once; a block with a missing value ends the scan. For a value
// whose exponent bits are not all ones, (~bits & exponent) is nonzero and
// below 2^63, so subtracting 1 leaves the top bit clear; for a missing value
// it is 0 and the subtraction sets every bit.
inline int32_t any_missing(const double* values, int64_t n) {
  constexpr int64_t kBlock = 32;
  for (int64_t first = 0; first < n; first += kBlock) {
    const int64_t end = n - first < kBlock ? n : first + kBlock;
    uint64_t flags = 0;
    for (int64_t i = first; i < end; ++i) flags |= (~std::bit_cast<uint64_t>(values[i]) & kMissingExponent) - 1;
    if ((flags >> 63) != 0) return 1;
  }
  return 0;
}
bool any_missing_pattern(const uint64_t* items, int64_t n);
int32_t compare_key_field(const void* a, const void* b, int32_t kind, int32_t offset);
double scale_by_power_of_two(double x, int32_t e);
double split_binary_exponent(double x, int32_t* exponent);
// status: 0 done, 1 overflow, 2 negative base with a non-integer exponent,
// 3 zero to a power of 0 or less.
double power_checked(double x, double y, int32_t* status);
int32_t min_int(int32_t a, int32_t b);
int32_t max_int(int32_t a, int32_t b);
double clock_seconds();
void clock_reading(void* buffer16);
void system_info_block(void* buffer);
int32_t system_info_count();
HostStatus wait_for_events(KernelInstance* instance, int64_t count, HostEvent** events, int32_t* index,
                           int8_t flag, int32_t timeout);
