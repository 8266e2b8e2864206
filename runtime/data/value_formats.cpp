/*
 * Turns format names into ValueFormat values and renders numbers and texts by them. Numbers pass
 * through format_number, which handles missing values first, tries fixed decimals when asked, and
 * otherwise lets best choose between fixed and E notation. formatted_field builds on format_number
 * and format_text to fill left-aligned fields, while write_number_exact goes its own way to the
 * shortest text that reads back. No state is kept between calls, so the result depends on the
 * arguments alone.
 */
#include "data/value_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "missing_values.h"
#include "data/shortest_number.h"
#include "data/variable_names.h"

namespace rt {
namespace {

// A text already at or over the width is returned whole, never cut.
std::string right_align(const std::string& text, int width) {
  if (static_cast<int>(text.size()) >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

std::string missing_text(double value) {
  const uint8_t kind = missing_kind(value);
  if (kind == kMissingUnderscore) return "_";
  // Letter kinds count downward from A, so the kind two below kMissingLetterA gives "C".
  if (kind <= kMissingLetterA && kind >= missing_letter_kind('Z'))
    return std::string(1, static_cast<char>('A' + (kMissingLetterA - kind)));
  return ".";
}

// Removes trailing zeros of a decimal fraction, and the point they leave.
std::string trim_fraction(std::string text) {
  // Without this check "100" would lose its zeros and become "1"; the point also guarantees that
  // the loop below stops. "2.500" becomes "2.5" and "3.000" becomes "3".
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Leading zeros do not count but later ones do: "0.00120" has 3. Stopping at the E keeps the
// exponent's digits out.
int significant_digits(const std::string& text) {
  int count = 0;
  bool started = false;
  for (char c : text) {
    if (c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (c != '0') started = true;
    if (started) ++count;
  }
  return count;
}

// Fixed notation with as many decimals as fit, at most 15 significant digits.
std::optional<std::string> best_fixed(double value, int width) {
  char buffer[400];
  // The length of the rounded whole number, sign included; if even that is too wide, no fixed form
  // fits.
  const int whole = std::snprintf(buffer, sizeof buffer, "%.0f", value);
  if (whole > width) return std::nullopt;
  // Zero is set apart because its logarithm is not finite.
  const int magnitude = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
  int decimals = std::max(0, width - whole - 1);
  // A value of magnitude 2, such as 123.4, has three digits before the point, so 12 decimals make
  // up the 15.
  decimals = std::min(decimals, std::max(0, 14 - magnitude));
  for (; decimals >= 0; --decimals) {
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (n <= width) break;
  }
  return without_sign_of_zero(trim_fraction(buffer));
}

// E notation ("1.2345E-10") with as many mantissa digits as fit.
std::optional<std::string> best_exponent(double value, int width) {
  // 14 digits after the point and one before it make 15. Each pass gives up one more:
  // 1.23456789E-10 in 10 characters ends as "1.2346E-10".
  for (int digits = std::min(14, width); digits >= 0; --digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*E", digits, value);
    std::string text = buffer;
    const size_t e = text.find('E');
    std::string mantissa = trim_fraction(text.substr(0, e));
    int exponent = std::atoi(text.c_str() + e + 1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = mantissa + exp_text;
    if (static_cast<int>(text.size()) <= width) return text;
  }
  return std::nullopt;
}

std::string best(double value, int width) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char buffer[32];
    // A negative zero equals zero too, and would print as "-0" if passed on unchanged.
    std::snprintf(buffer, sizeof buffer, "%.0f", value == 0 ? 0.0 : value);
    if (static_cast<int>(std::string(buffer).size()) <= width) return buffer;
  }
  const std::optional<std::string> fixed = best_fixed(value, width);
  const std::optional<std::string> exponent = best_exponent(value, width);
  // The form with more significant digits wins, and on a tie the fixed one unless it is longer. In
  // 8 characters 0.000012345678 is "0.000012" (2 digits) or "1.23E-05" (3 digits), so the E form
  // is taken.
  if (fixed && (!exponent || significant_digits(*fixed) > significant_digits(*exponent) ||
                (significant_digits(*fixed) == significant_digits(*exponent) &&
                 fixed->size() <= exponent->size())))
    return *fixed;
  if (exponent) return *exponent;
  // Reached when neither form fits: 12345 in 4 characters needs 5 either way, giving "****".
  return std::string(width, '*');
}

// Gives nothing for an empty text, for a character left unread after the number, or for a number
// too large for an int.
std::optional<int> parse_width(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ValueFormat> parse_format(std::string_view text, std::string* error) {
  const std::string upper = upper_case(std::string(text));
  auto fail = [&](const std::string& why) -> std::optional<ValueFormat> {
    if (error != nullptr) *error = "format " + std::string(text) + " " + why;
    return std::nullopt;
  };
  // BEST and $ formats must end with the period, whereas w.d only needs one somewhere, as in
  // "8.2".
  const bool named = upper.rfind("BEST", 0) == 0 || upper.rfind("$", 0) == 0;
  if (upper.find('.') == std::string::npos || (named && upper.back() != '.'))
    return fail("does not end with a period");
  ValueFormat format;
  std::string_view body(upper);
  if (body.substr(0, 4) == "BEST") {
    body.remove_prefix(4);
    body.remove_suffix(1);
    format.kind = FormatKind::kBest;
    // "BEST." keeps the default width of ValueFormat, 12.
    if (!body.empty()) {
      auto w = parse_width(body);
      if (!w || *w < 1 || *w > kMaxNumericFormatWidth) return fail("has a width outside 1 to 32");
      format.width = *w;
    }
    return format;
  }
  if (body.substr(0, 1) == "$") {
    body.remove_prefix(1);
    body.remove_suffix(1);
    format.kind = FormatKind::kCharacter;
    format.width = 0;  // the variable's length, filled in by the caller
    if (!body.empty()) {
      auto w = parse_width(body);
      if (!w || *w < 1 || *w > kMaxFormatWidth) return fail("has a width outside 1 to 32767");
      format.width = *w;
    }
    return format;
  }
  const size_t point = body.find('.');
  auto w = parse_width(body.substr(0, point));
  if (!w || *w < 1 || *w > kMaxNumericFormatWidth) return fail("is not BESTw., w.d or $w.");
  std::string_view decimals = body.substr(point + 1);
  int d = 0;
  if (!decimals.empty()) {
    auto parsed = parse_width(decimals);
    // The decimals must stay below the width: "8.7" is accepted and "8.8" refused.
    if (!parsed || *parsed >= *w) return fail("has more decimals than its width allows");
    d = *parsed;
  }
  format.kind = FormatKind::kFixed;
  format.width = *w;
  format.decimals = d;
  return format;
}

// A character format whose width is still 0 comes out as "$0.", which parse_format refuses, so the
// caller has to fill in the length first.
std::string format_name(const ValueFormat& format) {
  switch (format.kind) {
    case FormatKind::kBest: return std::string("BEST").append(std::to_string(format.width)).append(".");
    case FormatKind::kFixed:
      return std::to_string(format.width) + "." + (format.decimals > 0 ? std::to_string(format.decimals) : "");
    case FormatKind::kCharacter: return std::string("$").append(std::to_string(format.width)).append(".");
  }
  return "";
}

ValueFormat default_numeric_format() { return {FormatKind::kBest, 12, 0}; }
ValueFormat default_character_format(int length) { return {FormatKind::kCharacter, length, 0}; }

std::string format_number(double value, const ValueFormat& format) {
  const int width = std::clamp(format.width, 1, kMaxNumericFormatWidth);
  if (is_missing(value)) return right_align(missing_text(value), width);
  if (format.kind == FormatKind::kFixed) {
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", format.decimals, value);
    // A fixed text that is too wide falls through to best rather than being cut: 123456.789 as 8.2
    // needs 9 characters and is shown as "123456.8".
    if (n <= width) return right_align(without_sign_of_zero(buffer), width);
  }
  return right_align(best(value, width), width);
}

std::string without_sign_of_zero(std::string text) {
  // -0.004 with two decimals prints as "-0.00" and becomes "0.00"; "-0.01" keeps its sign because
  // a digit other than zero is found.
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

std::string format_number_exact(double value) {
  char text[kLongestShortestNumber];
  // The buffer has no terminating null, so the string is built from its start and the returned
  // end.
  return std::string(text, write_number_exact(text, value));
}

char* write_number_exact(char* out, double value) {
  // Missing values must leave here, since write_shortest_number accepts finite values only.
  if (is_missing(value)) {
    const std::string text = missing_text(value);
    if (text != ".") *out++ = '.';
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  // Zero is written directly so that a negative zero loses its sign.
  if (value == 0) {
    *out = '0';
    return out + 1;
  }
  return write_shortest_number(out, value);
}

std::string format_text(std::string_view text, const ValueFormat& format) {
  std::string out(text.substr(0, static_cast<size_t>(std::max(0, format.width))));
  out.resize(static_cast<size_t>(std::max(0, format.width)), ' ');
  return out;
}

namespace {
// Strips blanks at both ends, then pads or cuts to `width`, which must not be negative; both
// callers' fields are of positive width.
std::string left_field(const std::string& formatted, int width) {
  const size_t first = formatted.find_first_not_of(' ');
  std::string out = first == std::string::npos ? std::string() : formatted.substr(first);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}
}  // namespace

std::string formatted_field(double value, const ValueFormat& format, int width) {
  if (width <= 0) return {};
  std::string text = format_number(value, format);
  const size_t first = text.find_first_not_of(' ');
  // Cutting the text would show a different number, so the value is formatted anew: 1234567.89 as
  // 12.2 takes 10 characters, and in a field of 8 becomes "1234568" and a blank.
  if (first != std::string::npos && static_cast<int>(text.size() - first) > width) {
    ValueFormat narrower = format;
    narrower.width = std::min(width, kMaxNumericFormatWidth);
    if (narrower.kind == FormatKind::kFixed) narrower.kind = FormatKind::kBest;
    text = format_number(value, narrower);
  }
  return left_field(text, width);
}

std::string formatted_field(std::string_view text, const ValueFormat& format, int width) {
  if (width <= 0) return {};
  ValueFormat shown = format;
  // A format width of 0 stands for the whole text. The field's width still limits it: "placebo" as
  // $10. in a field of 4 gives "plac".
  shown.width = std::min(format.width > 0 ? format.width : static_cast<int>(text.size()), width);
  std::string out = format_text(text, shown);
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

}  // namespace rt
