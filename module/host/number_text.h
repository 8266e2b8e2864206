// A number written as text, read as the data sets' numeric cells are: blanks
// around it do not count; an empty text or "." is the missing value, ".A"
// to ".Z" (in either case) and "._" the special missing values; otherwise
// a sign, digits with at most one point and an optional exponent, in
// decimal. A number too small for a double reads as 0 (with its sign).
#pragma once

#include <cstdint>

enum class NumberText {
  kNumber,      // a number or a missing value
  kOutOfRange,  // a number too large for a double
  kNotANumber,
};

NumberText read_number_text(const char* text, int64_t length, double* value);
