/*
 * Measures a class variable's level list and writes it as blank-padded rows of fixed width. Both
 * passes share one filter and one text-length function, so they agree on which levels appear and
 * how long each text is.
 */
#include "frontend/statements/level_list_rows.h"

#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "missing_values.h"
#include "variable_entry.h"

namespace {

bool listed(const ListedLevels& levels, int32_t level) {
  return levels.frailty_index == nullptr || levels.frailty_index[level] >= 0;
}

int32_t level_text_length(const ClassVariable& c, int32_t level) {
  return static_cast<int32_t>(trimmed_length(c.level_texts[level], std::max(c.level_lengths[level], 0)));
}

}  // namespace

int32_t level_list_width(const ListedLevels& levels) {
  const ClassVariable& c = *levels.variable;
  int64_t width = 0;
  for (int32_t level = 0; level < c.level_count; ++level)
    if (listed(levels, level)) width += level_text_length(c, level) + 1;
  // Each text counts one following blank, so "A" and "BC" give 2 + 3 = 5. The 64-bit sum cannot
  // wrap before the cap is applied.
  return static_cast<int32_t>(std::min<int64_t>(width, kMaxCharacterLength));
}

void emit_level_list_rows(HostObject* table, const ListedLevels& levels, const LevelListFields& fields) {
  const ClassVariable& c = *levels.variable;
  const int32_t width = fields.values_width;
  std::memset(fields.values, ' ', static_cast<size_t>(width));
  int32_t used = 0;
  for (int32_t level = 0; level < c.level_count; ++level) {
    if (!listed(levels, level)) continue;
    const int32_t n = std::min(level_text_length(c, level), width);
    // The blank after a row's last text need not fit. With width 9 and texts of 4, the second ends
    // exactly at 9 and the third opens a new row.
    if (used > 0 && used + n > width) {
      emit_table_row(table);
      std::memset(fields.name, ' ', static_cast<size_t>(fields.name_width));
      *fields.level_count = make_missing_value(kMissingOrdinary);
      std::memset(fields.values, ' ', static_cast<size_t>(width));
      used = 0;
    }
    std::memcpy(fields.values + used, c.level_texts[level], static_cast<size_t>(n));
    used += n + 1;
  }
  emit_table_row(table);
}
