#include "programs/program_text_functions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "missing_values.h"

namespace rt {
namespace {

const double kMissing = make_missing_value(kMissingOrdinary);
// The delimiters of SCAN when the call names none.
constexpr std::string_view kScanDelimiters = " !$%&()*+,-./;<^|";
// The characters after which PROPCASE begins a word.
constexpr std::string_view kWordBreaks = " \t/-(.";
// The width in which CATS and CATX show a number before taking its blanks
// away.
constexpr int kCatNumberWidth = 12;

std::string_view view(const ProgramText& t) { return {t.text, static_cast<size_t>(std::max(t.length, 0))}; }

// The text without its leading and trailing blanks.
std::string_view stripped(std::string_view t) {
  size_t from = 0, to = t.size();
  while (from < to && t[from] == ' ') ++from;
  while (to > from && t[to - 1] == ' ') --to;
  return t.substr(from, to - from);
}

std::string_view without_trailing_blanks(std::string_view t) {
  size_t to = t.size();
  while (to > 0 && t[to - 1] == ' ') --to;
  return t.substr(0, to);
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A result being written: characters past the capacity are dropped.
class Result {
 public:
  Result(char* out, int32_t capacity) : out_(out), capacity_(capacity) {}
  void add(char c) {
    if (length_ < capacity_) out_[length_++] = c;
  }
  void add(std::string_view s) {
    for (char c : s) add(c);
  }
  int32_t length() const { return length_; }

 private:
  char* out_;
  int32_t capacity_;
  int32_t length_ = 0;
};

// Whether `part` (not empty) stands in `text` at `k`; the bytes compared
// are added to *compared.
bool stands_at(std::string_view text, std::string_view part, size_t k, bool ignore_case, int64_t* compared) {
  if (k + part.size() > text.size()) return false;
  size_t j = 0;
  while (j < part.size() && (ignore_case ? lower(text[k + j]) == lower(part[j]) : text[k + j] == part[j])) ++j;
  *compared += static_cast<int64_t>(std::min(j + 1, part.size()));
  return j == part.size();
}

// The position (1-based) of `part` in `text` from `start` on, 0 if none.
int64_t position_of(std::string_view text, std::string_view part, size_t start, bool ignore_case,
                    int64_t* compared) {
  if (part.empty() || part.size() > text.size()) return 0;
  for (size_t k = start; k + part.size() <= text.size(); ++k)
    if (stands_at(text, part, k, ignore_case, compared)) return static_cast<int64_t>(k) + 1;
  return 0;
}

// Which bytes a set of characters (the delimiters of SCAN, the characters
// COMPRESS removes) holds, looked up at once.
class CharacterSet {
 public:
  explicit CharacterSet(std::string_view characters) {
    for (const char c : characters) held_[static_cast<unsigned char>(c)] = true;
  }
  bool holds(char c) const { return held_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> held_{};
};

// FIND(text, part [, modifiers] [, start]): I ignores case, T drops the
// trailing blanks of both texts; a negative start searches leftwards from
// that position.
double find_position(const TextCallArguments& a, ProgramOutcome* outcome) {
  std::string_view text = view(a.texts[0]);
  std::string_view part = view(a.texts[1]);
  bool ignore_case = false;
  if (a.text_count > 2)
    for (char c : view(a.texts[2])) {
      if (c == 'i' || c == 'I') ignore_case = true;
      if (c == 't' || c == 'T') {
        text = without_trailing_blanks(text);
        part = without_trailing_blanks(part);
      }
    }
  double start = 1;
  if (a.number_count > 0) {
    start = std::trunc(a.numbers[0]);
    if (start == 0) {
      *outcome = ProgramOutcome::kInvalidOperation;
      return 0;
    }
  }
  if (start > 0) {
    if (start > static_cast<double>(text.size())) return 0;
    return static_cast<double>(position_of(text, part, static_cast<size_t>(start) - 1, ignore_case, a.work));
  }
  // Leftwards: the last match that begins at or before -start.
  if (part.empty()) return 0;
  const size_t last_begin = static_cast<size_t>(std::min(-start, static_cast<double>(text.size()))) - 1;
  for (size_t k = last_begin + 1; k-- > 0;)
    if (stands_at(text, part, k, ignore_case, a.work)) return static_cast<double>(k) + 1;
  return 0;
}

// INPUT(text, w.d or BESTw.): the number in the first w characters; a
// blank or a lone period is missing; without a decimal point in the text,
// w.d places d digits after it.
double read_number(const TextCallArguments& a, ProgramOutcome* outcome) {
  const ValueFormat& format = *a.format;
  std::string_view text = view(a.texts[0]);
  text = stripped(text.substr(0, std::min(text.size(), static_cast<size_t>(format.width))));
  if (text.empty() || text == ".") return kMissing;
  const std::string s(text);
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(value)) {
    *outcome = ProgramOutcome::kInvalidOperation;
    return kMissing;
  }
  if (format.kind == FormatKind::kFixed && format.decimals > 0 && s.find_first_of(".eE") == std::string::npos)
    value /= std::pow(10.0, format.decimals);
  return value;
}

// SUBSTR(text, position [, length]): a position outside the text gives a
// blank; a length past the end is cut back to it. Both are invalid
// arguments.
int32_t substring(const TextCallArguments& a, Result& out, ProgramOutcome* outcome) {
  const std::string_view text = view(a.texts[0]);
  const double position = std::trunc(a.numbers[0]);
  if (!(position >= 1 && position <= static_cast<double>(text.size()))) {
    *outcome = ProgramOutcome::kInvalidOperation;
    return 0;
  }
  const size_t from = static_cast<size_t>(position) - 1;
  size_t length = text.size() - from;
  if (a.number_count > 1) {
    const double wanted = std::trunc(a.numbers[1]);
    if (!(wanted >= 1 && wanted <= static_cast<double>(length))) *outcome = ProgramOutcome::kInvalidOperation;
    if (!(wanted >= 1)) return 0;
    if (wanted < static_cast<double>(length)) length = static_cast<size_t>(wanted);
  }
  out.add(text.substr(from, length));
  return out.length();
}

// SCAN(text, n [, delimiters]): the n-th word, counted from the right when
// n is negative; a blank when there are fewer words.
void scan_word(const TextCallArguments& a, Result& out) {
  const std::string_view text = view(a.texts[0]);
  const CharacterSet delimiters(a.text_count > 1 ? view(a.texts[1]) : kScanDelimiters);
  const double n = std::trunc(a.numbers[0]);
  if (n == 0 || std::fabs(n) > static_cast<double>(text.size())) return;
  auto is_delimiter = [&](char c) { return delimiters.holds(c); };
  int64_t wanted = static_cast<int64_t>(std::fabs(n));
  if (n > 0) {
    for (size_t k = 0; k < text.size();) {
      while (k < text.size() && is_delimiter(text[k])) ++k;
      const size_t begin = k;
      while (k < text.size() && !is_delimiter(text[k])) ++k;
      if (k > begin && --wanted == 0) return out.add(text.substr(begin, k - begin));
    }
    return;
  }
  for (size_t k = text.size(); k > 0;) {
    while (k > 0 && is_delimiter(text[k - 1])) --k;
    const size_t end = k;
    while (k > 0 && !is_delimiter(text[k - 1])) --k;
    if (end > k && --wanted == 0) return out.add(text.substr(k, end - k));
  }
}

void translate_words(const TextCallArguments& a, Result& out) {
  const std::string_view text = view(a.texts[0]);
  const std::string_view target = view(a.texts[1]);
  const std::string_view replacement = view(a.texts[2]);
  for (size_t k = 0; k < text.size();) {
    if (!target.empty() && stands_at(text, target, k, false, a.work)) {
      out.add(replacement);
      k += target.size();
    } else {
      out.add(text[k++]);
    }
  }
}

void proper_case(std::string_view text, Result& out) {
  bool word_start = true;
  for (char c : text) {
    out.add(word_start ? upper(c) : lower(c));
    word_start = kWordBreaks.find(c) != std::string_view::npos;
  }
}

void compress(const TextCallArguments& a, Result& out) {
  const CharacterSet removed(a.text_count > 1 ? view(a.texts[1]) : std::string_view(" "));
  for (char c : view(a.texts[0]))
    if (!removed.holds(c)) out.add(c);
}

// CATX(delimiter, ...): the non-blank texts without their blanks, the
// delimiter between each two.
void join_texts(const TextCallArguments& a, Result& out) {
  bool first = true;
  for (int k = 1; k < a.text_count; ++k) {
    const std::string_view t = stripped(view(a.texts[k]));
    if (t.empty()) continue;
    if (!first) out.add(view(a.texts[0]));
    out.add(t);
    first = false;
  }
}

bool any_missing_number(const TextCallArguments& a) {
  for (int k = 0; k < a.number_count; ++k)
    if (is_missing(a.numbers[k])) return true;
  return false;
}

// The bytes of its texts a call reads, but for those that INDEX, FIND and
// TRANWRD compare, which they count as they go: all of them, but for SUBSTR,
// IFC and PUT, which read what they give (counted with the result), and
// INPUT, which reads at most its format's width.
int64_t bytes_read(ProgramFunction function, const TextCallArguments& a) {
  using F = ProgramFunction;
  switch (function) {
    case F::kIndex:
    case F::kFind:
    case F::kSubstr:
    case F::kIfc:
    case F::kPutNumber:
    case F::kPutText:
    case F::kNumberText:
      return 0;
    case F::kInputNumber:
    case F::kInputText:
      return std::min<int64_t>(view(a.texts[0]).size(), a.format->width);
    default:
      break;
  }
  int64_t bytes = 0;
  for (int k = 0; k < a.text_count; ++k) bytes += static_cast<int64_t>(view(a.texts[k]).size());
  return bytes;
}

double text_number(ProgramFunction function, const TextCallArguments& a, ProgramOutcome* outcome) {
  if (any_missing_number(a)) {
    *outcome = ProgramOutcome::kMissingOperand;
    return kMissing;
  }
  switch (function) {
    case ProgramFunction::kLength:
      // A blank text is one long.
      return static_cast<double>(std::max<size_t>(without_trailing_blanks(view(a.texts[0])).size(), 1));
    case ProgramFunction::kIndex:
      return static_cast<double>(position_of(view(a.texts[0]), view(a.texts[1]), 0, false, a.work));
    case ProgramFunction::kFind:
      return find_position(a, outcome);
    case ProgramFunction::kInputNumber:
      return read_number(a, outcome);
    default:
      *outcome = ProgramOutcome::kInvalidOperation;
      return kMissing;
  }
}

int32_t write_text(ProgramFunction function, const TextCallArguments& a, char* buffer, int32_t capacity,
                   ProgramOutcome* outcome) {
  Result out(buffer, capacity);
  using F = ProgramFunction;
  // IFC chooses by a condition that may be missing; the others need every
  // number they are given.
  if (function != F::kIfc && function != F::kNumberText && function != F::kPutNumber && any_missing_number(a)) {
    *outcome = ProgramOutcome::kMissingOperand;
    return 0;
  }
  const std::string_view first = a.text_count > 0 ? view(a.texts[0]) : std::string_view();
  switch (function) {
    case F::kUpcase:
      for (char c : first) out.add(upper(c));
      break;
    case F::kLowcase:
      for (char c : first) out.add(lower(c));
      break;
    case F::kPropcase:
      proper_case(first, out);
      break;
    case F::kSubstr:
      return substring(a, out, outcome);
    case F::kTrim:
      // A blank text trims to one blank.
      out.add(first.empty() || without_trailing_blanks(first).empty() ? std::string_view(" ")
                                                                       : without_trailing_blanks(first));
      break;
    case F::kStrip:
      out.add(stripped(first));
      break;
    case F::kLeft: {
      const std::string_view rest = first.substr(std::min(first.find_first_not_of(' '), first.size()));
      out.add(rest);
      for (size_t k = rest.size(); k < first.size(); ++k) out.add(' ');
      break;
    }
    case F::kRight: {
      const std::string_view kept = without_trailing_blanks(first);
      for (size_t k = kept.size(); k < first.size(); ++k) out.add(' ');
      out.add(kept);
      break;
    }
    case F::kScan:
      scan_word(a, out);
      break;
    case F::kCats:
      for (int k = 0; k < a.text_count; ++k) out.add(stripped(view(a.texts[k])));
      break;
    case F::kCatx:
      join_texts(a, out);
      break;
    case F::kCompress:
      compress(a, out);
      break;
    case F::kTranwrd:
      translate_words(a, out);
      break;
    case F::kIfc:
      if (a.text_count > 2 && is_missing(a.numbers[0]))
        out.add(view(a.texts[2]));
      else
        out.add(program_truth(a.numbers[0]) ? first : view(a.texts[1]));
      break;
    case F::kPutNumber:
      out.add(format_number(a.numbers[0], *a.format));
      break;
    case F::kPutText:
      out.add(format_text(first, *a.format));
      break;
    case F::kInputText:
      out.add(stripped(first.substr(0, std::min(first.size(), static_cast<size_t>(a.format->width)))));
      break;
    case F::kConcatenate:
      out.add(first);
      out.add(view(a.texts[1]));
      break;
    case F::kNumberText:
      out.add(stripped(format_number(a.numbers[0], ValueFormat{FormatKind::kBest, kCatNumberWidth, 0})));
      break;
    default:
      *outcome = ProgramOutcome::kInvalidOperation;
      break;
  }
  return out.length();
}

}  // namespace

double program_text_number(ProgramFunction function, const TextCallArguments& a, ProgramOutcome* outcome) {
  *outcome = ProgramOutcome::kValue;
  const double value = text_number(function, a, outcome);
  if (*outcome != ProgramOutcome::kMissingOperand) *a.work += bytes_read(function, a);
  return value;
}

int32_t program_text_result(ProgramFunction function, const TextCallArguments& a, char* buffer, int32_t capacity,
                            ProgramOutcome* outcome) {
  *outcome = ProgramOutcome::kValue;
  const int32_t length = write_text(function, a, buffer, capacity, outcome);
  if (*outcome != ProgramOutcome::kMissingOperand) *a.work += length + bytes_read(function, a);
  return length;
}

}  // namespace rt
