// The spline-baseline analysis's OUTEST= rows: the maximum-likelihood
// estimates (PARMS) and, with COVOUT, their covariance (COV), over the data
// set's parameter variables: Gamma1 .. Gamma(n+1), then every design column
// of the step. A column the screening dropped, or that the BY group's
// design lacks, is missing in every row and has an all-missing COV row
// under its name.
#include "bayes/models/spline/spline_outputs.h"

#include <algorithm>

#include "bayes/models/spline/spline_model.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/step_memory.h"
#include "inference/outest_output.h"
#include "missing_values.h"
#include "packed_index.h"

namespace {

double missing() { return make_missing_value(kMissingOrdinary); }

struct OutestLayout {
  int32_t gammas;          // n + 1
  int32_t total;           // gammas + the step's design columns
  int32_t* position;       // per model parameter, its variable
};

void write_values_row(StepLedger* ledger, OutputSetup* output, const OutestLayout& layout, double* values) {
  write_outest_observation(ledger, output, values);
  std::fill(values, values + layout.total, missing());
}

}  // namespace

void write_spline_outest_rows(ProcedureState* state) {
  if (state->output.outest_output == nullptr) return;
  const SplineModel* m = spline_model_of(&state->settings);
  const BayesSettings* bayes = state->settings.bayes;
  const int32_t step_columns = state->design.model_design->column_count;
  OutestLayout layout{m->n_gamma_stratum, m->n_gamma_stratum + step_columns, nullptr};
  if (state->output.outest_values == nullptr)
    state->output.outest_values = make_step_array<double>(&state->ledger, layout.total + 1.0);
  GroupArrays arrays(&state->ledger);
  layout.position = arrays.make<int32_t>(std::max(m->n_param, 1), "the OUTEST= columns");
  if (arrays.failed()) return;
  for (int32_t i = 0; i < m->n_gamma; ++i) layout.position[i] = i;
  for (int32_t k = 0; k < m->n_coef; ++k) layout.position[m->n_gamma + k] = layout.gammas + m->coef_columns[k];
  double* values = state->output.outest_values;
  std::fill(values, values + layout.total, missing());

  state->output.outest_row->log_likelihood = m->ml_log_likelihood;
  set_outest_status(&state->output, m->optimizer_status < 0 ? kFitNotConverged : kFitConverged);
  set_outest_type(&state->output, "PARMS");
  const VariableEntry* response = state->design.model.responses[0].variable;
  set_outest_name(&state->ledger, &state->output, response->name, response->name_length);
  for (int32_t u = 0; u < m->n_param; ++u) values[layout.position[u]] = m->estimate[u];
  write_values_row(&state->ledger, &state->output, layout, values);
  if (!state->settings.covout) return;

  set_outest_type(&state->output, "COV");
  int32_t u = 0;
  for (int32_t t = 0; t < layout.total; ++t) {
    if (u < m->n_param && layout.position[u] == t) {
      const ColumnNameRef& name = bayes->parm_names[u];
      set_outest_name(&state->ledger, &state->output, name.text, name.length);
      if (m->covariance != nullptr)
        for (int32_t k = 0; k < m->n_param; ++k)
          values[layout.position[k]] = m->covariance[packed_symmetric_index(u, k)];
      ++u;
    } else {
      const ColumnNameRef& name = state->design.parameter_names[t - layout.gammas];
      set_outest_name(&state->ledger, &state->output, name.text, name.length);
    }
    write_values_row(&state->ledger, &state->output, layout, values);
  }
}
