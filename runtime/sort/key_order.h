// The host's order of key fields. A double whose exponent bits are all ones
// is a missing value of the kind in its bits 40-47 (infinities are kind 0);
// missing values come before numbers, ranked kind 0xD2 first, then 0xD1,
// then any other kind k by 193 - k. A value of kind 0xC1 is not missing: it
// sorts after every missing value and, since it has no numeric value, before
// every number, so that the order stays a total one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

// -1, 0 or 1.
int compare_double_keys(double a, double b);
// A word whose unsigned order is the order of the values: equal words for
// values that compare equal (a missing value's rank, every kind-0xC1 value,
// 0 and -0), then missing values below kind 0xC1 below numbers.
uint64_t double_key_word(double value);
// Unsigned byte order: -1, 0 or 1.
int compare_byte_keys(const void* a, const void* b, size_t length);

}  // namespace rt
