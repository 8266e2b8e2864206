/*
 * Binds the data set of chain start values to a step-long list of names, then reads its rows group
 * by group into parameter vectors. The binding routines leave the bound set in the settings as
 * initial_input, and the counting and reading routines all work on that one set and its row
 * position. Counting uses up the group's rows, so they must be started again before any are read.
 * The general model stores baseline values first and coefficients after them; the frailty model
 * stores coefficients, frailties and Theta.
 */
#include "bayes/analysis/initial_values_input.h"

#include <algorithm>

#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/bayes_messages.h"
#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/random_effect_settings.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "missing_values.h"

namespace {

constexpr ColumnNameRef kThetaName{5, "Theta"};

void refuse_group(StepLedger* ledger) {
  host_write_message(kCatalogueProcedure, kMessageInitialNotPositioned);
  raise_completion_code(ledger, kCodeDataProblem);
}

// The failure of a first chain's start is a set-up failure (1012), unless
// the step already failed numerically.
void raise_start_code(StepLedger* ledger, int32_t code) {
  // Completion codes at or above the numerical failure code stay as they are; the start's set-up
  // failure is not raised over them.
  if (code == kCodeSetupFailure && ledger->completion_code >= kCodeNumericalFailure) return;
  raise_completion_code(ledger, code);
}

}  // namespace

void bind_initial_data_set(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  const BaselineNames baseline = baseline_names(bayes);
  const int32_t k = baseline.count, columns = state->design.model_design->column_count;
  // Baseline names come first and design columns from place k on; read_initial_row relies on this
  // order when it splits a row at k. At least one element is requested even when both counts are
  // zero.
  auto* names = make_step_array<ColumnNameRef>(&state->ledger, std::max(k + columns, 1));
  std::copy_n(baseline.names, k, names);
  std::copy_n(state->design.parameter_names, columns, names + k);
  BayesDataSet* set = bind_bayes_data_set(&state->ledger, &state->settings, {bayes->initial_data,
                                                  names,
                                                  k + columns,
                                                  false,
                                                  false,
                                                  true,
                                                  {kMessageInitialByMismatch, kMessageInitialByAbsent}});
  bayes->initial_input = set;
  bool lacking = false;
  for (int32_t j = 0; j < k + columns; ++j) {
    // A variable number of 0 marks a name without a variable. With k = 3 and BY variables, names 0
    // to 2 must be found, while names from 3 on may be absent.
    if (set->variable_numbers[j] != 0 || (j >= k && state->settings.by_var_count > 0)) continue;
    host_write_message(kCatalogueProcedure, kMessageInitialLacksVariable, names[j].length, names[j].text, set->library,
                       static_cast<int32_t>(set->member.length), set->member.text);
    lacking = true;
  }
  // The step ends only after the loop, so that one run names every lacking variable.
  if (lacking) end_step_after_discard(&state->settings, kCodeUnusableInput);
}

void bind_frailty_initial_data_set(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room) {
  BayesSettings* bayes = settings->bayes;
  const RandomEffectSpec* random = settings->random_spec;
  const DesignModel& design = *random->random_design;
  const int32_t b = design_room->model_design->column_count, levels = design.classes[random->random_class].level_count;
  // With 2 design columns and 4 levels, n is 7: coefficients at 0 and 1, frailties at 2 to 5,
  // Theta at 6.
  const int32_t n = b + levels + 1;
  auto* names = make_step_array<ColumnNameRef>(ledger, n);
  std::copy_n(design_room->parameter_names, b, names);
  for (int32_t level = 0; level < levels; ++level) names[b + level] = frailty_name(design, level);
  names[b + levels] = kThetaName;
  bayes->initial_input = bind_bayes_data_set(
      ledger, settings,
      {bayes->initial_data, names, n, false, false, false, {kMessageInitialByMismatch, kMessageInitialByAbsent}});
}

bool read_frailty_initial_row(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                              const ColumnNameRef* names, int32_t p, int32_t count, double* start) {
  BayesDataSet* set = settings->bayes->initial_input;
  const double missing = make_missing_value(kMissingOrdinary);
  std::fill_n(start, count, missing);
  if (!start_initial_rows(ledger, settings)) return false;
  // A group that can be started but yields no row is no failure: the start stays wholly missing.
  if (!read_next_row(settings, set)) return true;
  // The coefficients are the group's design columns and the frailties the
  // group's levels, each found by its name; Theta is the last value.
  const int32_t b = design->model_design->column_count, theta = set->value_count - 1;
  // The bound j + 1 < count leaves out Theta, which is copied by position below.
  for (int32_t j = 0; j + 1 < count; ++j) {
    int32_t place = -1;
    // Coefficients are looked up among the first b names only and frailties among the level names
    // only, so equal names in the two blocks cannot be confused. The offset b makes a frailty's
    // place count from the row's beginning.
    if (j < p)
      map_group_parameters(set->names, b, names + j, 1, 0, &place);
    else
      map_group_parameters(set->names + b, theta - b, names + j, 1, b, &place);
    // A name that is not found keeps the missing value filled in above.
    if (place >= 0) start[j] = set->values[place];
  }
  start[count - 1] = set->values[theta];
  return true;
}

// Reads the group through to its end just to count it; a zero count is returned as 0, distinct
// from the -1 of a refused group.
int32_t count_initial_rows(StepLedger* ledger, StepSettings* settings) {
  BayesDataSet* set = settings->bayes->initial_input;
  if (!start_group_rows(settings, set)) {
    refuse_group(ledger);
    return -1;
  }
  int32_t rows = 0;
  while (read_next_row(settings, set)) ++rows;
  return rows;
}

bool start_initial_rows(StepLedger* ledger, StepSettings* settings) {
  if (start_group_rows(settings, settings->bayes->initial_input)) return true;
  refuse_group(ledger);
  return false;
}

// Takes one row from the current position, so start_initial_rows must come first and successive
// calls give successive chains. When no row is left, start and seed are untouched and the caller
// must fill them.
bool read_initial_row(StepSettings* settings, DesignRoom* design, PreparedData* data, double* start, double* seed) {
  BayesSettings* bayes = settings->bayes;
  BayesDataSet* set = bayes->initial_input;
  if (!read_next_row(settings, set)) return false;
  // The baseline parameters, then the coefficients: the group's design
  // columns, or those the spline model kept.
  const int32_t k = baseline_names(bayes).count;
  // With a spline baseline, p is everything after the k baseline parameters, so the tail copied
  // from the estimates below is then empty.
  const int32_t p = bayes->spline_count > 0 ? bayes->n_parms - k : data->param_count;
  std::copy_n(set->values, k, start);
  // The coefficients take the values of their design columns.
  const double missing = make_missing_value(kMissingOrdinary);
  int32_t place = 0;
  for (int32_t j = 0; j < p; ++j) {
    // The step's design names stand in the same order as the bound columns after the baseline, so
    // offset k turns a match at design column 2 with k = 3 into row place 5.
    map_group_parameters(design->parameter_names, set->value_count - k, bayes->parm_names + k + j, 1, k, &place);
    start[k + j] = place >= 0 ? set->values[place] : missing;
  }
  // A random Zellner Tau is no column of the data set: it starts at its
  // centre.
  std::copy(bayes->mle + k + p, bayes->mle + bayes->n_parms, start + k + p);
  *seed = set->has_seed ? *set->seed : missing;
  return true;
}

int32_t check_initial_start(StepLedger* ledger, StepSettings* settings, const double* start, int32_t missing_code) {
  BayesSettings* bayes = settings->bayes;
  // The whole vector is tested for missing values before any hazard's sign, so the comparison with
  // 0 below only sees real numbers. The first missing value ends the check with a single message.
  for (int32_t j = 0; j < bayes->n_parms; ++j) {
    if (!is_missing(start[j])) continue;
    host_write_message(kCatalogueProcedure, kMessageInitialRowIncomplete);
    raise_start_code(ledger, missing_code);
    return 1;
  }
  if (bayes->log_hazard) return 0;
  for (int32_t j = 0; j < bayes->interval_count; ++j) {
    if (start[j] > 0) continue;
    const ColumnNameRef& name = bayes->parm_names[j];
    host_write_message(kCatalogueProcedure, kMessageInitialHazardNotPositive, start[j], name.length, name.text);
    raise_completion_code(ledger, kCodeNumericalFailure);
    return 1;
  }
  return 0;
}
