// The STRATA statement: one record per STRATA variable with the layout of
// its raw value and of its part of the stratum key, and the cut points of
// the variables grouped into intervals.
#include "frontend/ground/messages.h"
#include "frontend/statements/number_lists.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "variable_entry.h"

namespace {

constexpr int kVariablesSlot = 1, kCutPointsSlot = 2, kIntervalPairsSlot = 3;
constexpr uint8_t kMissing = 0x40;  // flag byte 0
constexpr int32_t kDeclareVariables = 70;

// Gives the next multiple of 8 for a count that is not negative: 13 becomes 16, while 0 and 16
// stay as they are.
int64_t round_up_to_8(int64_t n) { return (n + 7) / 8 * 8; }

VariableEntry* input_variable(StepSettings* settings, int32_t number) {
  VariableEntry* entry = nullptr;
  const HostStatus status = host_get_variable(settings->input_data, number, &entry);
  if (status < 0) check_status(status);
  if (entry == nullptr) end_step_after_discard(settings, kCodeSetupFailure);
  return entry;
}

void describe_variable(StrataVariable* s, VariableEntry* entry) {
  s->variable = entry;
  s->name = entry->name;
  s->name_length = entry->name_length;
  s->has_format = entry->format_width != 0 || entry->format_marker != 0 ? 1 : 0;
  const bool numeric = entry->type == kVariableNumeric;
  s->type = numeric ? kStrataNumeric : kStrataCharacter;
  s->raw_width = numeric ? 8 : entry->length;
  // Only an unformatted numeric variable is keyed by its 8-byte value. A formatted numeric or a
  // character variable gets the formatted key, so a formatted_width of 13 takes 16 key bytes.
  if (numeric && !s->has_format) {
    s->key_kind = kStrataKeyNumeric;
    s->key_width = 8;
  } else {
    s->key_kind = kStrataKeyFormatted;
    s->key_width = static_cast<int32_t>(round_up_to_8(entry->formatted_width));
  }
}

// Slot 3 holds pairs (1-based STRATA variable, end of its cut points in the
// slot-2 list); a variable's cut points run from the previous pair's end.
void read_cut_points(StepLedger* ledger, StepSettings* settings, const StatementNode* node) {
  const int32_t pair_words = slot_integer_count(node, kIntervalPairsSlot);
  if (pair_words < 2) return;
  const int32_t* pairs = slot_integers(node, kIntervalPairsSlot);
  const int32_t value_count = slot_number_count(node, kCutPointsSlot);
  const double* values = slot_numbers(node, kCutPointsSlot);
  settings->interval_vars = make_step_array<int32_t>(ledger, settings->strata_var_count);
  int32_t previous_end = 0;
  // Pairs (1, 3) and (2, 5) give variable 1 values[0] to values[2] and variable 2 values[3] and
  // values[4]. A last word without a partner is not read.
  for (int32_t k = 0; k + 1 < pair_words; k += 2) {
    const int32_t index = pairs[k] - 1;
    const int32_t end = pairs[k + 1];
    const int32_t start = previous_end;
    // Moved on before the checks below, so that a pair skipped for its index or for a character
    // variable still uses up its cut points and the next pair starts in the right place.
    previous_end = end;
    if (index < 0 || index >= settings->strata_var_count) continue;
    StrataVariable& s = settings->strata_vars[index];
    if (s.type != kStrataNumeric) continue;
    if (end <= start || end > value_count) {
      host_write_message(kCatalogueProcedure, kMessageStrataNoCutPoints, start);
      end_step_after_discard(settings, kCodeSetupFailure);
    }
    // Replaces the key that describe_variable chose, even for a numeric variable with a format, so
    // this has to run before the key widths are added up.
    s.key_kind = kStrataKeyInterval;
    s.key_width = 8;
    s.cut_point_count = end - start;
    s.cut_points = make_step_array<double>(ledger, s.cut_point_count);
    for (int32_t i = 0; i < s.cut_point_count; ++i) s.cut_points[i] = values[start + i];
    // The values were copied into the step's own array first, so sorting leaves the parser's list
    // in source order for the pairs still to come.
    shell_sort_doubles(s.cut_points, s.cut_point_count);
    settings->interval_vars[settings->interval_var_count++] = index;
  }
}

// The stratum key and the raw values behind it make one block of every
// stratum: a layout larger than the largest block is refused before any
// offset is set.
void lay_out_key_and_raw_values(StepSettings* settings) {
  // 64-bit sums can hold totals that the int32_t offsets below could not, so the size check sees
  // the true total.
  int64_t key = 0;
  int64_t raw = 0;
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    key += settings->strata_vars[k].key_width;
    raw += settings->strata_vars[k].raw_width;
  }
  // Called for its size check alone; the result is dropped. Key widths 8 and 16 with raw widths 8
  // and 5 ask for 24 + 16 = 40 bytes.
  step_array_bytes(static_cast<double>(key + round_up_to_8(raw)), 1);
  int32_t offset = 0;
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    settings->strata_vars[k].key_offset = offset;
    offset += settings->strata_vars[k].key_width;
  }
  settings->strata_key_width = offset;
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    // Raw offsets count from the start of the block, so they go on from the key: in the same case
    // 24 and 32. Raw values are packed without padding, and only their total is rounded up.
    settings->strata_vars[k].raw_offset = offset;
    offset += settings->strata_vars[k].raw_width;
  }
  settings->strata_raw_width = static_cast<int32_t>(round_up_to_8(raw));
}

}  // namespace

void apply_strata_options(StepLedger* ledger, StepSettings* settings, StatementNode* node) {
  settings->strata_missing = flag_set(node, 0, kMissing) ? 1 : 0;
  settings->strata_var_count = slot_integer_count(node, kVariablesSlot);
  // Without STRATA variables only the missing flag and the count are set.
  if (settings->strata_var_count == 0) return;
  const int32_t* numbers = slot_integers(node, kVariablesSlot);
  settings->strata_var_numbers = make_step_array<int32_t>(ledger, settings->strata_var_count);
  for (int32_t k = 0; k < settings->strata_var_count; ++k) settings->strata_var_numbers[k] = numbers[k];
  check_host_call(host_select_variables(settings->input_data, kDeclareVariables, numbers, settings->strata_var_count));
  settings->strata_vars = make_step_array<StrataVariable>(ledger, settings->strata_var_count);
  for (int32_t k = 0; k < settings->strata_var_count; ++k)
    describe_variable(&settings->strata_vars[k], input_variable(settings, numbers[k]));
  read_cut_points(ledger, settings, node);
  lay_out_key_and_raw_values(settings);
}
