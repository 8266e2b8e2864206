#include "host/number_text.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "missing_values.h"

namespace {

// Exponents beyond this are far outside a double's range either way.
constexpr int64_t kExponentClamp = 100000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The missing value a text of at most two characters writes, if any.
bool read_missing(const char* p, const char* end, double* value) {
  if (p == end || (end - p == 1 && *p == '.')) {
    *value = make_missing_value(kMissingOrdinary);
    return true;
  }
  if (end - p != 2 || p[0] != '.') return false;
  const char c = p[1] >= 'a' && p[1] <= 'z' ? static_cast<char>(p[1] - 'a' + 'A') : p[1];
  if (c == '_') *value = make_missing_value(kMissingUnderscore);
  else if (c >= 'A' && c <= 'Z') *value = make_missing_value(missing_letter_kind(c));
  else return false;
  return true;
}

// The digits of a decimal number: how many, and the power of ten of the
// first one that is not 0 (with `nonzero` false when all are).
struct Mantissa {
  int64_t digits = 0;
  int64_t lead = 0;
  bool nonzero = false;
};

void read_digits(const char*& p, const char* end, Mantissa& m, int64_t& place, bool fraction) {
  for (; p < end && is_digit(*p); ++p) {
    if (fraction) --place;
    if (!m.nonzero && *p != '0') {
      m.nonzero = true;
      m.lead = place;
    }
    if (!fraction) ++place;
    ++m.digits;
  }
}

}  // namespace

NumberText read_number_text(const char* text, int64_t length, double* value) {
  const char* p = text;
  const char* end = text + std::max<int64_t>(length, 0);
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  if (read_missing(p, end, value)) return NumberText::kNumber;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  // from_chars takes no '+', and a '-' only right before the digits.
  const char* number = negative ? p - 1 : p;
  Mantissa m;
  // A nonzero integer digit found at index i of k stands at the power k - 1 - i.
  const char* q = p;
  int64_t place = 0;
  read_digits(q, end, m, place, false);
  const int64_t integer_digits = place;
  if (m.nonzero) m.lead = integer_digits - 1 - m.lead;
  place = 0;
  if (q < end && *q == '.') {
    ++q;
    read_digits(q, end, m, place, true);
  }
  if (m.digits == 0) return NumberText::kNotANumber;
  int64_t exponent = 0;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    const bool down = q < end && *q == '-';
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q == end || !is_digit(*q)) return NumberText::kNotANumber;
    for (; q < end && is_digit(*q); ++q) exponent = std::min(exponent * 10 + (*q - '0'), kExponentClamp);
    if (down) exponent = -exponent;
  }
  if (q != end) return NumberText::kNotANumber;
  if (std::from_chars(number, end, *value, std::chars_format::general).ec == std::errc()) return NumberText::kNumber;
  // Out of range: above the largest double, or below the smallest, which
  // reads as 0.
  if (m.lead + exponent > 0) return NumberText::kOutOfRange;
  *value = negative ? -0.0 : 0.0;
  return NumberText::kNumber;
}
