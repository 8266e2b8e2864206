/*
 * Creates the host data sets a step writes: one for the OUTPUT statement, one for the estimates,
 * one for score residuals and one for survival differences. The define functions share one path:
 * count the room needed, have create_output make the data set, keep its handle in the step's
 * state, define the variables in their final order, and open it. No observation is written here. A
 * variable is tied either to a field's address, which a writer refills, or to a byte position in a
 * row supplied later. The order of definition and the slot arithmetic are therefore a contract
 * with the writers.
 */
#include "frontend/statements/output_data_sets.h"

#include <algorithm>
#include <cstring>

#include "data_set.h"
#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/input_variable_copy.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/output_rows.h"
#include "frontend/statements/output_variables.h"
#include "frontend/statements/statement_in_process.h"
#include "frontend/statements/statement_order.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statistic_requests.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/message_catalogues.h"
#include "host/status_check.h"
#include "host/step_records.h"
#include "host/text_routines.h"
#include "host/variable_lookup.h"
#include "variable_entry.h"

namespace {

// Labels (catalogue 405).
enum DataSetLabel : int32_t {
  kLabelScoreResidual = 85,       // (name length, name)
  kLabelSchoenfeld = 86,          // (name length, name)
  kLabelDfbeta = 87,              // (name length, name)
  kLabelLikelihoodDisplacement = 88,
  kLabelLmax = 89,
  kLabelWeightedSchoenfeld = 90,  // (name length, name)
  kLabelXbeta = 91,
  kLabelStdXbeta = 92,
  kLabelAtRisk = 93,
  kLabelSurvival = 94,
  kLabelLogSurvival = 95,
  kLabelLogLogSurvival = 96,
  kLabelMartingale = 97,
  kLabelDeviance = 98,
  kLabelOutest = 300,
  kLabelTies = 302,
  kLabelType = 304,
  kLabelName = 306,
  kLabelLogLikelihood = 308,
  kLabelStatus = 310,
  kLabelCumulativeIncidence = 827,
};

// The word the host is handed when a data set is created.
constexpr int32_t kCreateWord = 32;
// A label is formatted into this many characters, and a per-parameter
// label of the OUTPUT statement into the larger buffer.
constexpr int32_t kLabelBuffer = 256;
constexpr int32_t kParameterLabelBuffer = 512;
constexpr int32_t kLongestOutestName = 32;

// A label formatted with a parameter name; a negative answer of the
// formatter means the text's own length.
int32_t parameter_label(char* buffer, int32_t number, const ColumnNameRef& name) {
  const int32_t n =
      host_format_message(buffer, kParameterLabelBuffer, kCatalogueProcedure, number, name.length, name.text);
  // strnlen stops at the buffer size, so a formatter that fills the buffer without a terminating
  // null still gives a bounded length. The result is then cut to the longest label the host takes.
  const int32_t length = n >= 0 ? n : static_cast<int32_t>(strnlen(buffer, kParameterLabelBuffer));
  return std::min(length, kMaxLabelLength);
}

int32_t input_variable_count(StepSettings* settings) {
  int64_t count = 0;
  check_host_call(host_get_data_set_attribute(settings->input_data, kAttributeVariableCount, &count));
  return static_cast<int32_t>(count);
}

// ---- OUTPUT OUT=

// A statistic of one variable: its default name, label and slot of the
// statistic row (p design columns).
struct SingleStatistic {
  int32_t code;
  const char* default_name;
  int32_t label;
  // The slot is slot_times_p * p + slot_offset, because the per-parameter blocks between the
  // single values grow with p. With p = 3, RESMART (2, 2) is slot 8 and LD (4, 4) is slot 16.
  int32_t slot_times_p;
  int32_t slot_offset;
};
// SURVIVAL and CIF have the same slot, 4p + 6, so one row can carry just one of the two values.
constexpr SingleStatistic kSingleStatistics[] = {
    {kStatXbeta, "XBETA", kLabelXbeta, 0, 0},
    {kStatStdXbeta, "STDXBETA", kLabelStdXbeta, 0, 1},
    {kStatAtRisk, "ATRISK", kLabelAtRisk, 4, 9},
    {kStatSurvival, "SURVIVAL", kLabelSurvival, 4, 6},
    {kStatLogSurvival, "LOGSURV", kLabelLogSurvival, 4, 7},
    {kStatLogLogSurvival, "LOGLOGS", kLabelLogLogSurvival, 4, 8},
    {kStatMartingale, "RESMART", kLabelMartingale, 2, 2},
    {kStatDeviance, "RESDEV", kLabelDeviance, 2, 3},
    {kStatLikelihoodDisplacement, "LD", kLabelLikelihoodDisplacement, 4, 4},
    {kStatLmax, "LMAX", kLabelLmax, 4, 5},
    {kStatCumulativeIncidence, "CIF", kLabelCumulativeIncidence, 4, 6},
};

// A statistic of one variable per parameter: its label and first slot.
struct ParameterStatistic {
  int32_t code;
  int32_t label;
  int32_t slot_times_p;
  int32_t slot_offset;
};
// With p = 3 the blocks of p slots lie at 2-4 (Schoenfeld), 5-7 (score), 10-12 (weighted
// Schoenfeld) and 13-15 (DFBETA). Slots 0, 1, 8, 9 and those from 16 on belong to the single
// statistics. Changing one offset in either table makes values overlap unless the rest, and the
// code that fills the row, change with it.
constexpr ParameterStatistic kParameterStatistics[] = {
    {kStatScore, kLabelScoreResidual, 1, 2},
    {kStatSchoenfeld, kLabelSchoenfeld, 0, 2},
    {kStatDfbeta, kLabelDfbeta, 3, 4},
    {kStatWeightedSchoenfeld, kLabelWeightedSchoenfeld, 2, 4},
};

int64_t name_length(const StatisticVariableName& name) {
  // The length field doubles as a flag: a name can be marked by adding kCumulativeIntegralMark to
  // its length. The mark has to come off before the length is used to read the text.
  return name.length > kCumulativeIntegralMark ? name.length - kCumulativeIntegralMark : name.length;
}

const SingleStatistic* single_statistic(int32_t code) {
  for (const SingleStatistic& s : kSingleStatistics)
    if (s.code == code) return &s;
  // Null is an ordinary answer here. Callers use it to tell the single statistics from the
  // per-parameter ones.
  return nullptr;
}

const ParameterStatistic* parameter_statistic(int32_t code) {
  for (const ParameterStatistic& s : kParameterStatistics)
    if (s.code == code) return &s;
  return nullptr;
}

// The variables of a statistic: one, or one per parameter named (at most p).
int32_t statistic_variable_count(const StatisticRequest& request, int32_t p) {
  // A single statistic counts as one variable however many names were given, even none. A
  // per-parameter statistic gets no default names, so no names means no variables, and five names
  // with p = 3 give three. A code in neither table gives 0, which makes the loops over its
  // variables skip it.
  if (single_statistic(request.code) != nullptr) return 1;
  return parameter_statistic(request.code) != nullptr ? std::clamp(request.name_count, 0, p) : 0;
}

// The name of variable i of a statistic: the one given, or the default of
// a statistic of one variable given no name; cut to the longest name.
NewVariable statistic_variable(const StatisticRequest& request, int32_t i) {
  const SingleStatistic* single = single_statistic(request.code);
  const StatisticVariableName* name = request.names != nullptr ? &request.names[i] : nullptr;
  NewVariable v{};
  // The test is on the length without the mark, so an entry that is present but empty also falls
  // back to the default name.
  if (name != nullptr && name_length(*name) > 0) {
    v.name = name->text;
    v.name_length = static_cast<int32_t>(name_length(*name));
  } else if (single != nullptr) {
    v.name = single->default_name;
    v.name_length = static_cast<int32_t>(std::strlen(single->default_name));
  }
  // Trimming comes before the cut, so padding does not use up the permitted length. The
  // repeated-name check and the definition both go through this function and therefore see the
  // same final name.
  v.name_length = std::min(static_cast<int32_t>(trimmed_length(v.name, v.name_length)), kMaxVariableNameLength);
  return v;
}

void define_statistic(DesignRoom* design, OutputSetup* output_setup, OutputDataSet* output,
                      const StatisticRequest& request, int32_t p) {
  // One buffer serves the labels of all parameters and is overwritten on the next pass. The loop
  // depends on define_variable having finished with the text when it returns.
  char label[kParameterLabelBuffer + 1];
  for (int32_t i = 0; i < statistic_variable_count(request, p); ++i) {
    NewVariable v = statistic_variable(request, i);
    if (const SingleStatistic* single = single_statistic(request.code)) {
      message_label(single->label, &v.label, &v.label_length);
      // The address of the slot is handed over, not its value. The statistic row must exist before
      // this runs and must stay where it is while observations are written.
      define_variable(output, v, &output_setup->statistic_row[single->slot_times_p * p + single->slot_offset]);
    } else {
      const ParameterStatistic* s = parameter_statistic(request.code);
      v.label = label;
      v.label_length = parameter_label(label, s->label, design->parameter_names[i]);
      // Parameter i takes the i-th slot of the block. For DFBETA with p = 3, the second parameter
      // (i = 1) is at 3 * 3 + 4 + 1 = 14.
      define_variable(output, v, &output_setup->statistic_row[s->slot_times_p * p + s->slot_offset + i]);
    }
  }
}

bool per_parameter(int32_t code) { return parameter_statistic(code) != nullptr; }

// OUT= copies every input variable, so a statistic's variable must be new
// to it, and to the statistics before it: a name used twice is a statement
// error that names it and the data set, before anything is created.
void refuse_repeated_statistic_names(StepLedger* ledger, StepSettings* settings, OutputSetup* output, int32_t p) {
  // The host returns the name's address through a 64-bit attribute value, hence the cast below. If
  // it has none, a fixed text stands in so that the message still names a data set.
  const char* data_set = nullptr;
  check_host_call(host_get_data_set_attribute(static_cast<DataSetHandle*>(output->output_data), kAttributeFullName,
                                              reinterpret_cast<int64_t*>(&data_set)));
  if (data_set == nullptr) data_set = "OUTPUT OUT=";
  // This does not return, since end_step_after_discard ends the step, so the first clash found is
  // the one reported. The in-process object is alive while the message is written, which ties it
  // to the OUTPUT statement. The completion code is raised to a statement error but never lowered.
  auto refuse = [&](int32_t message, const NewVariable& v) {
    const StatementInProcess in_process(
        first_statement_named(current_step_context()->parse_record->statements, "OUTPUT "));
    host_write_message(kCatalogueProcedure, message, v.name_length, v.name, data_set);
    end_step_after_discard(settings, std::max(ledger->completion_code, static_cast<int32_t>(kCodeStatementError)));
  };
  const StatisticRequest* requests = settings->output_statistics;
  for (int32_t k = 0; k < settings->output_statistic_count; ++k) {
    for (int32_t i = 0; i < statistic_variable_count(requests[k], p); ++i) {
      const NewVariable v = statistic_variable(requests[k], i);
      int32_t number = 0;
      if (find_data_set_variable(settings->input_data, v.name, v.name_length, &number) && number > 0)
        refuse(kMessageStatisticNamedLikeInput, v);
      for (int32_t before = 0; before <= k; ++before) {
        // Earlier statistics are compared in full, the current one only up to variable i, so a
        // variable is never compared with itself. For k = 1 and i = 2, the names of statistic 0
        // and names 0 and 1 of statistic 1 are tried. Defaults take part as well, and case does
        // not distinguish names.
        const int32_t count = before < k ? statistic_variable_count(requests[before], p) : i;
        for (int32_t j = 0; j < count; ++j) {
          const NewVariable w = statistic_variable(requests[before], j);
          if (compare_names_upcased(v.name, v.name_length, w.name, w.name_length, 0) == 0)
            refuse(kMessageStatisticNamedTwice, v);
        }
      }
    }
  }
}

// ---- OUTEST=

// The BAYES models' OUTEST= rows hold their baseline parameters before the
// design columns: the spline model's Gamma1 .. Gamma(n+1), the piecewise
// model's Lambda1 ... or Alpha1 ....
struct OutestBaseline {
  const ColumnNameRef* names;
  int32_t count;
};

OutestBaseline outest_baseline(const StepSettings* settings) {
  const BayesSettings* bayes = settings->bayes;
  if (bayes == nullptr) return {nullptr, 0};
  // A spline count of n stands for n + 1 parameters, so 3 gives four names. The spline is tested
  // first and wins over the intervals. When neither model applies the count is 0, and the loops
  // never touch the names.
  if (bayes->spline_count != 0) return {bayes->spline_names, bayes->spline_count + 1};
  return {bayes->interval_names, bayes->interval_count};
}

// Finds the width of _NAME_. Without COVOUT just the response's name has to fit; with it, the
// parameter, baseline and offset names do too. A response of 4 characters and a longest parameter
// name of 11 give 11, while 40 would be held to 32.
int32_t outest_name_length(const StepSettings* settings, const DesignRoom* design) {
  int32_t length = design->model.responses[0].variable->name_length;
  if (settings->covout) {
    length = std::max(length, design->parameter_name_width);
    const OutestBaseline baseline = outest_baseline(settings);
    for (int32_t i = 0; i < baseline.count; ++i) length = std::max(length, baseline.names[i].length);
    if (settings->has_offset) length = std::max<int32_t>(length, design->model.offset_var->variable->name_length);
  }
  return std::clamp(length, 1, kLongestOutestName);
}

void define_outest_texts(StepSettings* settings, DesignRoom* design, OutputDataSet* output, OutestRow* row) {
  struct Text {
    const char* name;
    int32_t label;
    char* field;
    int32_t length;
  };
  const bool spline_model = settings->bayes != nullptr && settings->bayes->spline_count != 0;
  // The array order is the variable order in the data set. The first three take the full size of
  // their fields, while _NAME_ takes the width computed for this model.
  const Text texts[] = {{"_TIES_", kLabelTies, row->ties, static_cast<int32_t>(sizeof row->ties)},
                        {"_TYPE_", kLabelType, row->type, static_cast<int32_t>(sizeof row->type)},
                        {"_STATUS_", kLabelStatus, row->status, static_cast<int32_t>(sizeof row->status)},
                        {"_NAME_", kLabelName, row->name, outest_name_length(settings, design)}};
  for (const Text& t : texts) {
    // The spline model has no _TIES_ variable. The entry is recognised by its field's address, so
    // reordering the array does not disturb the test.
    if (spline_model && t.field == row->ties) continue;
    NewVariable v{t.name, static_cast<int32_t>(std::strlen(t.name))};
    message_label(t.label, &v.label, &v.label_length);
    v.type = kVariableCharacter;
    v.length = t.length;
    define_variable(output, v, t.field);
  }
}

void set_outest_attributes(OutputSetup* output) {
  char label[kLabelBuffer + 1] = {};
  host_format_message(label, kLabelBuffer, kCatalogueProcedure, kLabelOutest);
  char type[kDataSetTypeLength];
  std::memset(type, ' ', sizeof type);
  std::memcpy(type, "EST", 3);
  auto* handle = static_cast<DataSetHandle*>(output->outest_data);
  check_host_call(host_get_data_set_attribute(handle, kAttributeType, reinterpret_cast<int64_t*>(type)));
  check_host_call(host_get_data_set_attribute(handle, kAttributeLabel, reinterpret_cast<int64_t*>(label)));
}

// ---- the score residuals

int32_t round_up_to_8(int32_t n) { return (n + 7) / 8 * 8; }

VariableEntry* id_variable_entry(StepSettings* settings, IdVariable& id) {
  // The entry is looked up on first use and kept in the IdVariable, so later calls do not ask the
  // host again. If the host succeeds but gives no entry, the next line turns that into an error
  // status.
  if (id.variable == nullptr) check_host_call(host_get_variable(settings->input_data, id.number, &id.variable));
  if (id.variable == nullptr) check_status(kStatusNoSuchVariable);
  return id.variable;
}

void define_id_variables(StepSettings* settings, PreparedData* data, OutputDataSet* output) {
  // The ID values lie directly behind the fixed observation record, each starting on a multiple of
  // 8 bytes. Lengths 3, 8 and 10 take 8, 8 and 16 bytes, so the values start at 0, 8 and 16.
  // Whatever fills the record must use the same rounding.
  auto* place = reinterpret_cast<char*>(data->observation_record + 1);
  for (int32_t k = 0; k < settings->id_var_count; ++k) {
    const VariableEntry* entry = id_variable_entry(settings, settings->id_vars[k]);
    NewVariable v{entry->name, entry->name_length, entry->label, entry->label != nullptr ? entry->label_length : 0,
                  entry->type, entry->type == kVariableCharacter ? entry->length : 8};
    define_variable(output, v, place);
    place += round_up_to_8(v.length);
  }
}

// ---- the survival differences

// A variable with an input variable's definition (its label, type and
// length) under `name`, bound to `field`.
void define_like_input(OutputDataSet* output, const VariableEntry* entry, const char* name, int32_t name_length,
                       void* field) {
  // Numeric variables are defined with length 8 whatever length the input stores them in;
  // character ones keep theirs. A missing label is passed with length 0, whatever the entry's own
  // label length says.
  NewVariable v{name, name_length, entry->label, entry->label != nullptr ? entry->label_length : 0, entry->type,
                entry->type == kVariableCharacter ? entry->length : 8};
  define_variable(output, v, field);
}

// An input variable and its second copy: its name with "2" appended, or
// with its last character replaced by "2" when the name is already as long
// as a name may be.
void define_value_pair(StepLedger* ledger, OutputDataSet* output, const VariableEntry* entry, void* first,
                       void* second) {
  define_like_input(output, entry, entry->name, entry->name_length, first);
  const int32_t longest = std::clamp<int32_t>(ledger->max_name_length, 1, kMaxVariableNameLength);
  char name[kMaxVariableNameLength];
  // One character is held back for the "2". With a limit of 8, "DOSE" becomes "DOSE2" and
  // "TREATMNT" becomes "TREATMN2". The buffer has no terminating null, so the length must travel
  // with it.
  const int32_t kept = std::min<int32_t>(entry->name_length, longest - 1);
  std::memcpy(name, entry->name, static_cast<size_t>(kept));
  name[kept] = '2';
  define_like_input(output, entry, name, kept + 1, second);
}

}  // namespace

bool create_output(void* data_set, double variables, OutputDataSet** output) {
  *output = nullptr;
  // The count arrives as a double, which can hold sums beyond the int32_t range, and
  // step_allocation_size turns it into the integer the host takes.
  const int32_t count = step_allocation_size(variables, 1);
  // Success needs both a non-negative status and a non-null handle. Otherwise the handle is reset
  // to null and the caller returns 1 instead of ending the step here.
  if (host_create_output_data_set(data_set, count, kCreateWord, output) >= 0 && *output != nullptr) return true;
  const int32_t error = host_last_error();
  if (error > 0) host_report_error_code(error);
  *output = nullptr;
  return false;
}

void define_variable(OutputDataSet* output, const NewVariable& v, void* field, int64_t position) {
  VariableEntry d;
  // The host fills in the whole entry first and the fields below then replace parts of it. Calling
  // it later would overwrite them.
  check_host_call(host_data_set_request_66(&d));
  d.name = v.name;
  d.name_length = static_cast<int16_t>(std::min(v.name_length, kMaxVariableNameLength));
  d.label = v.label;
  d.label_length = static_cast<int16_t>(std::clamp(v.label_length, 0, kMaxLabelLength));
  d.type = v.type;
  d.length = v.length;
  // Callers give either a field address, with position left at its default, or a null field and a
  // byte offset into the writer's row. Offsets are in steps of 8 because those rows hold doubles.
  check_host_call(host_define_output_variable(output, &d, position, field, 0, 0, 0));
}

void message_label(int32_t number, const char** text, int32_t* length) {
  check_host_call(host_get_message_text(kCatalogueProcedure, number, text, length));
}

void open_output(OutputDataSet* output) { check_host_call(host_open_output_data_set(output)); }

int32_t define_output_data_set(ProcedureState* state) {
  const int32_t p = state->design.model_design->column_count;
  // Comes before create_output so that a refused statement leaves no new data set behind.
  refuse_repeated_statistic_names(&state->ledger, &state->settings, &state->output, p);
  // Each statistic counts once here, and the loop adds the further names of per-parameter ones.
  // Ten input variables, XBETA and a DFBETA with three names give 10 + 2 + 2 = 14. Names beyond p
  // are counted though not defined, so the room may exceed the need.
  double room = input_variable_count(&state->settings) + state->settings.output_statistic_count;
  for (int32_t k = 0; k < state->settings.output_statistic_count; ++k)
    if (per_parameter(state->settings.output_statistics[k].code))
      room += std::max(state->settings.output_statistics[k].name_count - 1, 0);
  OutputDataSet* output;
  if (!create_output(state->output.output_data, room, &output)) return 1;
  state->output.output_data_output = output;
  // A null list with count 0 asks for all input variables. They are copied first and so precede
  // the statistics.
  check_host_call(copy_input_variables(output, state->settings.input_data, nullptr, 0, 0));
  for (int32_t k = 0; k < state->settings.output_statistic_count; ++k)
    define_statistic(&state->design, &state->output, output, state->settings.output_statistics[k], p);
  open_output(output);
  return 0;
}

int32_t define_outest_data_set(ProcedureState* state) {
  set_outest_attributes(&state->output);
  auto* row = make_step_record<OutestRow>(&state->ledger);
  state->output.outest_row = row;
  const int32_t p = state->design.model_design->column_count;
  const OutestBaseline baseline = outest_baseline(&state->settings);
  const int32_t gammas = baseline.count;
  OutputDataSet* output;
  // The 5 covers the four text variables and _LNLIKE_. One BY variable, an offset, no baseline and
  // p = 3 give 1 + 5 + 1 + 0 + 3 = 10. A spline model leaves out _TIES_ and uses one less.
  if (!create_output(state->output.outest_data,
                     state->settings.by_var_count + 5.0 + state->settings.has_offset + gammas + p, &output))
    return 1;
  state->output.outest_output = output;
  // The guard matters because an empty list is how the OUT= data set asks for every input
  // variable.
  if (state->settings.by_var_count > 0)
    check_host_call(copy_input_variables(output, state->settings.input_data, state->settings.by_vars,
                                         state->settings.by_var_count, 0));
  define_outest_texts(&state->settings, &state->design, output, row);
  // Positions run through baseline parameters, design columns and offset without a gap. With 4
  // gammas and p = 3 they start at bytes 0, 32 and 56. The row the writer supplies must have the
  // same order.
  for (int32_t i = 0; i < gammas; ++i)
    define_variable(output, NewVariable{baseline.names[i].text, baseline.names[i].length}, nullptr, 8 * int64_t{i});
  for (int32_t j = 0; j < p; ++j) {
    const ColumnNameRef& name = state->design.parameter_names[j];
    const ColumnNameRef& label = state->design.parameter_labels[j];
    define_variable(output, NewVariable{name.text, name.length, label.text, label.length}, nullptr,
                    8 * int64_t{gammas + j});
  }
  if (state->settings.has_offset) {
    const VariableEntry* offset = state->design.model.offset_var->variable;
    define_variable(output,
                    NewVariable{offset->name, offset->name_length, offset->label,
                                offset->label != nullptr ? offset->label_length : 0},
                    nullptr, 8 * int64_t{gammas + p});
  }
  NewVariable likelihood{"_LNLIKE_", 8};
  message_label(kLabelLogLikelihood, &likelihood.label, &likelihood.label_length);
  // Unlike the parameters, the log likelihood is read from a field of the OUTEST row, so it takes
  // no position in the coefficient row.
  define_variable(output, likelihood, &row->log_likelihood);
  open_output(output);
  return 0;
}

int32_t define_score_residual_data_set(StepSettings* settings, DesignRoom* design, PreparedData* data,
                                       OutputSetup* output_setup) {
  CovsValueBlock* block = output_setup->covs_value_block;
  const int32_t p = design->model_design->column_count;
  OutputDataSet* output;
  if (!create_output(block->data_set, settings->by_var_count + settings->id_var_count + p + 1.0, &output)) return 1;
  block->output = output;
  if (settings->by_var_count > 0)
    check_host_call(copy_input_variables(output, settings->input_data, settings->by_vars, settings->by_var_count, 0));
  // Seq is read from the very start of the observation record, with the ID values behind it. The
  // residuals come from a separate row, by position.
  define_variable(output, NewVariable{"Seq", 3}, data->observation_record);
  define_id_variables(settings, data, output);
  for (int32_t j = 0; j < p; ++j) {
    char name[kMaxVariableNameLength + 1];
    std::memset(name, ' ', sizeof name);
    // Numbering starts at 1 while positions start at 0: SR1 is at byte 0 and SR3 at byte 16.
    const int32_t n = host_format_text(name, kMaxVariableNameLength, "SR%d", j + 1);
    define_variable(output, NewVariable{name, n}, nullptr, 8 * int64_t{j});
  }
  open_output(output);
  return 0;
}

int32_t define_survival_difference_data_set(ProcedureState* state) {
  DirectAdjustmentRequest* request = state->settings.diradj_request;
  // The 5 covers the two values being compared, the time, the difference and its standard error.
  // The strata variables are added only in the grouped case, where they get columns of their own.
  const double room = state->settings.by_var_count + 5.0 + (request->grouped ? state->settings.strata_var_count : 0);
  OutputDataSet* output;
  if (!create_output(request->difference_data, room, &output)) return 1;
  request->difference_output = output;
  if (state->settings.by_var_count > 0)
    check_host_call(copy_input_variables(output, state->settings.input_data, state->settings.by_vars,
                                         state->settings.by_var_count, 0));
  double* row = request->difference_row;
  if (request->grouped) {
    for (int32_t k = 0; k < state->settings.strata_var_count; ++k) {
      const StrataVariable& s = state->settings.strata_vars[k];
      // raw_offset counts from a point strata_key_width bytes before the value area, so the key
      // width is taken off. With a key of 16 bytes, a raw offset of 24 is byte 8 of the area.
      define_like_input(
          output, s.variable, s.variable->name, s.variable->name_length,
          reinterpret_cast<char*>(state->data.strata_value_area) + (s.raw_offset - state->settings.strata_key_width));
    }
    const VariableEntry* group = state->design.model_design->classes[request->group_class_var].variable;
    define_value_pair(&state->ledger, output, group, request->group_value_slots[0].field(),
                      request->group_value_slots[1].field());
  } else if (state->settings.strata_var_count == 1) {
    // With exactly one strata variable its two values lie back to back, the second raw_width bytes
    // after the first, and both columns keep the variable's own type and label.
    char* pair = request->stratum_value_pair;
    define_value_pair(&state->ledger, output, state->settings.strata_vars[0].variable, pair,
                      pair + state->settings.strata_vars[0].raw_width);
  } else {
    // With no strata variable, or several, no single input variable can describe a stratum, so the
    // two strata are given as numbers from the difference row.
    define_variable(output, NewVariable{"Stratum1", 8}, &row[kDifferenceFirstStratum]);
    define_variable(output, NewVariable{"Stratum2", 8}, &row[kDifferenceSecondStratum]);
  }
  const VariableEntry* time = state->design.model.responses[0].variable;
  // The time column takes over the response variable's name, label, type and length, so it reads
  // like the input's.
  define_like_input(output, time, time->name, time->name_length, &row[kDifferenceTime]);
  define_variable(output, NewVariable{"SurvDiff", 8}, &row[kDifferenceValue]);
  define_variable(output, NewVariable{"StdErr", 6}, &row[kDifferenceStdErr]);
  open_output(output);
  return 0;
}
