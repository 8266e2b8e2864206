// Once per step, before the BY groups: the size of the Bayesian parameter
// vector, the two rows every sampler works through, the value-only
// likelihood evaluator of the samplers, the INITIAL= and the priors'
// INPUT= data sets, and the tables the analysis fills (the maximum-
// likelihood estimates it starts from and the fit statistics of the
// posterior).
#include "bayes/analysis/bayes_inputs.h"

#include <algorithm>
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/analysis/initial_values_input.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "likelihood/evaluator_selectors.h"
#include "frontend/ground/table_definition.h"
#include "host/data_objects.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/status_check.h"
#include "likelihood/interval_hazard_likelihood.h"

namespace {

// The Variable column is at least this wide, so that the generated
// parameter names fit.
constexpr int32_t kLeastPiecewiseWidth = 9;
constexpr int32_t kKnotParameterWidth = 8;

int32_t longest_parameter_name(const DesignRoom* design, int32_t columns) {
  int32_t width = 1;
  for (int32_t j = 0; j < columns; ++j) width = std::max(width, design->parameter_names[j].length);
  return width;
}

void define_estimates_object(StepSettings* settings, OutputSetup* output, BayesSettings* bayes) {
  const double level = (1 - settings->alpha) * 100;
  HostObject* table = create_table_object(
      output, &bayes->parameter_estimates_object, "ParameterEstimates",
      host_text_from_message(kCatalogueProcedure, kMessageEstimatesLabel, level));
  ColumnSpec variable{kColumnCharacter, "Variable", bayes->parameter_text};
  variable.width = bayes->parameter_text_width;
  add_table_column(table, variable);
  add_table_column(table, ColumnSpec{kColumnNumeric, "DF", &bayes->table_row[0]});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Estimate", &bayes->table_row[1]});
  add_table_column(table, ColumnSpec{kColumnNumeric, "StdErr", &bayes->table_row[2]});
  ColumnSpec lower{kColumnNumeric, "LowerCL", &bayes->table_row[3]};
  lower.label = host_text_from_message(kCatalogueProcedure, kMessageLowerLimitLabel, level);
  add_table_column(table, lower);
  ColumnSpec upper{kColumnNumeric, "UpperCL", &bayes->table_row[4]};
  upper.label = host_text_from_message(kCatalogueProcedure, kMessageUpperLimitLabel, level);
  add_table_column(table, upper);
  end_table_columns(table);
}

// The spline baseline's knots: one row per knot, named by its spline
// parameter, with the knot as a time.
void define_knots_object(OutputSetup* output, BayesSettings* bayes) {
  HostObject* table = create_table_object(output, &bayes->knots_object, "SplineKnots",
                                          literal_label("Cubic Spline Knots and Parameters"));
  ColumnSpec parameter{kColumnCharacter, "Parameter", bayes->parameter_text};
  parameter.width = kKnotParameterWidth;
  add_table_column(table, parameter);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Knot", &bayes->table_row[1]});
  end_table_columns(table);
}

void define_fit_statistics_object(OutputSetup* output, BayesSettings* bayes) {
  HostObject* table = create_table_object(output, &bayes->fit_statistics_object, "FitStatistics",
                                          catalogue_label(kLabelFitStatistics));
  ColumnSpec criterion{kColumnCharacter, "Criterion", bayes->criterion_text};
  criterion.width = kCriterionTextWidth;
  add_table_column(table, criterion);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Value", &bayes->table_row[0]});
  end_table_columns(table);
}

// A prior's INPUT= data set names the variable it lacks and ends the step.
[[noreturn]] void refuse_lacking(StepSettings* settings, const BayesDataSet* set, const ColumnNameRef& name) {
  host_write_message(kCatalogueProcedure, kMessagePriorLacksVariable, name.length, name.text, set->library,
                     static_cast<int32_t>(set->member.length), set->member.text);
  end_step_after_discard(settings, kCodeUnusableInput);
}

constexpr ColumnNameRef kTypeVariable{6, "_TYPE_"};

// The hazard prior's INPUT= data set: `_TYPE_` and one variable per
// interval, "Lambda1" ... for the SHAPE and ISCALE rows of a gamma prior
// (each must be there), or `_TYPE_`, `_NAME_` and the baseline parameters
// of a normal prior: the log hazards "Alpha1" ... or the spline parameters
// "Gamma1" ....
void bind_hazard_input(StepLedger* ledger, StepSettings* settings) {
  BayesSettings* bayes = settings->bayes;
  HazardPriorSpec* prior = bayes->hazard_prior;
  if (prior == nullptr || prior->input_data == nullptr) return;
  const BaselineNames baseline = baseline_names(bayes);
  const bool gamma = prior->type == kHazardGammaInput || prior->type == kHazardArgammaInput;
  const ByCheckMessages by = gamma ? ByCheckMessages{kMessageGammaInputByMismatch, kMessageGammaInputByAbsent}
                                   : ByCheckMessages{kMessageHazardInputByMismatch, kMessageHazardInputByAbsent};
  BayesDataSet* set = bind_bayes_data_set(ledger, settings,
                                          {prior->input_data, baseline.names, baseline.count, true, !gamma, false, by});
  prior->input = set;
  if (!set->has_type) refuse_lacking(settings, set, kTypeVariable);
  if (!gamma) return;
  int32_t absent = -1;
  for (int32_t k = 0; k < baseline.count; ++k) {
    if (set->variable_numbers[k] != 0) continue;
    host_write_message(kCatalogueProcedure, kMessagePriorLacksVariable, baseline.names[k].length,
                       baseline.names[k].text, set->library, static_cast<int32_t>(set->member.length),
                       set->member.text);
    absent = k;
  }
  if (absent >= 0) end_step_after_discard(settings, kCodeUnusableInput);
}

// The COEFFPRIOR=NORMAL(INPUT=) data set: `_TYPE_`, `_NAME_`, the baseline
// parameters when it is also their normal prior's data set, then the design
// columns. Without `_NAME_` its COV rows follow the parameters' order, so
// a data set whose variables stand in another order may hold none.
void bind_coefficient_input(StepLedger* ledger, StepSettings* settings, DesignRoom* design, int32_t columns) {
  BayesSettings* bayes = settings->bayes;
  CoeffPriorSpec& prior = bayes->coeff_prior;
  const BaselineNames baseline = baseline_names(bayes);
  const int32_t g = prior.joint_hazard_input || prior.joint_spline_input ? baseline.count : 0;
  auto* names = make_step_array<ColumnNameRef>(ledger, std::max(g + columns, 1));
  std::copy_n(baseline.names, g, names);
  std::copy_n(design->parameter_names, columns, names + g);
  BayesDataSetRequest request{prior.prior_data, names, g + columns, true, true, false,
                              {kMessageCoeffInputByMismatch, kMessageCoeffInputByAbsent}};
  BayesDataSet* set = bind_bayes_data_set(ledger, settings, request);
  prior.prior_input = set;
  if (!set->has_type) refuse_lacking(settings, set, kTypeVariable);
  if (set->name_length > 0 || set->in_order) return;
  check_host_call(host_set_read_mode(set->data, kReadModeByGroups, 0, 0));
  while (read_next_row(settings, set)) {
    if (std::strncmp(set->type, "COV", 3) != 0) continue;
    write_data_set_message(kMessagePriorCovOutOfOrder, set);
    end_step_after_discard(settings, kCodeStatementError);
  }
}

}  // namespace

void select_loglik_value_bayes(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  if (bayes->interval_count != 0) {
    bayes->loglik_value = bayes->log_hazard ? &evaluate_piecewise_log_value : &evaluate_piecewise_value;
    return;
  }
  if (LoglikValueFn member = loglik_value_member(&state->settings, &state->data, false)) bayes->loglik_value = member;
}

int32_t bind_bayes_inputs(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t columns = state->design.model_design->column_count;
  // In doubles: N= and DF= may be as large as a 32-bit integer. What does
  // not fit is refused before anything is sized by it.
  const double parameters = bayes->spline_count > 0
                                ? bayes->spline_count + 1.0 + columns
                                : static_cast<double>(bayes->interval_count) + columns +
                                      (bayes->zellner != nullptr && bayes->zellner->random_tau);
  if (!posterior_memory_fits(&state->settings, {parameters, 1, parameters})) {
    raise_completion_code(&state->ledger, kCodeStepMemory);
    return 1;
  }
  bayes->n_parms = static_cast<int32_t>(parameters);
  if (bayes->spline_count == 0) {
    select_loglik_value_bayes(state);
    bayes->raw_row_length = bayes->n_parms;
  }
  bayes->sample_row = make_step_array<double>(&state->ledger, 2.0 * bayes->n_parms + 2);
  bayes->chain_sums = make_step_array<double>(&state->ledger, 2.0 * bayes->n_parms + 2);
  if (bayes->interval_count > 0)
    bayes->interval_names = make_interval_names(&state->ledger, bayes->interval_count, bayes->log_hazard);
  if (bayes->spline_count > 0) bayes->spline_names = make_spline_names(&state->ledger, bayes->spline_count + 1);
  bind_hazard_input(&state->ledger, &state->settings);
  if (bayes->coeff_prior.request == kCoeffPriorInput)
    bind_coefficient_input(&state->ledger, &state->settings, &state->design, columns);
  if (bayes->initial_data != nullptr) {
    if (state->settings.random_spec != nullptr)
      bind_frailty_initial_data_set(&state->ledger, &state->settings, &state->design);
    else
      bind_initial_data_set(state);
  }
  if (state->settings.noprint) return 0;
  // The generated names of the piecewise and spline parameters, and the
  // frailty model's Theta, fit the least width.
  const bool generated = bayes->interval_count > 0 || bayes->spline_count > 0 || state->settings.random_spec != nullptr;
  bayes->parameter_text_width =
      std::max(longest_parameter_name(&state->design, columns), generated ? kLeastPiecewiseWidth : 1);
  bayes->parameter_text = make_step_array<char>(&state->ledger, bayes->parameter_text_width);
  define_estimates_object(&state->settings, &state->output, bayes);
  define_fit_statistics_object(&state->output, bayes);
  if (bayes->spline_count > 0) define_knots_object(&state->output, bayes);
  return 0;
}
