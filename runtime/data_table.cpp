/*
 * Turns CSV text into typed columns. load_data_table checks each header name, then fill_column
 * settles the column's type in one pass over its cells and stores the values in a second. Both
 * passes over a numeric column use read_numeric_cell, so type and stored numbers cannot disagree.
 * A bad name or an overlong text ends the load with an error, while numbers too large for a double
 * only leave warnings, gathered for the whole table in one OutOfRangeCells.
 */
#include "data_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "csv_reader.h"
#include "missing_values.h"

namespace rt {
namespace {

// Strips blanks only: a cell holding a tab keeps it and so reads as text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A decimal number: sign, digits with at most one point, an optional
// exponent. Infinities, NaNs and hexadecimal forms are not numbers here.
bool is_decimal_number(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  // Digits on either side of the point count together, so "5." and ".5" pass, but "." or "+" alone
  // does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

// Expects a trimmed cell. The letter's case is ignored, so ".b" is the same missing value as ".B";
// *kind is set only when the result is true.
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

// Out-of-range cells named one by one in the warnings; the others are
// counted in one more, so that a column of them cannot flood the log.
constexpr size_t kNamedOutOfRangeCells = 10;

// One instance serves all columns, so the limit on named cells holds for the table, not per
// column. With 13 such cells, ten are named and finish() reports "3 more".
struct OutOfRangeCells {
  std::vector<std::string>* warnings;
  size_t count = 0;

  void add(int line, const std::string& variable, std::string_view cell) {
    if (++count > kNamedOutOfRangeCells) return;
    warnings->push_back("line " + std::to_string(line) + ": the value " + std::string(cell.substr(0, 40)) +
                        " of " + variable + " is beyond the range of a number; it is read as a missing value");
  }
  void finish() const {
    if (count > kNamedOutOfRangeCells)
      warnings->push_back(std::to_string(count - kNamedOutOfRangeCells) +
                          " more values beyond the range of a number are read as missing values");
  }
};

// Expects each row to have a field at `column`; row 0 is the header and is skipped. A single text
// cell makes the whole column character: "1", ".B", "x" become three texts of length 2, the ".B"
// kept as written. A column with nothing but missing cells, or no rows at all, is numeric.
void fill_column(DataVariable& v, const std::vector<CsvRecord>& rows, size_t column, OutOfRangeCells& out_of_range) {
  bool numeric = true;
  for (size_t r = 1; r < rows.size() && numeric; ++r) {
    double value;
    numeric = read_numeric_cell(rows[r].fields[column], &value) != CellReading::kText;
  }
  v.type = numeric ? kVariableNumeric : kVariableCharacter;
  if (numeric) {
    v.length = 8;
    v.format = default_numeric_format();
    for (size_t r = 1; r < rows.size(); ++r) {
      double value = 0;
      // Warnings are added in this pass only, once the column is known to be numeric; the first
      // pass would also report cells of columns that end up as text.
      if (read_numeric_cell(rows[r].fields[column], &value) == CellReading::kOutOfRange)
        out_of_range.add(rows[r].line, v.name, trim(rows[r].fields[column]));
      v.numbers.push_back(value);
    }
    return;
  }
  size_t longest = 1;
  for (size_t r = 1; r < rows.size(); ++r) {
    std::string_view cell = rows[r].fields[column];
    // A lone "." is a missing text and is stored empty. Leading blanks of other cells are kept;
    // only trailing ones are dropped.
    if (trim(cell) == ".") cell = {};
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    longest = std::max(longest, cell.size());
    v.texts.emplace_back(cell);
  }
  v.length = static_cast<int>(std::min<size_t>(longest, kMaxCharacterLength));
  v.format = default_character_format(v.length);
}

}  // namespace

CellReading read_numeric_cell(std::string_view cell, double* value) {
  cell = trim(cell);
  uint8_t kind;
  if (missing_cell_kind(cell, &kind)) {
    *value = make_missing_value(kind);
    return CellReading::kNumber;
  }
  if (!is_decimal_number(cell)) return CellReading::kText;
  // std::from_chars accepts a minus sign but not a plus.
  if (cell.front() == '+') cell.remove_prefix(1);
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), *value);
  if (ec == std::errc() && end == cell.data() + cell.size()) return CellReading::kNumber;
  if (ec != std::errc::result_out_of_range) return CellReading::kText;
  // Too large for a double is out of range; too small reads as the nearest
  // value a double holds (0 or a subnormal number), as strtod rounds it.
  const std::string text(cell);
  // std::from_chars gives the same error for too large and too small, and strtod tells them apart:
  // "1e400" becomes infinite and is read as missing, "1e-400" becomes 0. The copy supplies the
  // terminating null that strtod needs.
  const double nearest = std::strtod(text.c_str(), nullptr);
  if (std::isinf(nearest)) {
    *value = make_missing_value(kMissingOrdinary);
    return CellReading::kOutOfRange;
  }
  *value = nearest;
  return CellReading::kNumber;
}

int DataTable::find(std::string_view name) const {
  for (size_t i = 0; i < variables.size(); ++i)
    if (names_equal(variables[i].name, name)) return static_cast<int>(i);
  return -1;
}

DataTableLoad load_data_table(std::string_view csv_text, NameRule rule) {
  DataTableLoad out;
  CsvText csv = read_csv(csv_text);
  if (!csv.error.empty()) {
    out.error = csv.error;
    return out;
  }
  if (csv.records.empty()) {
    out.error = "has no header row of variable names";
    return out;
  }
  const CsvRecord& header = csv.records.front();
  // Names already taken, upper-cased (names match ignoring case): a header
  // of many thousand columns is checked in time that grows with its width.
  std::unordered_set<std::string> taken;
  OutOfRangeCells out_of_range{&out.warnings};
  for (size_t c = 0; c < header.fields.size(); ++c) {
    const std::string name(trim(header.fields[c]));
    const std::string why = check_variable_name(name, rule);
    if (!why.empty()) {
      out.error = "column " + std::to_string(c + 1) + " name \"" + name.substr(0, 64) +
                  "\" is not a valid variable name: it " + why;
      return out;
    }
    // "Age" and "AGE" collide here under every rule, which leaves find() at most one match in a
    // loaded table.
    if (!taken.insert(upper_case(name)).second) {
      out.error = "column " + std::to_string(c + 1) + " repeats the variable name " + name;
      return out;
    }
    DataVariable v;
    v.name = rule == NameRule::kUpcase ? upper_case(name) : name;
    fill_column(v, csv.records, c, out_of_range);
    // fill_column caps the variable's length at the limit but stores texts whole, so without this
    // check a text could be longer than its variable.
    for (size_t r = 1; r < csv.records.size() && v.type == kVariableCharacter; ++r) {
      if (csv.records[r].fields[c].size() > static_cast<size_t>(kMaxCharacterLength)) {
        out.error = "line " + std::to_string(csv.records[r].line) + ": a value of " + name +
                    " is longer than " + std::to_string(kMaxCharacterLength) + " characters";
        return out;
      }
    }
    out.table.variables.push_back(std::move(v));
  }
  // Must follow the last column, since only then is the count of unnamed cells complete.
  out_of_range.finish();
  // The header record is not an observation; there is at least that one record here, so the count
  // is never negative.
  out.table.observation_count = static_cast<int64_t>(csv.records.size()) - 1;
  return out;
}

}  // namespace rt
