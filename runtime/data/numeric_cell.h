// How a cell of a numeric column reads: a decimal number, a missing value
// ("." and ".A" to ".Z" and "._" the special kinds; an empty cell, "NA" and
// "NaN" as R and pandas write one), or text that makes its column a
// character column. Blanks around the cell do not count.
#pragma once

#include <string_view>

namespace rt {

enum class CellReading {
  kNumber,        // a number, or a missing value written "." or ".A" to ".Z" or "._"
  kNotAvailable,  // a missing value as other programs write one: empty, "NA" or "NaN"
  kOutOfRange,    // a number beyond the range of a double, or an infinity
  kText,          // not a number: the column is character
};

// The word R writes for a missing value, in numeric and character columns
// alike (its readers take it as missing in both).
inline constexpr std::string_view kNotAvailableWord = "NA";

// A cell as a numeric column reads it: its value, with missing cells (and
// out-of-range numbers) as missing values. A decimal number is a sign,
// digits with at most one point and an optional exponent; hexadecimal forms
// are text. One too small to be held (1e-400) reads as 0 or the nearest
// subnormal number. An empty cell, "NA" (R's word, in that case only) and
// a NaN (`NaN`, `nan`, `-nan`, in any case, as programs print one) are
// missing values, and so is an infinity written out (`inf`, `-Infinity`):
// a value no number here can hold, it reads as out of range. Either way
// the column stays numeric.
CellReading read_numeric_cell(std::string_view cell, double* value);

// True for the words of an infinity, with an optional sign, in any case:
// "inf", "infinity".
bool names_infinity(std::string_view cell);

// The decimal number that starts at `p` (a sign, digits with at most one
// point, an optional exponent), read up to the first byte that cannot go on
// with it (`*stop`). kExact: a common short form, whose correctly rounded
// value is `*value`; kOther: a number of another form (long, or of a large
// exponent) that is left to the caller; kNotANumber: no number starts
// there (`*stop` is then not set).
enum class DecimalForm { kNotANumber, kExact, kOther };
DecimalForm scan_decimal(const char* p, const char* end, const char** stop, double* value);

// The cell without the blanks around it.
inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace rt
