// How a cell of a numeric column reads: a decimal number, a missing value
// ("." or an empty cell, ".A" to ".Z" and "._" the special kinds), or text
// that makes its column a character column. Blanks around the cell do not
// count.
#pragma once

#include <string_view>

namespace rt {

enum class CellReading {
  kNumber,      // a number or a missing value
  kOutOfRange,  // a number beyond the range of a double, or an infinity or NaN
  kText,        // not a number: the column is character
};

// A cell as a numeric column reads it: its value, with missing cells (and
// out-of-range numbers) as missing values. A decimal number is a sign,
// digits with at most one point and an optional exponent; hexadecimal forms
// are text. One too small to be held (1e-400) reads as 0 or the nearest
// subnormal number. An infinity or NaN written out (`inf`, `-Infinity`,
// `NaN`, as other programs write them) is a value no number here can hold:
// it reads as a missing value, out of range, and its column stays numeric.
CellReading read_numeric_cell(std::string_view cell, double* value);

// True for the words of an infinity or NaN, with an optional sign, in any
// case: "inf", "infinity", "nan".
bool names_non_finite(std::string_view cell);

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
