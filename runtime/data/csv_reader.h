// Splits CSV text into records of fields: fields separated by commas,
// records by LF, CRLF or a lone CR; a field in double quotes may hold
// commas, line breaks and doubled quotes. The reader checks the shape only;
// what the fields mean is the data-set loader's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// What is wrong with malformed text: the line, and what follows the line
// number in the message ("line 7 holds a NUL byte").
struct CsvProblem {
  int64_t line = 0;  // 0: nothing is wrong
  std::string what;

  explicit operator bool() const { return line != 0; }
  // The message, with the line counted from `first_line` instead of 1.
  std::string message(int64_t first_line = 1) const;
};

// Reads the records of a stretch of CSV text one at a time, without copying
// a field unless it holds a doubled quote.
class CsvRecordParser {
 public:
  explicit CsvRecordParser(std::string_view text) : text_(text) {}

  // Reads the next record into `fields`; the views stay valid until the next
  // call. False at the end of the text, or on malformed text (problem()
  // says what and where, and every later call is false too). Fields past
  // the first `most_kept` are counted, not kept: a caller that knows the
  // width of a record keeps one too many to tell a longer one, and a line
  // of millions of commas then takes no memory beyond its bytes.
  bool next(std::vector<std::string_view>& fields, size_t most_kept = SIZE_MAX);
  // The fields of the record just read, kept or not.
  size_t field_count() const { return field_count_; }

  // Line (from 1) on which the record just read starts.
  int64_t record_line() const { return record_line_; }
  // Lines passed so far: after a whole record, the number of the next line less one.
  int64_t lines_passed() const { return line_ - 1; }
  size_t position() const { return pos_; }
  // Passes over a record the caller has read itself from position(): one
  // that ends just before `next`, after its line end or at the end of the
  // text.
  void pass_record(size_t next) {
    record_line_ = line_;
    if (text_[next - 1] == '\n' || text_[next - 1] == '\r') ++line_;
    pos_ = next;
  }
  const CsvProblem& problem() const { return problem_; }

 private:
  // A field copied into scratch_ with its doubled quotes made single.
  struct Unescaped {
    size_t field;
    size_t begin;
    size_t length;
  };
  bool scan_field(std::vector<std::string_view>& fields);
  bool scan_quoted(std::vector<std::string_view>& fields);
  // Counts a field, and keeps it while fewer than most_kept_ are kept.
  void take_field(std::vector<std::string_view>& fields, std::string_view field) {
    if (fields.size() < most_kept_) fields.push_back(field);
    ++field_count_;
  }
  bool fail(int64_t line, std::string what);

  std::string_view text_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  int64_t record_line_ = 0;
  size_t most_kept_ = SIZE_MAX;
  size_t field_count_ = 0;
  std::vector<Unescaped> unescaped_;
  std::string scratch_;
  CsvProblem problem_;
};

// The position of the first byte from `pos` that ends a plain run of an
// unquoted field (a comma, a line end, a quote or a NUL byte), or the size.
size_t end_of_unquoted_run(std::string_view text, size_t pos);
// The same in a quoted field: a quote, a line feed or a NUL byte.
size_t end_of_quoted_run(std::string_view text, size_t pos);

// The position just past the last record boundary of `text`, which starts
// at a boundary: past the last line feed outside a quoted field, or 0 when
// there is none. Only line feeds are taken, so that a CRLF pair is never cut.
size_t last_record_boundary(std::string_view text);

// A whole text read at once (small files: the test tools).
struct CsvRecord {
  int64_t line = 0;  // 1-based line on which the record starts
  std::vector<std::string> fields;
};

struct CsvText {
  std::vector<CsvRecord> records;
  std::string error;  // empty when the text was read whole
};

// Reads the whole text. A blank line is skipped, unless the text has one
// column, where it is a record of one empty field. On malformed text (a
// quote left open, text after a closing quote, a NUL byte, a record of
// another width than the first) the result holds the records read so far
// and an error naming the line.
CsvText read_csv(std::string_view text);

// Skips a leading UTF-8 byte-order mark: it is not data.
std::string_view without_byte_order_mark(std::string_view text);
// A record that stands for a blank line: one empty field.
inline bool is_blank_record(const std::vector<std::string_view>& fields) {
  return fields.size() == 1 && fields[0].empty();
}
// The message of a record whose width is not the header's.
CsvProblem width_problem(int64_t line, size_t fields, size_t header_fields);

}  // namespace rt
