// Formats: how a value is shown. BESTw. picks the representation of a number
// that shows the most of it in w characters, w.d shows d decimals, $w. the
// first w characters of a text. Formatted values decide CLASS levels, so the
// same value always formats to the same text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

enum class FormatKind { kBest, kFixed, kCharacter };

struct ValueFormat {
  FormatKind kind = FormatKind::kBest;
  int width = 12;
  int decimals = 0;
};

inline constexpr int kMaxFormatWidth = 32767;
inline constexpr int kMaxNumericFormatWidth = 32;

// Parses "BEST12.", "BEST.", "8.2", "8.", "$10.", "$." (names ignore case).
// Returns nothing and a reason for any other text, or a width out of range.
std::optional<ValueFormat> parse_format(std::string_view text, std::string* error);
std::string format_name(const ValueFormat& format);

ValueFormat default_numeric_format();
ValueFormat default_character_format(int length);

// The number in exactly `format.width` characters, right-aligned: missing
// values as "." (special kinds as their letter or "_"), "*" when even the
// shortest form does not fit.
std::string format_number(double value, const ValueFormat& format);
// The digits printed for a value without the minus sign when they are all
// zeros: a negative zero, or a tiny negative value rounded away, reads "0".
std::string without_sign_of_zero(std::string text);
// The number in the shortest form that reads back as the same double
// (missing values as ".", ".A" ... ".Z", "._"): for files that scripts read.
std::string format_number_exact(double value);
// The same form written from `out` on, which has room for
// kLongestShortestNumber characters (data/shortest_number.h); returns the
// end of the text.
char* write_number_exact(char* out, double value);
// The text's first `format.width` characters, blank-padded to that width.
std::string format_text(std::string_view text, const ValueFormat& format);

// A formatted value as data sets deliver it: the formatted text without its
// leading blanks, left-aligned and blank-padded to exactly `width`
// characters; a text longer than `width` is formatted again at that width.
std::string formatted_field(double value, const ValueFormat& format, int width);
std::string formatted_field(std::string_view text, const ValueFormat& format, int width);

}  // namespace rt
