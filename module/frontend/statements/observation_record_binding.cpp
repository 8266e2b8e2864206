/*
 * Decides where each value of an input observation lies in one array of doubles, then has the
 * host's variable lists deliver the values there. The layout comes first, because both the
 * allocation and the bindings take their sizes and offsets from it. RecordBinder keeps two lists:
 * one for the record itself, and one for the CLASS and STRATA values that are looked up rather
 * than stored in it. Start values from INEST= go through a list of their own, one variable per
 * design column. What is built is left in the step's shared structures for later reads.
 */
#include "frontend/statements/observation_record_binding.h"

#include <algorithm>
#include <cassert>

#include "data_set.h"
#include "frontend/ground/data_set_numbers.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/variable_lookup.h"
#include "variable_entry.h"

namespace {

// The least number of doubles given to the statistic row, which decides its size while 4p + 10 is
// smaller, that is up to p = 3.
constexpr int32_t kStatisticRowFloor = 25;
// Kept apart from 0, which means an empty data set: the two end the step with different messages.
constexpr int64_t kObservationCountUnknown = -1;

// Gives whole doubles in bytes: 1 and 8 give 8, 9 gives 16, and 0 stays 0.
int32_t round_up_to_8(int32_t n) { return (n + 7) / 8 * 8; }

// Callers use the entry's number or length at once, so a null entry ends the step here even when
// the host call itself succeeded.
VariableEntry* input_variable(StepSettings* settings, int32_t number) {
  VariableEntry* entry = nullptr;
  check_host_call(host_get_variable(settings->input_data, number, &entry));
  if (entry == nullptr) end_step_after_discard(settings, kCodeSetupFailure);
  return entry;
}

// The model-variable slots: the variables the programs read (character
// values packed into whole doubles), else the design's numeric variables.
int32_t model_variable_slots(const StepSettings* settings, const DesignRoom* design, const PreparedData* data) {
  // Counts slots, not variables: several short character values can share one double, so this can
  // differ from the count of bindings in record_binding_count.
  if (settings->has_program_statements) return data->program_numeric_count + data->program_char_words;
  return design->model_design->continuous_count;
}

bool statistic_row_wanted(const StepSettings* settings, const OutputSetup* output) {
  return output->output_data != nullptr || output->baseline_data != nullptr || settings->plot_request != 0;
}

// Also resolves each ID variable's entry and padded width, which bind_input later relies on. For
// example, one ID value of 10 bytes takes 16, so time_slot is 3; with two times and FREQ the
// censoring value is in slot 5, FREQ in 6 and the model variables start at 7.
void lay_out(StepSettings* settings, DesignRoom* design_room, PreparedData* data) {
  int32_t id_bytes = 0;
  for (int32_t k = 0; k < settings->id_var_count; ++k) {
    IdVariable& id = settings->id_vars[k];
    id.variable = input_variable(settings, id.number);
    id.word = round_up_to_8(id.variable->length);
    id_bytes += id.word;
  }
  settings->id_value_bytes = id_bytes;
  const DesignModel* design = design_room->model_design;
  const int32_t m = model_variable_slots(settings, design_room, data);
  // Two 32-bit level indexes fit in one double, and an odd count is rounded up: 3 CLASS variables
  // take 2 slots.
  const int32_t level_words = (design->class_count + 1) / 2;
  const int32_t p = design->column_count;
  data->time_slot = id_bytes / 8 + 1;
  // An entry time travels beside the time as the start time does.
  data->time_count = settings->time_input_kind != kTimeSingle ? 2 : 1;
  data->random_level_stored = settings->random_spec != nullptr ? 1 : 0;
  // The leading 1 is the censoring slot. The has_ fields are added as numbers, so each must be
  // exactly 0 or 1.
  data->lead_columns = 1 + settings->has_freq + settings->has_weight + settings->has_offset + data->random_level_stored;
  data->model_value_count = m + level_words;
  // The same slots hold either the stored model values or the p design columns, so the larger
  // count decides. With 4 numeric and 3 CLASS variables 6 values are stored, but p = 9 needs room
  // for 9.
  const int32_t work_values = std::max(data->model_value_count, p);
  data->design_width = work_values + data->lead_columns;
  // Covers only what is stored, not the extra work room. With time_slot 3, two times, two lead
  // columns and 6 model values this is 8 * 13 = 104 bytes.
  data->record_bytes = 8 * (data->time_slot + data->time_count + data->lead_columns + data->model_value_count);
  data->work_slots =
      work_values + data->time_slot + data->time_count + data->lead_columns + (settings->competing_risks ? 1 : 0);
  // The risk-set record is the record's head: the work slots hold it.
  assert(data->record_bytes <= 8 * data->work_slots);
}

// One array holds the work slots, then the statistic row, then the raw STRATA values. The latter
// two are pointers into that array, so they live and die with it.
void allocate_record(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                     OutputSetup* output) {
  const int32_t p = design->model_design->column_count;
  const bool statistic_row = statistic_row_wanted(settings, output);
  const bool strata_values = settings->strata_var_count > 0 && (statistic_row || output->outest_data != nullptr);
  // Zero when no row is wanted, so that the STRATA values then follow the work slots directly.
  const int32_t statistic_doubles = statistic_row ? std::max(4 * p + 10, kStatisticRowFloor) : 0;
  // The raw STRATA values are laid out in whole doubles.
  assert(settings->strata_raw_width % 8 == 0);
  const int32_t strata_doubles = strata_values ? settings->strata_raw_width / 8 : 0;
  const int32_t doubles = data->work_slots + statistic_doubles + strata_doubles;
  data->observation_record = make_step_array<double>(ledger, doubles);
  data->observation_record_bytes = 8 * doubles;
  if (statistic_row) output->statistic_row = data->observation_record + data->work_slots;
  if (strata_values) {
    data->strata_value_area = data->observation_record + data->work_slots + statistic_doubles;
    data->strata_value_bytes = settings->strata_raw_width;
  }
  if (settings->strata_key_width > 0)
    output->strata_key_buffer = make_step_array<char>(ledger, settings->strata_key_width);
  // The widths are summed without padding, and bind_input steps through the buffer by the same
  // widths in the same order. A change to one must be made in the other.
  int32_t class_bytes = 0;
  for (int32_t i = 0; i < design->model_design->class_count; ++i)
    class_bytes += design->model_design->classes[i].level_width;
  if (class_bytes > 0) design->class_value_buffer = make_step_array<char>(ledger, class_bytes);
}

// The record's own values: the ID values, the times, the lead values and
// the model variables.
int32_t record_binding_count(const StepSettings* settings, const DesignRoom* design_room, const PreparedData* data) {
  // This must equal the number of in_record calls that bind_input makes. The RANDOM level is left
  // out because it has a slot but is not read from the input, and so is the censoring slot when no
  // variable stands behind it.
  const DesignModel* design = design_room->model_design;
  const int32_t model_variables = settings->has_program_statements
                                      ? data->program_numeric_count + data->program_char_count
                                      : design->continuous_count;
  return settings->id_var_count + data->time_count + settings->has_censor_variable + settings->has_freq +
         settings->has_weight + settings->has_offset + model_variables;
}

// The values that find an observation's levels and stratum.
int32_t key_binding_count(const StepSettings* settings, const DesignRoom* design_room) {
  // Each STRATA variable counts twice, once for its key field and once for its raw value.
  return design_room->model_design->class_count + 2 * settings->strata_var_count;
}

// The record's values are bound by their place in the record, so that the
// read copies each observation straight where the preparation keeps it (its
// place in the record block, or the observation record); the formatted
// CLASS values by their address, filled by every read; the STRATA key
// fields by their place in the key area the preparation hands over.
class RecordBinder {
 public:
  // Both lists are opened with their final counts, before any variable is defined. Without CLASS
  // and STRATA variables the key list stays null, and neither at_address nor in_key_area may be
  // called.
  RecordBinder(StepSettings* settings, DesignRoom* design, PreparedData* data) {
    check_host_call(
        host_begin_variable_list(settings->input_data, record_binding_count(settings, design, data), &record_list_));
    const int32_t keys = key_binding_count(settings, design);
    if (keys > 0) check_host_call(host_begin_variable_list(settings->input_data, keys, &key_list_));
  }

  // Slots count doubles while the host takes bytes, hence the factor 8.
  void at_slot(const VariableEntry* v, int32_t slot) { in_record(v, 8 * slot, 8); }
  void in_record(const VariableEntry* v, int32_t offset, int32_t length) {
    check_host_call(host_define_variable(record_list_, v->number, offset, nullptr, length, kBindRaw, 0, 0));
  }
  void at_address(const VariableEntry* v, void* address, int32_t length, int32_t type) {
    check_host_call(host_define_variable(key_list_, v->number, 0, address, length, type, 0, 0));
  }
  void in_key_area(const VariableEntry* v, int32_t offset, int32_t length, int32_t type) {
    check_host_call(host_define_variable(key_list_, v->number, offset, nullptr, length, type, 0, 0));
  }
  // The lists are handed to the prepared data only after the host has closed them. A null
  // input_key_binding tells that there are no key values to read.
  void end(PreparedData* data) {
    check_host_call(host_end_variable_list(record_list_));
    if (key_list_ != nullptr) check_host_call(host_end_variable_list(key_list_));
    data->input_binding = record_list_;
    data->input_key_binding = key_list_;
  }

 private:
  VariableList* record_list_ = nullptr;
  VariableList* key_list_ = nullptr;
};

void bind_model_variables(StepSettings* settings, DesignRoom* design_room, PreparedData* data, RecordBinder& binder) {
  // Computed from the layout instead of continued from the caller's slot: with a RANDOM statement
  // the caller stops one short, at the level's slot, which has no binding.
  int32_t slot = first_model_slot(data);
  if (!settings->has_program_statements) {
    const DesignModel* design = design_room->model_design;
    for (int32_t i = 0; i < design->continuous_count; ++i) binder.at_slot(design->continuous[i].variable, slot++);
    return;
  }
  // program_var_numbers lists the numeric variables first and the character ones after them, so
  // the second loop starts its index at program_numeric_count.
  for (int32_t i = 0; i < data->program_numeric_count; ++i)
    binder.at_slot(input_variable(settings, data->program_var_numbers[i]), slot++);
  // Character values are packed end to end without padding: lengths 3 and 7 take bytes 0-2 and 3-9
  // of this area. program_char_words must cover their sum, or the last value would run into the
  // CLASS level words.
  int32_t offset = 8 * slot;
  for (int32_t i = 0; i < data->program_char_count; ++i) {
    const int32_t length = data->program_char_lengths[i];
    binder.in_record(input_variable(settings, data->program_var_numbers[data->program_numeric_count + i]), offset,
                     length);
    offset += length;
  }
}

void bind_input(StepSettings* settings, DesignRoom* design_room, PreparedData* data) {
  RecordBinder binder(settings, design_room, data);
  const DesignContext& context = design_room->model;
  // Slot 0 belongs to the sequence number, so the ID values start at byte 8.
  int32_t id_offset = 8;
  for (int32_t k = 0; k < settings->id_var_count; ++k) {
    const VariableEntry* v = settings->id_vars[k].variable;
    // A numeric ID is always bound as a full double, even if its length in the data set is
    // shorter; its word is still 8 bytes. A character ID is bound at its own length, while the
    // offset moves on by the padded word.
    binder.in_record(v, id_offset, v->type == kVariableNumeric ? 8 : v->length);
    id_offset += settings->id_vars[k].word;
  }
  int32_t slot = data->time_slot;
  for (int32_t k = 0; k < data->time_count; ++k) binder.at_slot(context.responses[k].variable, slot++);
  // The censoring slot is there without a censoring variable: it then
  // stays 0, which no censoring value list holds.
  if (context.censor_var != nullptr) binder.at_slot(context.censor_var->variable, slot);
  // Advances whether or not a variable was bound; otherwise FREQ would land in the censoring slot.
  ++slot;
  // FREQ, WEIGHT and OFFSET= take a slot only when present, in the order in which lead_columns
  // counts them.
  if (settings->has_freq) binder.at_slot(settings->freq_var, slot++);
  if (settings->has_weight) binder.at_slot(settings->weight_var, slot++);
  if (settings->has_offset) binder.at_slot(context.offset_var->variable, slot++);
  bind_model_variables(settings, design_room, data, binder);

  const DesignModel* design = design_room->model_design;
  char* formatted = design_room->class_value_buffer;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const ClassVariable& c = design->classes[i];
    binder.at_address(c.variable, formatted, c.level_width, kBindFormatted);
    formatted += c.level_width;
  }
  // Interval STRATA variables are cut by their numeric value, so they are
  // bound raw like the plain numeric ones.
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    // The key field and the raw value are both read from the same variable, into separate places
    // of the key area. Only the key field may be formatted.
    const StrataVariable& s = settings->strata_vars[k];
    const bool formatted_key = s.key_kind == kStrataKeyFormatted;
    binder.in_key_area(s.variable, s.key_offset, s.key_width, formatted_key ? kBindFormatted : kBindRaw);
    binder.in_key_area(s.variable, s.raw_offset, s.raw_width, kBindRaw);
  }
  binder.end(data);
}

void end_inest(StepSettings* settings, int32_t message, int32_t code) {
  host_write_message(kCatalogueProcedure, message);
  end_step_after_discard(settings, code);
}

}  // namespace

void bind_observation_record(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             OutputSetup* output) {
  // The order matters: the allocation needs work_slots, and the binding needs the slots, the ID
  // entries and the CLASS buffer's address.
  lay_out(settings, design, data);
  allocate_record(ledger, settings, design, data, output);
  bind_input(settings, design, data);
}

void bind_initial_values(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit) {
  InestRecord* inest = settings->inest_record;
  // Without INEST= nothing is allocated or bound, and initial_vector is left as it was.
  if (inest == nullptr) return;
  DataSetHandle* data = inest->data_set;
  int64_t has_observations = 0;
  check_host_call(host_get_data_set_attribute(data, kAttributeHasObservations, &has_observations));
  if (has_observations == kObservationCountUnknown) end_inest(settings, kMessageInestCountUnknown, kCodeSetupFailure);
  if (has_observations == 0) end_inest(settings, kMessageInestEmpty, kCodeSetupFailure);
  // With BY variables the two data sets must agree on them, so this is settled before any
  // parameter is looked up.
  if (settings->by_var_count > 0) {
    const int32_t answer = host_data_set_request_47(settings->input_data, data);
    if (answer == kByVariablesMismatch) end_inest(settings, kMessageInestByMismatch, kCodeStatementError);
    if (answer == kByVariablesAbsent) end_inest(settings, kMessageInestByAbsent, kCodeStatementError);
  }
  const int32_t p = design->model_design->column_count;
  fit->initial_vector = make_step_array<double>(ledger, p);
  VariableList* list = nullptr;
  check_host_call(host_begin_variable_list(data, p, &list));
  inest->numbers = start_data_set_numbers(ledger, data, list, p);
  // Variables are matched by parameter name, so their order in the data set does not matter.
  // Parameter j goes to byte 8j, which is element j of the start vector. One name without a
  // variable ends the step, as no start value is made up for it.
  for (int32_t j = 0; j < p; ++j) {
    const ColumnNameRef& name = design->parameter_names[j];
    int32_t number = 0;
    if (!find_data_set_variable(data, name.text, name.length, &number) || number <= 0) {
      host_write_message(kCatalogueProcedure, kMessageInestLacksParameter, name.length, name.text);
      end_step_after_discard(settings, kCodeStatementError);
    }
    bind_data_set_number(ledger, settings, inest->numbers, number, 8 * static_cast<int64_t>(j), nullptr);
  }
  check_host_call(host_end_variable_list(list));
  // Set only once the list is complete, so a binding seen here covers all p parameters.
  inest->binding = list;
}
