/*
 * Formats fractions as percentile names and labels through one shared helper, so both show the
 * same digits, and adds a table column per fraction bound to the caller's array.
 */
#include "mcmc/percentile_names.h"

#include <algorithm>
#include <cstdio>

#include "host/data_objects.h"
#include "host/host_entries.h"
#include "host_object.h"

namespace {

// Ten significant digits show every percentage the statements accept
// (fractions of at most a few decimals) without the binary tail of 100 f.
int32_t format_percentage(double fraction, const char* pattern, char (&text)[kPercentileNameSize]) {
  const int n = std::snprintf(text, sizeof text, pattern, 100 * fraction);
  // snprintf returns the length the full text would have had, or a negative value on error; the
  // clamp keeps the result within the 31 characters stored.
  return std::clamp(n, 0, kPercentileNameSize - 1);
}

}  // namespace

int32_t format_percentile_name(double fraction, char (&name)[kPercentileNameSize]) {
  const int32_t length = format_percentage(fraction, "P%.10g", name);
  // 0.025 is written as "P2.5" and becomes "P2_5"; 0.5 gives "P50", with nothing to replace.
  std::replace(name, name + length, '.', '_');
  return length;
}

int32_t format_percentile_label(double fraction, char (&label)[kPercentileNameSize]) {
  return format_percentage(fraction, "%.10g%%", label);
}

void add_percentile_columns(HostObject* table, const double* fractions, int32_t count, double* fields) {
  for (int32_t i = 0; i < count; ++i) {
    char name[kPercentileNameSize], label[kPercentileNameSize];
    format_percentile_name(fractions[i], name);
    const int32_t length = format_percentile_label(fractions[i], label);
    ColumnSpec column{kColumnNumeric, name, &fields[i]};
    column.label = host_text_from_literal(label, length);
    column.column_template = "Quantile";
    add_table_column(table, column);
  }
}
