// The OUTEST= data set after a converged fit: the estimates (PARMS) and,
// with COVOUT, their covariance rows (COV; COVM and COVS when both kinds
// are asked for), one observation each. Under BAYES the rows are those of
// the maximum-likelihood estimates the analysis starts from, the interval
// parameters of the piecewise model ahead of the coefficients.
//
// A parameter not in the model, or not estimated by the fit, is missing in
// every row, never 0. With BY groups the data set's variables are those of
// the whole input: a group's parameters are placed by name, and a parameter
// the group lacks is missing.
#include "inference/outest_rows.h"

#include <algorithm>
#include <cstring>

#include "data_set.h"
#include "dataprep/group_arrays.h"
#include "likelihood/derivative_block.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "inference/inference_messages.h"
#include "inference/outest_output.h"
#include "inference/test_hypotheses.h"
#include "missing_values.h"

namespace {

double missing() { return make_missing_value(kMissingOrdinary); }

void set_text(char* field, int32_t width, const char* text, int32_t length) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, text, static_cast<size_t>(std::clamp(length, 0, width)));
}

// The group's rows are written over the step's parameter variables: the
// `lead` baseline parameters of the BAYES model, which every group has,
// then the design columns.
struct OutestWriter {
  StepLedger* ledger;
  DesignRoom* design;
  OutputSetup* output;
  const int32_t* map;        // per step column, its group column or -1
  const double* group;       // the group's values of the row: the lead ones, then its columns
  int32_t lead;
  int32_t step_count;
};

// Places the row's group values by name and writes the observation.
void write_row(const OutestWriter& w, double offset_slot) {
  if (w.output->outest_output == nullptr) return;
  double* values = w.output->outest_values;
  std::copy_n(w.group, w.lead, values);
  for (int32_t j = 0; j < w.step_count; ++j)
    values[w.lead + j] = w.map[j] >= 0 ? w.group[w.lead + w.map[j]] : missing();
  values[w.lead + w.step_count] = offset_slot;
  write_outest_observation(w.ledger, w.output, values);
}

// The rows' texts: TIES=, the fit's status and its log likelihood.
void set_fit_texts(StepSettings* settings, FitState* fit, OutputSetup* output) {
  OutestRow* row = output->outest_row;
  const char* ties = ties_method_name(settings->ties);
  set_text(row->ties, sizeof row->ties, ties, static_cast<int32_t>(std::strlen(ties)));
  set_outest_status(output, fit->fit_status);
  row->log_likelihood = fit->log_likelihood;
}

void set_response_name(StepLedger* ledger, DesignRoom* design, OutputSetup* output) {
  const VariableEntry* response = design->model.responses[0].variable;
  set_outest_name(ledger, output, response->name, response->name_length);
}

// The OFFSET= row after the COV rows: 0 for every parameter estimated,
// missing for the others.
template <class Estimated>
void write_offset_row(const OutestWriter& w, int32_t count, double* group, Estimated estimated) {
  const VariableEntry* offset = w.design->model.offset_var->variable;
  set_outest_name(w.ledger, w.output, offset->name, offset->name_length);
  for (int32_t l = 0; l < count; ++l) group[l] = estimated(l) ? 0.0 : missing();
  write_row(w, 0.0);
}

bool estimated(const FitState* fit, int32_t k) { return fit->param_status[k] < '2' && fit->sweep_status[k] == '1'; }

}  // namespace

void write_outest_rows(ProcedureState* state) {
  if (state->output.outest_output == nullptr) return;
  const int32_t p = state->data.param_count;
  const int32_t step_count = state->design.model_design->column_count;
  if (state->output.outest_values == nullptr)
    state->output.outest_values = make_step_array<double>(&state->ledger, step_count + 1.0);
  GroupArrays arrays(&state->ledger);
  auto* map = arrays.make<int32_t>(step_count, "the OUTEST= columns");
  auto* group = arrays.make<double>(p, "the OUTEST= row");
  if (arrays.failed()) return;
  map_step_columns_to_group(&state->design, &state->data, map);
  OutestWriter writer{&state->ledger, &state->design, &state->output, map, group, 0, step_count};
  set_fit_texts(&state->settings, &state->fit, &state->output);
  auto set_name = [&](const char* text, int32_t length) {
    set_outest_name(&state->ledger, &state->output, text, length);
  };

  set_outest_type(&state->output, "PARMS");
  set_response_name(&state->ledger, &state->design, &state->output);
  for (int32_t k = 0; k < p; ++k) group[k] = state->fit.param_status[k] < '2' ? state->fit.beta[k] : missing();
  write_row(writer, 1.0);
  if (!state->settings.covout) return;

  const ColumnNameRef* names = state->design.active_parameter_names != nullptr ? state->design.active_parameter_names
                                                                               : state->design.parameter_names;
  const bool model_based = (state->settings.cov_kind & kCovarianceModel) != 0;
  const bool sandwich = (state->settings.cov_kind & kCovarianceRobust) != 0;
  for (int32_t kind = 0; kind < 2; ++kind) {
    if (!(kind == 0 ? model_based : sandwich)) continue;
    const double* covariance = kind == 0 ? state->fit.covariance : state->fit.robust_covariance;
    const char* type = !(model_based && sandwich) ? "COV" : kind == 0 ? "COVM" : "COVS";
    set_outest_type(&state->output, type);
    for (int32_t k = 0; k < p; ++k) {
      set_name(names[k].text, names[k].length);
      const bool row_estimated = estimated(&state->fit, k);
      for (int32_t l = 0; l < p; ++l)
        group[l] = row_estimated && estimated(&state->fit, l) ? covariance[packed_symmetric_index(k, l)] : missing();
      write_row(writer, row_estimated ? 0.0 : missing());
    }
    if (state->settings.has_offset)
      write_offset_row(writer, p, group, [&](int32_t l) { return estimated(&state->fit, l); });
  }
}

void write_outest_bayes_mle(ProcedureState* state, const double* covariance) {
  if (state->output.outest_output == nullptr) return;
  const BayesSettings* bayes = state->settings.bayes;
  const int32_t k = bayes->interval_count, p = state->data.param_count, n = k + p;
  const int32_t step_count = state->design.model_design->column_count;
  if (state->output.outest_values == nullptr)
    state->output.outest_values = make_step_array<double>(&state->ledger, k + step_count + 1.0);
  GroupArrays arrays(&state->ledger);
  auto* map = arrays.make<int32_t>(std::max(step_count, 1), "the OUTEST= columns");
  auto* group = arrays.make<double>(std::max(n, 1), "the OUTEST= row");
  if (arrays.failed()) return;
  map_step_columns_to_group(&state->design, &state->data, map);
  const OutestWriter writer{&state->ledger, &state->design, &state->output, map, group, k, step_count};
  const char* mask = bayes->parm_mask;
  const auto estimated = [mask](int32_t j) { return mask[j] == '1'; };
  set_fit_texts(&state->settings, &state->fit, &state->output);

  // An interval without events has its maximum at the hazard 0, as the Mle
  // table shows it (a log hazard of minus infinity is missing); a
  // parameter the fit could not estimate is missing.
  set_outest_type(&state->output, "PARMS");
  set_response_name(&state->ledger, &state->design, &state->output);
  for (int32_t j = 0; j < n; ++j)
    group[j] = estimated(j) ? bayes->mle[j] : mask[j] == '2' && !bayes->log_hazard ? 0.0 : missing();
  write_row(writer, 1.0);
  if (!state->settings.covout) return;

  set_outest_type(&state->output, "COV");
  for (int32_t j = 0; j < n; ++j) {
    set_outest_name(&state->ledger, &state->output, bayes->parm_names[j].text, bayes->parm_names[j].length);
    for (int32_t l = 0; l < n; ++l)
      group[l] = estimated(j) && estimated(l) ? covariance[packed_symmetric_index(j, l)] : missing();
    write_row(writer, 0.0);
  }
  if (state->settings.has_offset) write_offset_row(writer, n, group, estimated);
}
