#include "data/csv_reader.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rt {
namespace {

// Bytes that end the plain run of an unquoted field, and of a quoted one.
constexpr std::array<bool, 256> stop_table(std::string_view stops) {
  std::array<bool, 256> table{};
  for (char c : stops) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kUnquotedStops = stop_table(std::string_view(",\n\r\"\0", 5));
constexpr std::array<bool, 256> kQuotedStops = stop_table(std::string_view("\"\n\0", 3));

}  // namespace

// Sixteen bytes are tested at a time while sixteen remain.
size_t end_of_unquoted_run(std::string_view text, size_t pos) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i nul = _mm_setzero_si128();
  while (pos + 16 <= text.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, feed)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, ret), _mm_cmpeq_epi8(bytes, quote)), _mm_cmpeq_epi8(bytes, nul)));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    pos += 16;
  }
#endif
  while (pos < text.size() && !kUnquotedStops[static_cast<unsigned char>(text[pos])]) ++pos;
  return pos;
}

size_t end_of_quoted_run(std::string_view text, size_t pos) {
  while (pos < text.size() && !kQuotedStops[static_cast<unsigned char>(text[pos])]) ++pos;
  return pos;
}

std::string CsvProblem::message(int64_t first_line) const {
  return "line " + std::to_string(line + first_line - 1) + what;
}

CsvProblem width_problem(int64_t line, size_t fields, size_t header_fields) {
  return {line, " has " + std::to_string(fields) + " fields, the header has " + std::to_string(header_fields)};
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

bool CsvRecordParser::fail(int64_t line, std::string what) {
  problem_ = {line, std::move(what)};
  return false;
}

bool CsvRecordParser::next(std::vector<std::string_view>& fields, size_t most_kept) {
  fields.clear();
  most_kept_ = most_kept;
  field_count_ = 0;
  if (problem_ || pos_ >= text_.size()) return false;
  unescaped_.clear();
  scratch_.clear();
  record_line_ = line_;
  for (;;) {
    if (!scan_field(fields)) return false;
    if (pos_ >= text_.size()) break;
    const char c = text_[pos_++];
    if (c == ',') continue;
    if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    ++line_;
    break;
  }
  // Copied fields are placed once the record is whole: the copies may have
  // moved while it was read.
  for (const Unescaped& u : unescaped_) fields[u.field] = std::string_view(scratch_).substr(u.begin, u.length);
  return true;
}

// Reads one field and stops before the comma or line break that ends it.
bool CsvRecordParser::scan_field(std::vector<std::string_view>& fields) {
  if (pos_ < text_.size() && text_[pos_] == '"') return scan_quoted(fields);
  const size_t begin = pos_;
  pos_ = end_of_unquoted_run(text_, pos_);
  if (pos_ < text_.size()) {
    if (text_[pos_] == '\0') return fail(line_, " holds a NUL byte");
    if (text_[pos_] == '"') return fail(line_, " has a quote inside an unquoted field");
  }
  take_field(fields, text_.substr(begin, pos_ - begin));
  return true;
}

// A quoted field is a view of the text between its quotes unless it holds
// a doubled quote; then it is copied with each pair made one quote.
bool CsvRecordParser::scan_quoted(std::vector<std::string_view>& fields) {
  const int64_t opened_on = line_;
  ++pos_;
  const size_t begin = pos_;
  bool copied = false;
  size_t scratch_begin = 0;
  for (;;) {
    const size_t run = end_of_quoted_run(text_, pos_);
    if (copied) scratch_.append(text_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= text_.size()) return fail(opened_on, ": a quoted field is not closed");
    const char c = text_[pos_++];
    if (c == '\0') return fail(line_, " holds a NUL byte");
    if (c == '\n') {
      ++line_;
      if (copied) scratch_.push_back(c);
      continue;
    }
    // A quote: doubled, it stands for one quote; else it closes the field.
    if (pos_ < text_.size() && text_[pos_] == '"') {
      if (!copied) {
        copied = true;
        scratch_begin = scratch_.size();
        scratch_.append(text_.substr(begin, pos_ - begin));  // the text so far and one quote
      } else {
        scratch_.push_back('"');
      }
      ++pos_;
      continue;
    }
    if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r')
      return fail(line_, " has text after a closing quote");
    if (copied && fields.size() < most_kept_)
      unescaped_.push_back({fields.size(), scratch_begin, scratch_.size() - scratch_begin});
    take_field(fields, text_.substr(begin, pos_ - 1 - begin));
    return true;
  }
}

size_t last_record_boundary(std::string_view text) {
  const char* data = text.data();
  const size_t size = text.size();
  if (std::memchr(data, '"', size) == nullptr) {
    const void* last = memrchr(data, '\n', size);
    return last == nullptr ? 0 : static_cast<const char*>(last) - data + 1;
  }
  // Outside quoted fields the quotes pair up: the text runs outside a quoted
  // field between an even-numbered quote and the next one.
  size_t boundary = 0;
  size_t from = 0;
  for (;;) {
    const void* quote = std::memchr(data + from, '"', size - from);
    const size_t to = quote == nullptr ? size : static_cast<const char*>(quote) - data;
    if (const void* feed = memrchr(data + from, '\n', to - from))
      boundary = static_cast<const char*>(feed) - data + 1;
    if (quote == nullptr) return boundary;
    const void* closing = std::memchr(data + to + 1, '"', size - to - 1);
    if (closing == nullptr) return boundary;
    from = static_cast<const char*>(closing) - data + 1;
  }
}

CsvText read_csv(std::string_view text) {
  CsvText out;
  CsvRecordParser parser(without_byte_order_mark(text));
  std::vector<std::string_view> fields;
  while (parser.next(fields)) {
    const bool one_column = !out.records.empty() && out.records.front().fields.size() == 1;
    if (is_blank_record(fields) && !one_column) continue;
    if (!out.records.empty() && fields.size() != out.records.front().fields.size()) {
      out.error = width_problem(parser.record_line(), fields.size(), out.records.front().fields.size()).message();
      return out;
    }
    out.records.push_back({parser.record_line(), std::vector<std::string>(fields.begin(), fields.end())});
  }
  if (parser.problem()) out.error = parser.problem().message();
  return out;
}

}  // namespace rt
