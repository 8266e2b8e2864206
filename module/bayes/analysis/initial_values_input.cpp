#include "bayes/analysis/initial_values_input.h"

#include <algorithm>

#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/bayes_messages.h"
#include "frontend/completion_code.h"
#include "frontend/statement_processing.h"
#include "frontend/statement_requests.h"
#include "frontend/step_memory.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "missing_values.h"

namespace {

void refuse_group(ProcedureState* state) {
  host_write_message(kCatalogueProcedure, kMessageInitialNotPositioned);
  raise_completion_code(state, kCodeDataProblem);
}

// The failure of a first chain's start is a set-up failure (1012), unless
// the step already failed numerically.
void raise_start_code(ProcedureState* state, int32_t code) {
  if (code == kCodeSetupFailure && state->completion_code >= kCodeNumericalFailure) return;
  raise_completion_code(state, code);
}

}  // namespace

void bind_initial_data_set(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const BaselineNames baseline = baseline_names(bayes);
  const int32_t k = baseline.count, columns = state->model_design->column_count;
  auto* names = make_step_array<ColumnNameRef>(state, std::max(k + columns, 1));
  std::copy_n(baseline.names, k, names);
  std::copy_n(state->parameter_names, columns, names + k);
  BayesDataSet* set = bind_bayes_data_set(state, {bayes->initial_data,
                                                  names,
                                                  k + columns,
                                                  false,
                                                  false,
                                                  true,
                                                  {kMessageInitialByMismatch, kMessageInitialByAbsent}});
  bayes->initial_input = set;
  bool lacking = false;
  for (int32_t j = 0; j < k + columns; ++j) {
    if (set->variable_numbers[j] != 0 || (j >= k && state->by_var_count > 0)) continue;
    host_write_message(kCatalogueProcedure, kMessageInitialLacksVariable, names[j].length, names[j].text, set->library,
                       static_cast<int32_t>(set->member.length), set->member.text);
    lacking = true;
  }
  if (lacking) end_step_after_discard(state, kCodeUnusableInput);
}

int32_t count_initial_rows(ProcedureState* state) {
  BayesDataSet* set = state->bayes->initial_input;
  if (!start_group_rows(state, set)) {
    refuse_group(state);
    return -1;
  }
  int32_t rows = 0;
  while (read_next_row(state, set)) ++rows;
  return rows;
}

bool start_initial_rows(ProcedureState* state) {
  if (start_group_rows(state, state->bayes->initial_input)) return true;
  refuse_group(state);
  return false;
}

bool read_initial_row(ProcedureState* state, double* start, double* seed) {
  BayesSettings* bayes = state->bayes;
  BayesDataSet* set = bayes->initial_input;
  if (!read_next_row(state, set)) return false;
  // The baseline parameters, then the coefficients: the group's design
  // columns, or those the spline model kept.
  const int32_t k = baseline_names(bayes).count;
  const int32_t p = bayes->spline_count > 0 ? bayes->n_parms - k : state->param_count;
  std::copy_n(set->values, k, start);
  // The coefficients take the values of their design columns.
  const double missing = make_missing_value(kMissingOrdinary);
  int32_t place = 0;
  for (int32_t j = 0; j < p; ++j) {
    map_group_parameters(state->parameter_names, set->value_count - k, bayes->parm_names + k + j, 1, k, &place);
    start[k + j] = place >= 0 ? set->values[place] : missing;
  }
  // A random Zellner Tau is no column of the data set: it starts at its
  // centre.
  std::copy(bayes->mle + k + p, bayes->mle + bayes->n_parms, start + k + p);
  *seed = set->has_seed ? *set->seed : missing;
  return true;
}

int32_t check_initial_start(ProcedureState* state, const double* start, int32_t missing_code) {
  BayesSettings* bayes = state->bayes;
  for (int32_t j = 0; j < bayes->n_parms; ++j) {
    if (!is_missing(start[j])) continue;
    host_write_message(kCatalogueProcedure, kMessageInitialRowIncomplete);
    raise_start_code(state, missing_code);
    return 1;
  }
  if (bayes->log_hazard) return 0;
  for (int32_t j = 0; j < bayes->interval_count; ++j) {
    if (start[j] > 0) continue;
    const ColumnNameRef& name = bayes->parm_names[j];
    host_write_message(kCatalogueProcedure, kMessageInitialHazardNotPositive, start[j], name.length, name.text);
    raise_completion_code(state, kCodeNumericalFailure);
    return 1;
  }
  return 0;
}
