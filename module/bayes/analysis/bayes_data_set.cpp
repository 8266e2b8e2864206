/*
 * Ties the variables of a data set to fixed places in one contiguous row of doubles, then reads
 * observations into that row one at a time. bind_bayes_data_set comes first, since it builds the
 * record the reading functions share. For each BY group, start_group_rows positions the data set
 * and read_next_row is called until it returns false, each successful call overwriting the row
 * before. The other functions supply parameter names and match a group's names to the bound ones.
 */
#include "bayes/analysis/bayes_data_set.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "bayes/analysis/bayes_messages.h"
#include "design/description/design_model.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/data_set_numbers.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/observation_reading.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "host/variable_lookup.h"
#include "missing_values.h"
#include "variable_entry.h"

namespace {

constexpr char kTypeName[] = "_TYPE_";
constexpr char kNameName[] = "_NAME_";
constexpr char kSeedName[] = "_SEED_";
// The generated names are at most "Lambda" and ten digits.
constexpr int32_t kIntervalNameSize = 17;

// A failed lookup and a non-positive number both give 0, so callers test for 0 alone.
int32_t find_variable(DataSetHandle* data, const char* name, int32_t length) {
  int32_t number = 0;
  return find_data_set_variable(data, name, length, &number) && number > 0 ? number : 0;
}

void check_by_variables(StepSettings* settings, DataSetHandle* data, const ByCheckMessages& messages) {
  if (settings->by_var_count == 0) return;
  const int32_t answer = host_data_set_request_47(settings->input_data, data);
  if (answer != kByVariablesMismatch && answer != kByVariablesAbsent) return;
  host_write_message(kCatalogueProcedure, answer == kByVariablesMismatch ? messages.mismatch : messages.absent);
  end_step_after_discard(settings, kCodeStatementError);
}

// The attributes answer through a 64-bit slot: the library's name as a
// pointer, the member's name as a DataSetNameAttribute.
void read_data_set_name(BayesDataSet* set) {
  check_host_call(
      host_get_data_set_attribute(set->data, kAttributeLibraryName, reinterpret_cast<int64_t*>(&set->library)));
  check_host_call(
      host_get_data_set_attribute(set->data, kAttributeMemberName, reinterpret_cast<int64_t*>(&set->member)));
}

// The length of `_NAME_`, at most the length compared.
int32_t name_variable_length(DataSetHandle* data, int32_t number) {
  VariableEntry* entry = nullptr;
  check_host_call(host_get_variable(data, number, &entry));
  // At least 1 even for a null entry, because a name_length of 0 means that `_NAME_` is not bound.
  return std::clamp(entry != nullptr ? entry->length : 0, 1, kPriorNameLength);
}

// `count` names, the k-th (from 1) formatted into its own room.
template <class Format>
ColumnNameRef* make_numbered_names(StepLedger* ledger, int32_t count, Format format) {
  auto* names = make_step_array<ColumnNameRef>(ledger, std::max(count, 1));
  // The size is computed in double, so a large count cannot overflow 32 bits. Three names take 3 *
  // 17 + 1 = 52 characters, starting at 0, 17 and 34.
  char* text = make_step_array<char>(ledger, static_cast<double>(count) * kIntervalNameSize + 1);
  for (int32_t k = 0; k < count; ++k) {
    char* place = text + static_cast<int64_t>(k) * kIntervalNameSize;
    // The formatter's result serves as the length: a negative one becomes an empty name, and one
    // above 16 is cut to 16 to stay inside the name's room.
    names[k] = {std::clamp(format(place, k + 1), 0, kIntervalNameSize - 1), place};
  }
  return names;
}

}  // namespace

// The record keeps the pointer to request.names rather than a copy, so that array must live as
// long as the record.
BayesDataSet* bind_bayes_data_set(StepLedger* ledger, StepSettings* settings, const BayesDataSetRequest& request) {
  auto* set = make_step_record<BayesDataSet>(ledger);
  set->data = static_cast<DataSetHandle*>(request.data);
  read_data_set_name(set);
  check_by_variables(settings, set->data, request.by_check);
  const int32_t n = request.name_count;
  set->names = request.names;
  set->value_count = n;
  set->variable_numbers = make_step_array<int32_t>(ledger, std::max(n, 1));
  // A variable that was not requested gets 0 just like an absent one, so the code below need not
  // tell the two apart.
  const int32_t type_number = request.type ? find_variable(set->data, kTypeName, 6) : 0;
  const int32_t name_number = request.name ? find_variable(set->data, kNameName, 6) : 0;
  const int32_t seed_number = request.seed ? find_variable(set->data, kSeedName, 6) : 0;
  set->has_type = type_number > 0;
  set->has_seed = seed_number > 0;
  set->name_length = name_number > 0 ? name_variable_length(set->data, name_number) : 0;
  // One row of doubles: the values, the seed, then the texts.
  const int32_t text_doubles = (kPriorTypeLength + kPriorNameLength) / 8;
  // The texts take (8 + 256) / 8 = 33 doubles. With n = 3 the row has 37: values at 0 to 2, the
  // seed at 3, the type at byte 32 and the name at byte 40.
  auto* row = make_step_array<double>(ledger, n + 1.0 + text_doubles);
  set->values = row;
  set->seed = row + n;
  set->type = reinterpret_cast<char*>(row + n + 1);
  set->name = set->type + kPriorTypeLength;
  int32_t bound = 0;
  set->in_order = true;
  for (int32_t k = 0, previous = 0; k < n; ++k) {
    const int32_t number = find_variable(set->data, request.names[k].text, request.names[k].length);
    set->variable_numbers[k] = number;
    // Absent names do not update `previous`, so variables 2, 0, 5 count as in order, while 4, 0, 3
    // do not.
    if (number == 0) continue;
    ++bound;
    if (number < previous) set->in_order = false;
    previous = number;
  }
  // This total must agree with the bind calls made below, under the same conditions, before the
  // list is ended.
  const int32_t count = bound + (set->has_type ? 1 : 0) + (set->name_length > 0 ? 1 : 0) + (set->has_seed ? 1 : 0);
  check_host_call(host_begin_variable_list(set->data, std::max(count, 1), &set->binding));
  set->numbers = start_data_set_numbers(ledger, set->data, set->binding, bound + (set->has_seed ? 1 : 0));
  // The offset follows k, not the count of names found, so an absent variable leaves its own slot
  // unbound and the later values keep their places.
  for (int32_t k = 0; k < n; ++k)
    if (set->variable_numbers[k] > 0)
      bind_data_set_number(ledger, settings, set->numbers, set->variable_numbers[k], 8 * static_cast<int64_t>(k),
                           nullptr);
  const auto position_in_row = [row](const char* field) { return field - reinterpret_cast<const char*>(row); };
  if (set->has_type)
    bind_data_set_text(settings, set->numbers, type_number, position_in_row(set->type), kPriorTypeLength);
  if (set->name_length > 0)
    bind_data_set_text(settings, set->numbers, name_number, position_in_row(set->name), set->name_length);
  if (set->has_seed)
    bind_data_set_number(ledger, settings, set->numbers, seed_number, 8 * static_cast<int64_t>(n), nullptr);
  check_host_call(host_end_variable_list(set->binding));
  return set;
}

void write_data_set_message(int32_t message, const BayesDataSet* set) {
  host_write_message(kCatalogueProcedure, message, set->library, static_cast<int32_t>(set->member.length),
                     set->member.text);
}

// Without BY variables the answer is true even for an empty data set; the first read_next_row then
// returns false.
bool start_group_rows(StepSettings* settings, BayesDataSet* set) {
  if (settings->by_var_count > 0)
    return host_data_set_request_6(settings->input_data, set->data, 0, 0) == kByGroupPositioned;
  check_host_call(host_set_read_mode(set->data, kReadModeRestartGroup, 0, 0));
  return true;
}

bool read_next_row(StepSettings* settings, BayesDataSet* set) {
  if (!read_observation(set->data)) return false;
  const double missing = make_missing_value(kMissingOrdinary);
  // Unbound slots are not filled by the read, so they are reset for each row; otherwise they would
  // not read as missing.
  std::fill_n(set->values, set->value_count, missing);
  *set->seed = missing;
  // One call blanks both texts because `name` directly follows `type` in the row. Characters of
  // the name beyond name_length stay blank.
  std::memset(set->type, ' ', kPriorTypeLength + kPriorNameLength);
  check_host_call(host_write_observation(set->binding, set->values));
  read_data_set_numbers(settings, set->numbers, set->values);
  // Only the type is upper-cased; the name keeps the case it was read in.
  upcase_text(set->type, kPriorTypeLength);
  return true;
}

// The first match wins, and the identical-pointer test spares the text comparison. With bound
// names Age, Sex, Dose, group names Sex, Dose and first_place 2, the places are 3 and 4.
// first_place must not be negative, since a negative place means "not found yet" to the inner
// loop.
void map_group_parameters(const ColumnNameRef* bound, int32_t bound_count, const ColumnNameRef* names, int32_t count,
                          int32_t first_place, int32_t* places) {
  for (int32_t k = 0; k < count; ++k) {
    places[k] = -1;
    for (int32_t j = 0; j < bound_count && places[k] < 0; ++j)
      if (bound[j].text == names[k].text ||
          compare_names_upcased(bound[j].text, bound[j].length, names[k].text, names[k].length, 0) == 0)
        places[k] = first_place + j;
  }
}

ColumnNameRef* make_interval_names(StepLedger* ledger, int32_t count, bool log_hazard) {
  return make_numbered_names(ledger, count, [log_hazard](char* place, int32_t k) {
    return host_format_message(place, kIntervalNameSize, kCatalogueProcedure,
                               log_hazard ? kMessageLogHazardName : kMessageHazardName, k);
  });
}

ColumnNameRef* make_spline_names(StepLedger* ledger, int32_t count) {
  return make_numbered_names(
      ledger, count, [](char* place, int32_t k) { return host_format_text(place, kIntervalNameSize, "Gamma%i", k); });
}

// `level` counts from 0. The result points at the design's own text, so it is valid only as long
// as that text is.
ColumnNameRef frailty_name(const DesignModel& random, int32_t level) {
  assert(random.parameter_names != nullptr && level < random.column_count);
  const char* name = random.parameter_names[level];
  return {static_cast<int32_t>(std::strlen(name)), name};
}

// Spline parameters take precedence over intervals and number one more than spline_count: a count
// of 3 gives 4 names, which spline_names must hold. With neither, the count is 0 and the names
// must not be read.
BaselineNames baseline_names(const BayesSettings* bayes) {
  if (bayes->spline_count > 0) return {bayes->spline_names, bayes->spline_count + 1};
  return {bayes->interval_names, bayes->interval_count};
}
