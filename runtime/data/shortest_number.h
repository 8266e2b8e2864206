// The shortest text that reads back as the same double, exactly as
// std::to_chars(first, last, value) writes it (the fewer characters of the
// fixed and the scientific form, the fixed one on a tie), made faster for
// the values data sets mostly hold. A value whose leading digit stands
// between 1e-8 and 1e14 and that 15 significant digits hold is rounded to
// 15 digits once: its shortest digits are those without their trailing
// zeros, since no two decimals of 15 digits or fewer read back as the same
// double. Any other value is left to std::to_chars.
#pragma once

#include <cstddef>

namespace rt {

// The characters the text takes at most ("-2.2250738585072014e-308").
inline constexpr size_t kLongestShortestNumber = 24;

// Writes the text of a finite `value` from `out` on, which has room for
// kLongestShortestNumber characters; returns the end of the text.
char* write_shortest_number(char* out, double value);

}  // namespace rt
