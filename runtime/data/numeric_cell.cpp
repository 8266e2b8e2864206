#include "data/numeric_cell.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "data/decimal_words.h"
#include "missing_values.h"

namespace rt {
namespace {

bool missing_cell_kind(std::string_view cell, uint8_t* kind) {
  if (cell == ".") {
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

// The word of a cell after an optional sign, lower-cased, when it is a
// word of `size` letters; empty otherwise.
std::string signed_word(std::string_view cell, size_t size) {
  if (!cell.empty() && (cell.front() == '+' || cell.front() == '-')) cell.remove_prefix(1);
  if (cell.size() != size) return {};
  std::string word;
  for (char c : cell) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

bool names_nan(std::string_view cell) { return signed_word(cell, 3) == "nan"; }

constexpr auto kLargestExactPower = static_cast<int64_t>(std::size(kExactPowersOfTen)) - 1;
// Digits that always fit the 64-bit mantissa accumulator.
constexpr int64_t kAccumulatedDigits = 19;
constexpr uint64_t kLargestExactMantissa = uint64_t{1} << 53;
// Exponents beyond this are far outside a double's range either way.
constexpr int64_t kExponentClamp = 100000;

// Reads a run of digits into the mantissa (which may wrap when the run is
// long: such numbers are not converted here) and returns the digits read.
// Eight bytes are looked at a time while eight remain: a digit is a byte
// that becomes 0 to 9 when its '0' bits are flipped, and the run ends at
// the first other byte.
int64_t read_digits(const char*& p, const char* end, uint64_t& mantissa) {
  const char* first = p;
  while (end - p >= kWordBytes) {
    const uint64_t values = digit_values(p);
    const uint64_t others = non_digit_bytes(values);
    if (others == 0) {
      mantissa = mantissa * kIntegerPowersOfTen[kWordBytes] + eight_digit_value(values);
      p += kWordBytes;
      continue;
    }
    const int run = __builtin_ctzll(others) / 8;
    if (run > 0) {
      mantissa = mantissa * kIntegerPowersOfTen[run] + leading_digits_value(values, run);
      p += run;
    }
    return p - first;
  }
  for (; p < end; ++p) {
    const auto digit = static_cast<unsigned>(*p - '0');
    if (digit > 9) break;
    mantissa = mantissa * 10 + digit;
  }
  return p - first;
}

}  // namespace

// The common short forms are converted here: a mantissa of at most 2^53
// times an exact power of ten is rounded once, by the multiplication or
// division, which is the correctly rounded value. Every other number is
// left to from_chars.
DecimalForm scan_decimal(const char* p, const char* const end, const char** stop, double* value) {
  // The sign is taken without a branch: numbers of both signs alternate
  // at random in most data.
  const char sign = p < end ? *p : '0';
  const bool negative = sign == '-';
  p += static_cast<int>(negative | (sign == '+'));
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
  *stop = p;
  if (digits > kAccumulatedDigits || mantissa > kLargestExactMantissa || exponent < -kLargestExactPower ||
      exponent > kLargestExactPower)
    return DecimalForm::kOther;
  double v = static_cast<double>(mantissa);
  v = exponent < 0 ? v / kExactPowersOfTen[-exponent] : v * kExactPowersOfTen[exponent];
  *value = with_sign(v, negative);
  return DecimalForm::kExact;
}

bool names_infinity(std::string_view cell) { return signed_word(cell, 3) == "inf" || signed_word(cell, 8) == "infinity"; }

CellReading read_numeric_cell(std::string_view cell, double* value) {
  cell = trim_blanks(cell);
  if (cell.empty() || cell == kNotAvailableWord) {
    *value = make_missing_value(kMissingOrdinary);
    return CellReading::kNotAvailable;
  }
  uint8_t kind;
  if (missing_cell_kind(cell, &kind)) {
    *value = make_missing_value(kind);
    return CellReading::kNumber;
  }
  const char* const cell_end = cell.data() + cell.size();
  const char* stop = nullptr;
  double exact = 0;
  const DecimalForm form = scan_decimal(cell.data(), cell_end, &stop, &exact);
  if (form == DecimalForm::kNotANumber && names_nan(cell)) {
    *value = make_missing_value(kMissingOrdinary);
    return CellReading::kNotAvailable;
  }
  if (form == DecimalForm::kNotANumber && names_infinity(cell)) {
    *value = make_missing_value(kMissingOrdinary);
    return CellReading::kOutOfRange;
  }
  if (form == DecimalForm::kNotANumber || stop != cell_end) return CellReading::kText;
  if (form == DecimalForm::kExact) {
    *value = exact;
    return CellReading::kNumber;
  }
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
