#include "dataprep/strata_keys.h"

#include <cstring>

#include "dataprep/risk_set_records.h"
#include "frontend/procedure_state.h"
#include "frontend/statement_requests.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/text_routines.h"

namespace {

constexpr int32_t kLabelWidth = 8;
// The host's number-to-text request: 8 characters, its best fit.
constexpr int32_t kNumberFieldWidth = -8;
constexpr int32_t kNumberFieldBest = 99;
constexpr int32_t kDoubleKey = -1;
constexpr double kBelowFirstCut = 0.9999999999999999;
constexpr double kAboveLastCut = 1.0000000000000002;

double read_double(const char* field) {
  double value;
  std::memcpy(&value, field, sizeof value);
  return value;
}

void write_double(char* field, double value) { std::memcpy(field, &value, sizeof value); }

int32_t interval_number(const StrataVariable& s, double value) {
  if (is_missing(value)) return 0;
  int32_t below = 0;
  while (below < s.cut_point_count && s.cut_points[below] <= value) ++below;
  return below + 1;
}

double interval_representative(const StrataVariable& s, int32_t interval) {
  if (interval == 1) return s.cut_points[0] * kBelowFirstCut;
  if (interval == s.cut_point_count + 1) return s.cut_points[s.cut_point_count - 1] * kAboveLastCut;
  return (s.cut_points[interval - 2] + s.cut_points[interval - 1]) / 2;
}

// The number formatted into 8 characters, without its blanks.
int32_t format_number(double value, char* text) {
  char field[kLabelWidth];
  std::memset(field, ' ', sizeof field);
  host_format_double_field(value, kNumberFieldWidth, kNumberFieldBest, field);
  int32_t length = kLabelWidth;
  int32_t start = 0;
  justify_field(field, kLabelWidth, 'l', &length, &start);
  std::memcpy(text, field, static_cast<size_t>(length));
  text[length] = '\0';
  return length;
}

// Writes `text` into the 8-byte key field, cut or blank-padded.
void store_label(char* key, const char* text, int32_t length) { copy_padded(text, length, key, kLabelWidth); }

}  // namespace

int32_t compare_stratum_keys(const void* a, const TreeNode* b, int32_t, int32_t offset) {
  const auto* left = static_cast<const char*>(a) + offset;
  const auto* right = reinterpret_cast<const char*>(b) + offset;
  // The tree routine hands over no context: the step's record is found
  // through the host's step context, as the parser callbacks find it.
  const auto* state = static_cast<const ProcedureState*>(current_step_context()->procedure_state);
  for (int32_t k = 0; k < state->strata_var_count; ++k) {
    const StrataVariable& s = state->strata_vars[k];
    const int32_t kind = s.key_kind == kStrataKeyFormatted ? s.key_width : kDoubleKey;
    const int32_t c = compare_key_field(left, right, kind, s.key_offset);
    if (c != 0) return c;
  }
  return 0;
}

bool strata_value_missing(const ProcedureState* state, const StratumNode* node) {
  const char* area = node->key_area();
  for (int32_t k = 0; k < state->strata_var_count; ++k) {
    const StrataVariable& s = state->strata_vars[k];
    const char* value = area + s.raw_offset;
    const bool missing = s.type == kStrataNumeric ? is_missing(read_double(value)) : is_all_byte(' ', value, s.raw_width);
    if (missing) return true;
  }
  return false;
}

void set_interval_keys(const ProcedureState* state, StratumNode* node) {
  char* area = node->key_area();
  for (int32_t i = 0; i < state->interval_var_count; ++i) {
    const StrataVariable& s = state->strata_vars[state->interval_vars[i]];
    write_double(area + s.key_offset, interval_number(s, read_double(area + s.key_offset)));
  }
}

void set_interval_values(const ProcedureState* state, StratumNode* node) {
  char* area = node->key_area();
  for (int32_t i = 0; i < state->interval_var_count; ++i) {
    const StrataVariable& s = state->strata_vars[state->interval_vars[i]];
    const auto interval = static_cast<int32_t>(read_double(area + s.key_offset));
    if (interval > 0) write_double(area + s.raw_offset, interval_representative(s, interval));
  }
}

void label_stratum_keys(const ProcedureState* state, StratumNode* node) {
  char* area = node->key_area();
  char number[kLabelWidth + 1];
  char label[2 * kLabelWidth];
  for (int32_t k = 0; k < state->strata_var_count; ++k) {
    const StrataVariable& s = state->strata_vars[k];
    char* key = area + s.key_offset;
    if (s.key_kind == kStrataKeyNumeric) {
      store_label(key, number, format_number(read_double(key), number));
    } else if (s.key_kind == kStrataKeyInterval) {
      const auto interval = static_cast<int32_t>(read_double(key));
      const int32_t length = format_number(read_double(area + s.raw_offset), number);
      if (interval == 0) {
        store_label(key, number, length);
        continue;
      }
      const char* form = interval == 1 ? " <%6s" : interval == s.cut_point_count + 1 ? ">=%6s" : "  %6s";
      const int32_t written = host_format_text(label, static_cast<int32_t>(sizeof label), form, number);
      store_label(key, label, written > 0 ? written : 0);
    }
  }
}
