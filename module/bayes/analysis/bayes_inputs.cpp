// Once per step, before the BY groups: the size of the Bayesian parameter
// vector, the two rows every sampler works through, the value-only
// likelihood evaluator of the samplers, and the tables the analysis fills
// (the maximum-likelihood estimates it starts from and the fit statistics
// of the posterior). The user's INITIAL= and INPUT= data sets are bound by
// their own routine.
#include <algorithm>

#include "bayes/analysis/bayes_messages.h"
#include "frontend/procedure_state.h"
#include "frontend/statement_requests.h"
#include "frontend/step_memory.h"
#include "frontend/subsystem_routines.h"
#include "frontend/table_definition.h"
#include "host/data_objects.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"

namespace {

// The Variable column is at least this wide, so that the generated
// parameter names fit.
constexpr int32_t kLeastPiecewiseWidth = 9;
constexpr int32_t kKnotParameterWidth = 8;

int32_t longest_parameter_name(const ProcedureState* state, int32_t columns) {
  int32_t width = 1;
  for (int32_t j = 0; j < columns; ++j) width = std::max(width, state->parameter_names[j].length);
  return width;
}

void define_estimates_object(ProcedureState* state, BayesSettings* bayes) {
  const double level = (1 - state->alpha) * 100;
  HostObject* table = create_table_object(
      state, &bayes->parameter_estimates_object, "ParameterEstimates",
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
void define_knots_object(ProcedureState* state, BayesSettings* bayes) {
  HostObject* table = create_table_object(state, &bayes->knots_object, "SplineKnots",
                                          literal_label("Cubic Spline Knots and Parameters"));
  ColumnSpec parameter{kColumnCharacter, "Parameter", bayes->parameter_text};
  parameter.width = kKnotParameterWidth;
  add_table_column(table, parameter);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Knot", &bayes->table_row[1]});
  end_table_columns(table);
}

void define_fit_statistics_object(ProcedureState* state, BayesSettings* bayes) {
  HostObject* table = create_table_object(state, &bayes->fit_statistics_object, "FitStatistics",
                                          catalogue_label(kLabelFitStatistics));
  ColumnSpec criterion{kColumnCharacter, "Criterion", bayes->criterion_text};
  criterion.width = kCriterionTextWidth;
  add_table_column(table, criterion);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Value", &bayes->table_row[0]});
  end_table_columns(table);
}

}  // namespace

void select_loglik_value_bayes(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  // The piecewise model's evaluators come with that model.
  if (bayes->interval_count != 0) return;
  if (LoglikValueFn member = loglik_value_member(state, false)) bayes->loglik_value = member;
}

int32_t bind_bayes_inputs(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const int32_t columns = state->model_design->column_count;
  if (bayes->spline_count > 0) {
    bayes->n_parms = bayes->spline_count + 1 + columns;
  } else {
    select_loglik_value_bayes(state);
    bayes->n_parms = bayes->interval_count + columns + (bayes->zellner != nullptr && bayes->zellner->random_tau);
    bayes->raw_row_length = bayes->n_parms;
  }
  bayes->sample_row = make_step_array<double>(state, 2.0 * bayes->n_parms + 2);
  bayes->chain_sums = make_step_array<double>(state, 2.0 * bayes->n_parms + 2);
  if (bind_bayes_data_sets(state) != 0) return 1;
  if (state->noprint) return 0;
  // The generated names of the piecewise and spline parameters, and the
  // frailty model's Theta, fit the least width.
  const bool generated = bayes->interval_count > 0 || bayes->spline_count > 0 || state->random_spec != nullptr;
  bayes->parameter_text_width = std::max(longest_parameter_name(state, columns), generated ? kLeastPiecewiseWidth : 1);
  bayes->parameter_text = make_step_array<char>(state, bayes->parameter_text_width);
  define_estimates_object(state, bayes);
  define_fit_statistics_object(state, bayes);
  if (bayes->spline_count > 0) define_knots_object(state, bayes);
  return 0;
}
