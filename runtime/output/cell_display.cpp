#include "output/cell_display.h"

#include <algorithm>
#include <charconv>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host_object.h"
#include "missing_values.h"
#include "data/value_formats.h"

namespace rt {
namespace {

// The smallest p-value shown with its digits.
constexpr double kSmallestShownPValue = 0.0001;
// The significant digits that the value of least magnitude keeps, and those
// of an E mantissa.
constexpr int kLeastSignificantDigits = 4;
// The digits of a double that are worth showing: no more decimals are given
// than leave the largest value this many significant digits.
constexpr int kMostSignificantDigits = 15;
// A column keeps fixed decimals when they are at most this much wider than
// E notation (184215.234 beside 3.021 rather than 1.842E+05 and 3.021E+00).
constexpr size_t kFixedAllowance = 2;
// Whole numbers from this magnitude on are not exact in a double.
constexpr double kLargestWholeNumber = 1e15;

std::string printed(const char* format, int decimals, double value) {
  const int n = std::snprintf(nullptr, 0, format, decimals, value);
  assert(n > 0);
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(text.data(), text.size() + 1, format, decimals, value);
  return without_sign_of_zero(text);
}

std::string fixed(double value, int decimals) { return printed("%.*f", decimals, value); }
std::string exponent(double value, int decimals) { return value == 0 ? "0" : printed("%.*E", decimals, value); }

// The power of ten of a value as it is shown with its significant digits
// (0.099996 shows as 1.000E-01: -1).
int decimal_exponent(double value) {
  const std::string text = printed("%.*e", kLeastSignificantDigits - 1, value);
  return std::atoi(text.c_str() + text.find('e') + 1);
}

// The decimals of the shortest fixed text that reads back as the value.
int decimals_to_read_back(double value) {
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  assert(error == std::errc());
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

size_t fixed_width(const ColumnValues& v, int decimals) {
  return std::max(fixed(v.lowest, decimals).size(), fixed(v.highest, decimals).size());
}

size_t exponent_width(const ColumnValues& v) {
  const int d = kLeastSignificantDigits - 1;
  return std::max({exponent(v.lowest, d).size(), exponent(v.highest, d).size(), exponent(v.nearest_zero, d).size()});
}

// Dw.: the most decimals that keep the column within `width` characters
// (and show no digit beyond a double's, nor beyond the values' own: 0.05
// stays 0.05), unless its value nearest zero needs more for its significant
// digits: then those, or E notation when that is clearly narrower.
NumberLayout decimal_layout(int width, const ColumnValues& v) {
  using Kind = NumberLayout::Kind;
  if (!v.any || v.whole) return {Kind::kFixed, 0};
  const int needed =
      std::min(v.exact_decimals, std::max(0, kLeastSignificantDigits - 1 - decimal_exponent(v.nearest_zero)));
  const int most =
      std::min(v.exact_decimals, std::max(0, kMostSignificantDigits - 1 - decimal_exponent(v.farthest_from_zero)));
  int filling = most;
  while (filling >= 0 && fixed_width(v, filling) > static_cast<size_t>(width)) --filling;
  if (needed <= filling) return {Kind::kFixed, filling};
  if (fixed_width(v, needed) <= exponent_width(v) + kFixedAllowance) return {Kind::kFixed, needed};
  return {Kind::kExponent, kLeastSignificantDigits - 1};
}

std::string missing_text(double value, const OutputColumn& column) {
  for (const auto& [kind, text] : column.missing_texts)
    if (kind == missing_kind(value)) return text;
  const std::string text = format_number(value, {FormatKind::kBest, 1, 0});
  return text.substr(text.find_first_not_of(' '));
}

const std::string* value_text(double value, const OutputColumn& column) {
  for (const auto& [shown, text] : column.value_texts)
    if (value == shown) return &text;
  return nullptr;
}

}  // namespace

void ColumnValues::add(double value) {
  assert(std::isfinite(value));
  if (!any) {
    lowest = highest = value;
    any = true;
  }
  lowest = std::min(lowest, value);
  highest = std::max(highest, value);
  whole = whole && value == std::floor(value) && std::fabs(value) < kLargestWholeNumber;
  const double magnitude = std::fabs(value);
  if (magnitude > std::fabs(farthest_from_zero)) farthest_from_zero = value;
  if (value != 0 && (nearest_zero == 0 || magnitude < std::fabs(nearest_zero))) nearest_zero = value;
  exact_decimals = std::max(exact_decimals, decimals_to_read_back(value));
}

void ColumnValues::add(const ColumnValues& other) {
  if (!other.any) return;
  for (double value : {other.lowest, other.highest, other.nearest_zero, other.farthest_from_zero}) add(value);
  whole = whole && other.whole;
  exact_decimals = std::max(exact_decimals, other.exact_decimals);
}

NumberLayout choose_layout(const ColumnFormat& format, const ColumnValues& values) {
  switch (format.style) {
    case CellStyle::kPValue:
      return {NumberLayout::Kind::kPValue, format.decimals};
    case CellStyle::kFixed:
      if (!values.any || fixed_width(values, format.decimals) <= static_cast<size_t>(format.width))
        return {NumberLayout::Kind::kFixed, format.decimals};
      break;
    case CellStyle::kDecimal:
      break;
  }
  return decimal_layout(format.width, values);
}

std::string display_number(double value, const NumberLayout& layout) {
  switch (layout.kind) {
    case NumberLayout::Kind::kPValue:
      return value < kSmallestShownPValue ? "<.0001" : fixed(value, layout.decimals);
    case NumberLayout::Kind::kExponent:
      return exponent(value, layout.decimals);
    case NumberLayout::Kind::kFixed:
      break;
  }
  return fixed(value, layout.decimals);
}

bool is_numeric_column(const OutputColumn& column) { return column.kind != kColumnCharacter; }

std::vector<size_t> displayed_columns(const TableRecord& record) {
  std::vector<size_t> shown;
  for (size_t j = 0; j < record.columns.size(); ++j)
    if (record.columns[j].displayed) shown.push_back(j);
  return shown;
}

std::vector<std::vector<std::string>> display_cells(const TableRecord& record, const std::vector<size_t>& shown) {
  std::vector<ColumnValues> values(shown.size());
  for (size_t k = 0; k < shown.size(); ++k) {
    const OutputColumn& column = record.columns[shown[k]];
    for (const TableRows::Row row : record.rows) {
      if (shown[k] >= row.size()) continue;
      const OutputCell cell = row[shown[k]];
      if (!cell.is_text && !is_missing(cell.number) && std::isfinite(cell.number) &&
          value_text(cell.number, column) == nullptr)
        values[k].add(cell.number);
    }
  }
  std::vector<NumberLayout> layouts;
  for (size_t k = 0; k < shown.size(); ++k) {
    const ColumnFormat& format = record.columns[shown[k]].format;
    ColumnValues family = values[k];
    if (format.family != 0)
      for (size_t other = 0; other < shown.size(); ++other)
        if (other != k && record.columns[shown[other]].format.family == format.family) family.add(values[other]);
    layouts.push_back(choose_layout(format, family));
  }
  std::vector<std::vector<std::string>> cells;
  cells.reserve(record.rows.size());
  for (const TableRows::Row row : record.rows) {
    std::vector<std::string>& texts = cells.emplace_back();
    for (size_t k = 0; k < shown.size() && shown[k] < row.size(); ++k) {
      const OutputColumn& column = record.columns[shown[k]];
      const OutputCell cell = row[shown[k]];
      if (cell.is_text)
        texts.push_back(cell.text);
      else if (is_missing(cell.number))
        texts.push_back(missing_text(cell.number, column));
      else if (const std::string* text = value_text(cell.number, column))
        texts.push_back(*text);
      else
        texts.push_back(display_number(cell.number, layouts[k]));
    }
  }
  return cells;
}

}  // namespace rt
