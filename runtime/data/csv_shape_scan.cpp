#include "data/csv_shape_scan.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace rt {
namespace {

// The record parser's grammar taken a byte at a time: a field is quoted
// when it begins with a quote, in which a doubled quote stands for one and
// a line feed starts a line but not a record; a record ends at LF, CR or
// CRLF outside quotes, or at the end of the text.
class ShapeScan {
 public:
  // Takes the next bytes of the text; false once a problem is found. The
  // plain runs of a field are passed over at once.
  bool take(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
      if (in_record_ && (state_ == State::kUnquoted || state_ == State::kQuoted)) {
        const size_t end = state_ == State::kQuoted ? end_of_quoted_run(bytes, at) : end_of_unquoted_run(bytes, at);
        field_bytes_ += end - at;
        at = end;
        if (at == bytes.size()) break;
      }
      if (!take(bytes[at++])) return false;
    }
    return true;
  }
  // The text has ended.
  void finish() {
    if (!in_record_) return;
    if (state_ == State::kQuoted) {
      fail({quote_line_, ": a quoted field is not closed"});
      return;
    }
    end_record();
  }
  const CsvProblem& problem() const { return problem_; }

 private:
  enum class State {
    kFieldStart,
    kUnquoted,
    kQuoted,
    kQuoteInQuoted,  // a quote inside a quoted field: doubled, or the field's end
  };

  bool take(char c) {
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') return true;  // CRLF ends one line
    }
    if (!in_record_) {
      in_record_ = true;
      record_line_ = line_;
      fields_ = 0;
      field_bytes_ = 0;
      state_ = State::kFieldStart;
    }
    switch (state_) {
      case State::kQuoted:
        if (c == '"') {
          state_ = State::kQuoteInQuoted;
          return true;
        }
        if (c == '\0') return fail({line_, " holds a NUL byte"});
        if (c == '\n') ++line_;
        ++field_bytes_;
        return true;
      case State::kQuoteInQuoted:
        if (c == '"') {
          ++field_bytes_;
          state_ = State::kQuoted;
          return true;
        }
        if (!ends_field(c)) return fail({line_, " has text after a closing quote"});
        return separator(c);
      case State::kFieldStart:
        if (c == '"') {
          state_ = State::kQuoted;
          quote_line_ = line_;
          return true;
        }
        [[fallthrough]];
      case State::kUnquoted:
        if (ends_field(c)) return separator(c);
        if (c == '\0') return fail({line_, " holds a NUL byte"});
        if (c == '"') return fail({line_, " has a quote inside an unquoted field"});
        ++field_bytes_;
        state_ = State::kUnquoted;
        return true;
    }
    return true;
  }

  static bool ends_field(char c) { return c == ',' || c == '\n' || c == '\r'; }

  // A comma, or the line end that ends the record.
  bool separator(char c) {
    if (c == ',') {
      ++fields_;
      field_bytes_ = 0;
      state_ = State::kFieldStart;
      return true;
    }
    ++line_;
    after_cr_ = c == '\r';
    return end_record();
  }

  // The first record that is not a blank line is the header; a later one
  // must be as wide, unless it is a blank line where the header has more
  // than one field.
  bool end_record() {
    in_record_ = false;
    const size_t fields = fields_ + 1;
    const bool blank = fields == 1 && field_bytes_ == 0;
    if (width_ == 0) {
      if (!blank) width_ = fields;
      return true;
    }
    if (blank && width_ > 1) return true;
    if (fields != width_) return fail(width_problem(record_line_, fields, width_));
    return true;
  }

  bool fail(CsvProblem problem) {
    problem_ = std::move(problem);
    return false;
  }

  State state_ = State::kFieldStart;
  bool in_record_ = false;
  bool after_cr_ = false;
  int64_t line_ = 1;
  int64_t record_line_ = 1;
  int64_t quote_line_ = 1;
  size_t fields_ = 0;       // of the record, before the current field
  size_t field_bytes_ = 0;  // of the current field's value
  size_t width_ = 0;        // the header's fields; 0 before the header
  CsvProblem problem_;
};

}  // namespace

CsvProblem first_malformed_line(const CsvSource& source, size_t stretch_bytes) {
  ReusedBlocks<double> blocks;
  ReadBuffer buffer(blocks);
  std::string_view bytes;
  if (!source.read(0, static_cast<size_t>(std::min<int64_t>(3, source.size())), buffer, &bytes)) return {};
  ShapeScan scan;
  for (auto offset = static_cast<int64_t>(bytes.size() - without_byte_order_mark(bytes).size());
       offset < source.size();) {
    const auto count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(stretch_bytes), source.size() - offset));
    if (!source.read(offset, count, buffer, &bytes)) return {};
    if (!scan.take(bytes)) return scan.problem();
    offset += static_cast<int64_t>(count);
  }
  scan.finish();
  return scan.problem();
}

}  // namespace rt
