#include "sort/key_order.h"

#include <cstring>

namespace rt {
namespace {

// Classes of the order: missing values, then kind-0xC1 values, then numbers.
enum KeyClass { kMissing = 0, kKindC1 = 1, kNumber = 2 };

struct KeyPlace {
  KeyClass cls;
  int rank;  // among missing values
};

KeyPlace place_of(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (((bits >> 52) & 0x7ff) != 0x7ff) return {kNumber, 0};
  const int kind = static_cast<int>((bits >> 40) & 0xff);
  if (kind == 0xC1) return {kKindC1, 0};
  if (kind == 0xD2) return {kMissing, 1};
  if (kind == 0xD1) return {kMissing, 2};
  return {kMissing, 193 - kind};
}

}  // namespace

int compare_double_keys(double a, double b) {
  const uint64_t wa = double_key_word(a);
  const uint64_t wb = double_key_word(b);
  return (wa > wb) - (wa < wb);
}

// Finite numbers map to their bits with the order of an unsigned word
// (negative ones inverted, positive ones above them), which puts every
// number at or above 2^52; the ranks of missing values (at most 256 apart)
// and kind 0xC1 take small words below that.
uint64_t double_key_word(double value) {
  constexpr uint64_t kRankBase = 512;
  constexpr uint64_t kKindC1Word = 4096;
  const KeyPlace place = place_of(value);
  if (place.cls == kMissing) return kRankBase + static_cast<uint64_t>(static_cast<int64_t>(place.rank));
  if (place.cls == kKindC1) return kKindC1Word;
  if (value == 0.0) value = 0.0;  // -0 sorts with 0
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

int compare_byte_keys(const void* a, const void* b, size_t length) {
  const int c = std::memcmp(a, b, length);
  return (c > 0) - (c < 0);
}

}  // namespace rt
