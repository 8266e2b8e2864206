// The shortest text of a number is, character for character, what
// std::to_chars writes for it: on a table of values at the edges of the
// fast way (its exponents, 15 and 16 digits, powers of ten, ties of the
// fixed and the scientific form) and on decimals of every length and
// doubles of every exponent drawn at random.
#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "data/shortest_number.h"

namespace {

std::string shortest(double value) {
  char text[rt::kLongestShortestNumber];
  return std::string(text, rt::write_shortest_number(text, value));
}

std::string library_text(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(ShortestNumberTest, TableOfEdgesReadsAsTheLibraryWritesIt) {
  const double values[] = {1, -1, 7, 10, 100, 1e5, 123456, 1e14, 1e15, 1e16, 1e21, 1e22, 1e23, 99999999999999.9,
                           999999999999999, 9999999999999998, 123456789012345, 1234567890123456, 0.1, 0.5, 1.5,
                           -0.25, 0.001, 0.0001, 0.00012, 1.2e-5, 1e-7, 1.5e-8, 1e-8, 9.99999999999999e-9,
                           1e-9, 1.0 / 3, 2.0 / 3, 0.3, 0.1 + 0.2, 1.31885, -0.95846, 0.0954845, 128, 1e300,
                           -2.2250738585072014e-308, DBL_MIN, DBL_MAX, DBL_TRUE_MIN, 5e-324, 4.35, 2.675,
                           1234.5, 1e-5, 0.015444396567304813, 100000000000000.5, 9.5, 0.95, 8.589973e9};
  for (double v : values) {
    EXPECT_EQ(shortest(v), library_text(v)) << v;
    EXPECT_EQ(shortest(-v), library_text(-v)) << -v;
  }
}

TEST(ShortestNumberTest, RandomDecimalsAndDoublesReadAsTheLibraryWritesThem) {
  std::mt19937_64 random(20261220);
  std::uniform_int_distribution<int> digits(1, 17);
  std::uniform_int_distribution<int> exponent(-12, 22);
  char text[64];
  int mismatches = 0;
  for (int k = 0; k < 500000 && mismatches < 5; ++k) {
    // A decimal as data sets hold them, read as a double.
    std::snprintf(text, sizeof text, "%.*e", digits(random) - 1,
                  static_cast<double>(random() >> 11) / 9007199254740992.0 * 9 + 1);
    const double decimal = std::stod(std::string(text) + "e" + std::to_string(exponent(random)));
    // A double of any exponent and bits.
    double any;
    const uint64_t bits = random();
    std::memcpy(&any, &bits, sizeof any);
    for (double v : {decimal, any}) {
      if (!std::isfinite(v)) continue;
      if (shortest(v) != library_text(v)) {
        ++mismatches;
        ADD_FAILURE() << library_text(v) << " written as " << shortest(v);
      }
    }
  }
}

}  // namespace
