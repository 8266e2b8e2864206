#include "numeric_cell.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "missing_values.h"

namespace rt {
namespace {

bool missing_cell_kind(std::string_view cell, uint8_t* kind) {
  if (cell.empty() || cell == ".") {
    *kind = kMissingOrdinary;
    return true;
  }
  if (cell.size() != 2 || cell[0] != '.') return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cell[1])));
  if (c == '_') *kind = kMissingUnderscore;
  else if (c >= 'A' && c <= 'Z') *kind = missing_letter_kind(c);
  else return false;
  return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int64_t kLargestExactPower = 22;
// Digits that always fit the 64-bit mantissa accumulator.
constexpr int64_t kAccumulatedDigits = 19;
constexpr uint64_t kLargestExactMantissa = uint64_t{1} << 53;
// Exponents beyond this are far outside a double's range either way.
constexpr int64_t kExponentClamp = 100000;

// Reads a run of digits into the mantissa (which may wrap when the run is
// long: such numbers are not converted here) and returns the digits read.
int64_t read_digits(const char*& p, const char* end, uint64_t& mantissa) {
  const char* first = p;
  for (; p < end; ++p) {
    const auto digit = static_cast<unsigned>(*p - '0');
    if (digit > 9) break;
    mantissa = mantissa * 10 + digit;
  }
  return p - first;
}

// The decimal number of the whole text, when it is one. The common short
// forms are converted here: a mantissa of at most 2^53 times an exact power
// of ten is rounded once, by the multiplication or division, which is the
// correctly rounded value. Every other number goes to from_chars.
enum class DecimalForm { kNotANumber, kExact, kOther };

DecimalForm scan_decimal(std::string_view text, double* value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  uint64_t mantissa = 0;
  int64_t digits = read_digits(p, end, mantissa);
  int64_t exponent = 0;
  if (p < end && *p == '.') {
    ++p;
    exponent = -read_digits(p, end, mantissa);
    digits -= exponent;
  }
  if (digits == 0) return DecimalForm::kNotANumber;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative_exponent = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int64_t written = 0;
    const char* first = p;
    for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p)
      if (written < kExponentClamp) written = written * 10 + (*p - '0');
    if (p == first) return DecimalForm::kNotANumber;
    exponent += negative_exponent ? -written : written;
  }
  if (p != end) return DecimalForm::kNotANumber;
  if (digits > kAccumulatedDigits || mantissa > kLargestExactMantissa || exponent < -kLargestExactPower ||
      exponent > kLargestExactPower)
    return DecimalForm::kOther;
  double v = static_cast<double>(mantissa);
  v = exponent < 0 ? v / kExactPowersOfTen[-exponent] : v * kExactPowersOfTen[exponent];
  *value = negative ? -v : v;
  return DecimalForm::kExact;
}

}  // namespace

CellReading read_numeric_cell(std::string_view cell, double* value) {
  cell = trim_blanks(cell);
  uint8_t kind;
  if (missing_cell_kind(cell, &kind)) {
    *value = make_missing_value(kind);
    return CellReading::kNumber;
  }
  const DecimalForm form = scan_decimal(cell, value);
  if (form == DecimalForm::kExact) return CellReading::kNumber;
  if (form == DecimalForm::kNotANumber) return CellReading::kText;
  if (cell.front() == '+') cell.remove_prefix(1);
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), *value);
  if (ec == std::errc() && end == cell.data() + cell.size()) return CellReading::kNumber;
  if (ec != std::errc::result_out_of_range) return CellReading::kText;
  // Too large for a double is out of range; too small reads as the nearest
  // value a double holds (0 or a subnormal number), as strtod rounds it.
  const std::string text(cell);
  const double nearest = std::strtod(text.c_str(), nullptr);
  if (std::isinf(nearest)) {
    *value = make_missing_value(kMissingOrdinary);
    return CellReading::kOutOfRange;
  }
  *value = nearest;
  return CellReading::kNumber;
}

}  // namespace rt
