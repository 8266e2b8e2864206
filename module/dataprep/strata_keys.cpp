/*
 * Carries a STRATA key through its stages, from an observation's fixed-width fields to a node's
 * packed area and at last to printable labels. An observation's interval variables are first
 * turned into interval numbers, then its text lengths are measured, so that the search can compare
 * it with nodes without packing it. A new stratum gets the packed form, whose fields have varying
 * lengths and are therefore reached by walking from the start. Representative values and labels
 * are written in place over 8-byte fields, so no later field moves. Labels must come last, because
 * they destroy the numbers that comparison and the interval step read.
 */
#include "dataprep/strata_keys.h"

#include <cassert>
#include <cstring>

#include "dataprep/risk_set_records.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/text_routines.h"

namespace {

// Equal to the 8 bytes of a packed number, which is what lets a label replace a numeric key
// without shifting the fields behind it.
constexpr int32_t kLabelWidth = 8;
// The host's number-to-text request: 8 characters, its best fit.
constexpr int32_t kNumberFieldWidth = -8;
constexpr int32_t kNumberFieldBest = 99;
constexpr int32_t kDoubleKey = -1;
constexpr double kBelowFirstCut = 0.9999999999999999;
constexpr double kAboveLastCut = 1.0000000000000002;

// Copied bytewise because a packed number may follow a text of any length and so need not be
// aligned for a double.
double read_double(const char* field) {
  double value;
  std::memcpy(&value, field, sizeof value);
  return value;
}

void write_double(char* field, double value) { std::memcpy(field, &value, sizeof value); }

// Needs the cut points in ascending order, as the count stops at the first one above the value.
// With cuts 10 and 20, 5 gives 1, 10 gives 2 (a value on a cut belongs to the interval above it)
// and 20 gives 3.
int32_t interval_number(const StrataVariable& s, double value) {
  if (is_missing(value)) return 0;
  int32_t below = 0;
  while (below < s.cut_point_count && s.cut_points[below] <= value) ++below;
  return below + 1;
}

// The interval must be at least 1; the caller filters out 0, which has no cuts to index. Interval
// i between two cuts is bounded by cut_points[i - 2] and cut_points[i - 1], so with cuts 10 and 20
// interval 2 gives 15.
double interval_representative(const StrataVariable& s, int32_t interval) {
  if (interval == 1) return s.cut_points[0] * kBelowFirstCut;
  if (interval == s.cut_point_count + 1) return s.cut_points[s.cut_point_count - 1] * kAboveLastCut;
  return (s.cut_points[interval - 2] + s.cut_points[interval - 1]) / 2;
}

// The number formatted into 8 characters, without its blanks.
int32_t format_number(double value, char* text) {
  // The field carries no terminator; one is added after the copy, so `text` needs kLabelWidth + 1
  // bytes.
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

// A packed number takes its 8 bytes; a packed text its length, then its
// characters.
constexpr int32_t kNumberBytes = 8;
constexpr int32_t kLengthBytes = static_cast<int32_t>(sizeof(int32_t));

bool text_key(const StrataVariable& s) { return s.key_kind == kStrataKeyFormatted; }
// Asked separately from text_key because the two can differ: a numeric variable with a format has
// a text key but a numeric value.
bool text_value(const StrataVariable& s) { return s.type != kStrataNumeric; }

// Packs one field of the fixed layout; the position after it.
char* pack_field(const char* field, int32_t width, bool text, char* out) {
  if (!text) {
    std::memcpy(out, field, kNumberBytes);
    return out + kNumberBytes;
  }
  // A field of blanks only is stored with length 0 and no characters, which strata_value_missing
  // later takes as missing.
  const auto length = static_cast<int32_t>(trimmed_length(field, width));
  std::memcpy(out, &length, kLengthBytes);
  std::memcpy(out + kLengthBytes, field, static_cast<size_t>(length));
  return out + kLengthBytes + length;
}

// Reads the packed field at `at`; moves `at` past it.
StratumField next_field(const char*& at, bool text) {
  // Constness is dropped so that set_interval_values and label_stratum_keys can write into the
  // node through the field returned.
  char* field_start = const_cast<char*>(at);
  if (!text) {
    at += kNumberBytes;
    return {field_start, kNumberBytes};
  }
  int32_t length;
  std::memcpy(&length, at, kLengthBytes);
  const StratumField field{field_start + kLengthBytes, length};
  at += kLengthBytes + length;
  return field;
}

// Where the values of a packed area start, after its key fields.
const char* packed_values(const StepSettings* settings, const char* area) {
  const char* at = area;
  for (int32_t k = 0; k < settings->strata_var_count; ++k) next_field(at, text_key(settings->strata_vars[k]));
  return at;
}

// Field k of the key fields (`values` false) or of the values of a packed
// area.
StratumField packed_field(const StepSettings* settings, const char* area, int32_t k, bool values) {
  const char* at = values ? packed_values(settings, area) : area;
  // The loop has no bound of its own and ends only on reaching k, so k must be a valid STRATA
  // index; the callers assert it.
  for (int32_t i = 0;; ++i) {
    const StrataVariable& s = settings->strata_vars[i];
    const StratumField field = next_field(at, values ? text_value(s) : text_key(s));
    if (i == k) return field;
  }
}

// One key field against another: texts as blank-padded fields, numbers as
// key fields (missing values first).
// Texts of one length, the usual case, compare bytewise at once.
int32_t compare_key(const StrataVariable& s, const StratumField& a, const StratumField& b) {
  int64_t c;
  if (!text_key(s))
    c = compare_key_field(a.text, b.text, kDoubleKey, 0);
  else if (a.length == b.length)
    c = std::memcmp(a.text, b.text, static_cast<size_t>(a.length));
  else
    c = compare_padded(a.text, a.length, b.text, b.length);
  // Reduced to a sign, since narrowing a 64-bit result to 32 bits could lose its sign or turn it
  // into 0.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The tree routines hand over no context: the step's record is found
// through the host's step context, as the parser callbacks find it.
const ProcedureState* step_state() {
  return static_cast<const ProcedureState*>(current_step_context()->procedure_state);
}

// The reverse of pack_field. `width` matters for texts only; a number takes 8 bytes whatever it
// says.
void unpack_field(const StratumField& field, bool text, char* out, int32_t width) {
  if (text)
    copy_padded(field.text, field.length, out, width);
  else
    std::memcpy(out, field.text, kNumberBytes);
}

}  // namespace

double largest_packed_stratum_key(const StepSettings* settings) {
  // An upper bound: it allows two lengths per variable, one for the key and one for the value,
  // though numbers store none. One variable with key width 8 and raw width 20 gives 8 + 20 + 8 =
  // 36. The sum is formed in doubles, so it cannot overflow an int32_t.
  return static_cast<double>(settings->strata_key_width) + settings->strata_raw_width +
         2.0 * kLengthBytes * settings->strata_var_count;
}

int32_t pack_stratum_key(const StepSettings* settings, const char* fixed, char* packed) {
  char* out = packed;
  // All keys go before the first value, the order packed_values relies on. A formatted key "A"
  // with a numeric value packs to 4 + 1 + 8 = 13 bytes.
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    out = pack_field(fixed + s.key_offset, s.key_width, text_key(s), out);
  }
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    out = pack_field(fixed + s.raw_offset, s.raw_width, text_value(s), out);
  }
  return static_cast<int32_t>(out - packed);
}

StratumField stratum_key_field(const StepSettings* settings, const StratumNode* node, int32_t k) {
  assert(k >= 0 && k < settings->strata_var_count);
  return packed_field(settings, node->key_area(), k, false);
}

StratumField stratum_value_field(const StepSettings* settings, const StratumNode* node, int32_t k) {
  assert(k >= 0 && k < settings->strata_var_count);
  return packed_field(settings, node->key_area(), k, true);
}

void unpack_stratum_key(const StepSettings* settings, const StratumNode* node, char* keys, char* values) {
  const char* at = node->key_area();
  // Runs even when `keys` is null, because walking over the keys is what brings `at` to the first
  // value.
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    const StratumField field = next_field(at, text_key(s));
    if (keys != nullptr) unpack_field(field, text_key(s), keys + s.key_offset, s.key_width);
  }
  if (values == nullptr) return;
  // raw_offset counts from the start of the fixed layout, keys included, while `values` starts at
  // the first value.
  const int32_t values_start = settings->strata_key_width;
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    unpack_field(next_field(at, text_value(s)), text_value(s), values + (s.raw_offset - values_start), s.raw_width);
  }
}

void unpack_stratum_value(const StepSettings* settings, const StratumNode* node, int32_t k, char* value) {
  const StrataVariable& s = settings->strata_vars[k];
  unpack_field(stratum_value_field(settings, node, k), text_value(s), value, s.raw_width);
}

int32_t compare_stratum_keys(const void* a, const TreeNode* b, int32_t, int32_t) {
  const char* left = static_cast<const StratumNode*>(a)->key_area();
  const char* right = reinterpret_cast<const StratumNode*>(b)->key_area();
  const ProcedureState* state = step_state();
  // Both cursors advance together and the first difference decides, so earlier STRATA variables
  // weigh more. Raw values play no part: equal keys mean one stratum.
  for (int32_t k = 0; k < state->settings.strata_var_count; ++k) {
    const StrataVariable& s = state->settings.strata_vars[k];
    const StratumField l = next_field(left, text_key(s));
    if (const int32_t c = compare_key(s, l, next_field(right, text_key(s))); c != 0) return c;
  }
  return 0;
}

// Must be run again whenever the probe's fixed fields change, or the comparisons use stale
// lengths.
void measure_observation_keys(StratumProbe* probe) {
  for (int32_t k = 0; k < probe->settings->strata_var_count; ++k) {
    const StrataVariable& s = probe->settings->strata_vars[k];
    probe->key_lengths[k] =
        text_key(s) ? static_cast<int32_t>(trimmed_length(probe->fixed + s.key_offset, s.key_width)) : kNumberBytes;
  }
}

// Has to order keys exactly as compare_stratum_keys does, or a search would miss strata that
// insertion placed. Interval variables must already hold interval numbers in `fixed`, as they do
// in the nodes.
int32_t compare_observation_with_stratum(const void* a, const TreeNode* b, int32_t, int32_t) {
  const auto* probe = static_cast<const StratumProbe*>(a);
  const char* right = reinterpret_cast<const StratumNode*>(b)->key_area();
  for (int32_t k = 0; k < probe->settings->strata_var_count; ++k) {
    const StrataVariable& s = probe->settings->strata_vars[k];
    const StratumField l{probe->fixed + s.key_offset, probe->key_lengths[k]};
    if (const int32_t c = compare_key(s, l, next_field(right, text_key(s))); c != 0) return c;
  }
  return 0;
}

bool observation_strata_value_missing(const StepSettings* settings, const char* fixed) {
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    const char* value = fixed + s.raw_offset;
    // Tests the raw value, not the key, so a missing value is found even when a format gives it a
    // visible text.
    if (text_value(s) ? is_all_byte(' ', value, s.raw_width) != 0 : is_missing(read_double(value))) return true;
  }
  return false;
}

bool strata_value_missing(const StepSettings* settings, const StratumNode* node) {
  const char* at = packed_values(settings, node->key_area());
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const bool text = text_value(settings->strata_vars[k]);
    const StratumField value = next_field(at, text);
    if (text ? value.length == 0 : is_missing(read_double(value.text))) return true;
  }
  return false;
}

void set_interval_keys(const StepSettings* settings, char* fixed) {
  for (int32_t i = 0; i < settings->interval_var_count; ++i) {
    const StrataVariable& s = settings->strata_vars[settings->interval_vars[i]];
    // Overwrites its own input, so it may run only once per observation: with cuts 10 and 20, 25
    // becomes 3, and a second run would turn that 3 into 1.
    write_double(fixed + s.key_offset, interval_number(s, read_double(fixed + s.key_offset)));
  }
}

void set_interval_values(const StepSettings* settings, StratumNode* node) {
  for (int32_t i = 0; i < settings->interval_var_count; ++i) {
    const int32_t k = settings->interval_vars[i];
    const auto interval = static_cast<int32_t>(read_double(stratum_key_field(settings, node, k).text));
    // Interval 0 keeps its missing raw value, so strata_value_missing still finds it and the label
    // can show it.
    if (interval > 0)
      write_double(stratum_value_field(settings, node, k).text, interval_representative(settings->strata_vars[k], interval));
  }
}

void label_stratum_keys(const StepSettings* settings, StratumNode* node) {
  char number[kLabelWidth + 1];
  char label[2 * kLabelWidth];
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    char* key = stratum_key_field(settings, node, k).text;
    // Formatted keys match neither branch and are left alone.
    if (s.key_kind == kStrataKeyNumeric) {
      store_label(key, number, format_number(read_double(key), number));
    } else if (s.key_kind == kStrataKeyInterval) {
      const auto interval = static_cast<int32_t>(read_double(key));
      const int32_t length = format_number(read_double(stratum_value_field(settings, node, k).text), number);
      if (interval == 0) {
        store_label(key, number, length);
        continue;
      }
      // Two leading characters and a value right-aligned in six fill the 8-byte label; a
      // representative of 15 gives four more blanks after the first two, then "15".
      const char* form = interval == 1 ? " <%6s" : interval == s.cut_point_count + 1 ? ">=%6s" : "  %6s";
      const int32_t written = host_format_text(label, static_cast<int32_t>(sizeof label), form, number);
      // A result of zero or less from the formatting leaves a blank label.
      store_label(key, label, written > 0 ? written : 0);
    }
  }
}
