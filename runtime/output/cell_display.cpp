#include "output/cell_display.h"

#include <cstdio>

#include "host_object.h"
#include "missing_values.h"
#include "data/value_formats.h"

namespace rt {
namespace {

// The smallest p-value shown with its digits.
constexpr double kSmallestShownPValue = 0.0001;

std::string printed(const char* format, int decimals, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, decimals, value);
  return without_sign_of_zero(buffer);
}

std::string best(double value, int width) {
  const std::string text = format_number(value, {FormatKind::kBest, width, 0});
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? text : text.substr(first);
}

}  // namespace

bool is_numeric_column(const OutputColumn& column) { return column.kind != kColumnCharacter; }

std::string display_cell(const OutputCell& cell, const OutputColumn& column) {
  if (cell.is_text) return cell.text;
  if (is_missing(cell.number)) {
    for (const auto& [kind, text] : column.missing_texts)
      if (kind == missing_kind(cell.number)) return text;
    return best(cell.number, 8);
  }
  for (const auto& [value, text] : column.value_texts)
    if (cell.number == value) return text;
  switch (column.style) {
    case CellStyle::kPValue:
      return cell.number < kSmallestShownPValue ? "<.0001" : printed("%.*f", 4, cell.number);
    case CellStyle::kFixed:
      return printed("%.*f", column.decimals, cell.number);
    case CellStyle::kSignificant:
      return printed("%.*g", column.decimals, cell.number);
    case CellStyle::kBest:
      break;
  }
  return best(cell.number, column.kind == kColumnInteger ? 12 : 8);
}

}  // namespace rt
