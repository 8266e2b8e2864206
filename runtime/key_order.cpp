/*
 * Compares sort keys, giving -1, 0 or 1. Doubles are placed by their bits first, and only two
 * numbers are compared by value, because a NaN compares false with everything and would break the
 * order.
 */
#include "key_order.h"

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
  // A smaller kind byte ranks later: 0xBE (190) gives 3, just after the 2 of 0xD1, and 0xBD gives
  // 4.
  return {kMissing, 193 - kind};
}

}  // namespace

int compare_double_keys(double a, double b) {
  const KeyPlace pa = place_of(a);
  const KeyPlace pb = place_of(b);
  if (pa.cls != pb.cls) return pa.cls < pb.cls ? -1 : 1;
  if (pa.cls == kMissing) return (pa.rank > pb.rank) - (pa.rank < pb.rank);
  if (pa.cls == kKindC1) return 0;
  return (a > b) - (a < b);
}

int compare_byte_keys(const void* a, const void* b, size_t length) {
  // memcmp compares bytes as unsigned and promises only the sign of its result, which the next
  // line reduces to one unit.
  const int c = std::memcmp(a, b, length);
  return (c > 0) - (c < 0);
}

}  // namespace rt
