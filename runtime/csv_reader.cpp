/*
 * Scans CSV text in one forward pass with nested readers for a record, a field and a quoted field,
 * which share the position and the line number. A field reader stops at the comma or line break
 * that ends the field, and the record reader consumes it. A failure sets the error text and
 * returns false up to scan(), which ends there.
 */
#include "csv_reader.h"

namespace rt {
namespace {

class CsvScanner {
 public:
  explicit CsvScanner(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte-order mark is not data
  }

  CsvText scan() {
    CsvText out;
    while (pos_ < text_.size()) {
      CsvRecord record;
      record.line = line_;
      // The record in progress has not been added yet, so a failure drops it and keeps those
      // before it.
      if (!scan_record(record.fields, out.error)) break;
      // A blank line is skipped, unless the data have one column, where it
      // is a missing value.
      const bool blank = record.fields.size() == 1 && record.fields[0].empty();
      // Before the first record the width is unknown, so leading blank lines are skipped too. A
      // line holding only an empty pair of quotes counts as blank as well.
      if (blank && (out.records.empty() || out.records.front().fields.size() > 1)) continue;
      if (!out.records.empty() && record.fields.size() != out.records.front().fields.size()) {
        out.error = "line " + std::to_string(record.line) + " has " +
                    std::to_string(record.fields.size()) + " fields, the header has " +
                    std::to_string(out.records.front().fields.size());
        break;
      }
      out.records.push_back(std::move(record));
    }
    return out;
  }

 private:
  // Reads one record up to and including its line break.
  bool scan_record(std::vector<std::string>& fields, std::string& error) {
    for (;;) {
      std::string field;
      if (!scan_field(field, error)) return false;
      fields.push_back(std::move(field));
      // The end of the text closes the last record without a line break. After a final comma an
      // empty field has already been added, so "a," gives two fields.
      if (pos_ >= text_.size()) return true;
      const char c = text_[pos_++];
      if (c == ',') continue;
      // CRLF is taken as one line break; a CR on its own also ends the record.
      if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      ++line_;
      return true;
    }
  }

  // Reads one field and stops before the comma or line break that ends it.
  bool scan_field(std::string& field, std::string& error) {
    if (pos_ < text_.size() && text_[pos_] == '"') return scan_quoted(field, error);
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ',' || c == '\n' || c == '\r') break;
      if (c == '\0') return fail(error, "holds a NUL byte");
      if (c == '"') return fail(error, "has a quote inside an unquoted field");
      field.push_back(c);
      ++pos_;
    }
    return true;
  }

  bool scan_quoted(std::string& field, std::string& error) {
    // Kept because an unclosed quote is noticed only at the end of the text, perhaps many lines
    // further on.
    const int opened_on = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        error = "line " + std::to_string(opened_on) + ": a quoted field is not closed";
        return false;
      }
      const char c = text_[pos_++];
      if (c == '\0') return fail(error, "holds a NUL byte");
      // A CRLF inside quotes counts once, through its LF, and both bytes stay in the field.
      if (c == '\n') ++line_;
      if (c != '"') {
        field.push_back(c);
        continue;
      }
      // Two quotes in a row stand for one and do not close the field: "a""b" reads as a"b.
      if (pos_ < text_.size() && text_[pos_] == '"') {
        field.push_back('"');
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r')
        return fail(error, "has text after a closing quote");
      return true;
    }
  }

  bool fail(std::string& error, const char* what) {
    error = "line " + std::to_string(line_) + " " + what;
    return false;
  }

  // A view, so the caller's text must outlive the scan; the fields are copies and do not depend on
  // it afterwards.
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

CsvText read_csv(std::string_view text) { return CsvScanner(text).scan(); }

}  // namespace rt
