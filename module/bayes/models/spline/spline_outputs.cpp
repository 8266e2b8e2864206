// Two outputs of the spline-baseline analysis that re-arrange what is
// computed already:
//   - OUTEST=: the maximum-likelihood estimates (PARMS) and, with COVOUT,
//     their covariance (COV), over the data set's parameter variables:
//     Gamma1 .. Gamma(n+1), then every design column of the step. A column
//     the screening dropped, or that the BY group's design lacks, is
//     missing in every row and has an all-missing COV row under its name;
//   - PlotSample: the kept draws again, Iteration and one column Y0, Y1, ...
//     per parameter labelled with its name, as plot data for the diagnostic
//     plots.
#include "bayes/models/spline/spline_outputs.h"

#include <algorithm>
#include <cstring>

#include "bayes/models/spline/spline_model.h"
#include "data_set.h"
#include "dataprep/group_arrays.h"
#include "frontend/bayes_settings.h"
#include "frontend/output_rows.h"
#include "frontend/step_memory.h"
#include "frontend/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "inference/outest_output.h"
#include "missing_values.h"
#include "numeric/packed_index.h"

namespace {

// _STATUS_ of a fit that converged, and of one that did not.
constexpr int32_t kFitConverged = 0;
constexpr int32_t kFitFailed = 2;
constexpr int32_t kLabelPlotSample = 562;
constexpr char kGenericVariable[] = "GenericVariable";
// "Y%i" of up to 10 digits, a NUL included.
constexpr int32_t kColumnNameRoom = 16;

double missing() { return make_missing_value(kMissingOrdinary); }

struct OutestLayout {
  int32_t gammas;          // n + 1
  int32_t total;           // gammas + the step's design columns
  int32_t* position;       // per model parameter, its variable
};

void write_values_row(ProcedureState* state, const OutestLayout& layout, double* values) {
  write_outest_observation(state, values);
  std::fill(values, values + layout.total, missing());
}

}  // namespace

void write_spline_outest_rows(ProcedureState* state) {
  if (state->outest_output == nullptr) return;
  const SplineModel* m = spline_model_of(state);
  const BayesSettings* bayes = state->bayes;
  const int32_t step_columns = state->model_design->column_count;
  OutestLayout layout{m->n_gamma_stratum, m->n_gamma_stratum + step_columns, nullptr};
  if (state->outest_values == nullptr) state->outest_values = make_step_array<double>(state, layout.total + 1.0);
  GroupArrays arrays(state);
  layout.position = arrays.make<int32_t>(std::max(m->n_param, 1), "the OUTEST= columns");
  if (arrays.failed()) return;
  for (int32_t i = 0; i < m->n_gamma; ++i) layout.position[i] = i;
  for (int32_t k = 0; k < m->n_coef; ++k) layout.position[m->n_gamma + k] = layout.gammas + m->coef_columns[k];
  double* values = state->outest_values;
  std::fill(values, values + layout.total, missing());

  state->outest_row->log_likelihood = m->ml_log_likelihood;
  set_outest_status(state, m->optimizer_status < 0 ? kFitFailed : kFitConverged);
  set_outest_type(state, "PARMS");
  const VariableEntry* response = state->model.responses[0].variable;
  set_outest_name(state, response->name, response->name_length);
  for (int32_t u = 0; u < m->n_param; ++u) values[layout.position[u]] = m->estimate[u];
  write_values_row(state, layout, values);
  if (!state->covout) return;

  set_outest_type(state, "COV");
  int32_t u = 0;
  for (int32_t t = 0; t < layout.total; ++t) {
    if (u < m->n_param && layout.position[u] == t) {
      const ColumnNameRef& name = bayes->parm_names[u];
      set_outest_name(state, name.text, name.length);
      if (m->covariance != nullptr)
        for (int32_t k = 0; k < m->n_param; ++k)
          values[layout.position[k]] = m->covariance[packed_symmetric_index(u, k)];
      ++u;
    } else {
      const ColumnNameRef& name = state->parameter_names[t - layout.gammas];
      set_outest_name(state, name.text, name.length);
    }
    write_values_row(state, layout, values);
  }
}

void define_spline_plot_sample(ProcedureState* state, const ColumnNameRef* names) {
  BayesSettings* bayes = state->bayes;
  const int32_t n = bayes->n_parms;
  double* row = bayes->sample_row;
  HostObject* table = nullptr;
  create_table_object(state, &table, "PlotSample", catalogue_label(kLabelPlotSample));
  ColumnSpec iteration{kColumnNumeric, "Iteration", &row[0]};
  iteration.label = literal_label("Iteration");
  add_table_column(table, iteration);
  for (int32_t j = 0; j < n; ++j) {
    char name[kColumnNameRoom];
    (void)host_format_text(name, sizeof name, "Y%i", j);
    ColumnSpec column{kColumnNumeric, name, &row[1 + j]};
    column.label = host_text_from_literal(names[j].text, names[j].length);
    column.column_template = kGenericVariable;
    add_table_column(table, column);
  }
  end_table_columns(table);

  // The drawn sample, read back by its name: Iteration and the parameters
  // into the row the columns read. The plot sample's own name then takes
  // its place, for the plots.
  DataSetHandle* reader = nullptr;
  const char* sample_name = bayes->posterior_data;
  MethodArgument open_data[] = {
      text_object_argument(kKeyDataObjectName,
                           host_text_from_literal(sample_name, static_cast<int32_t>(std::strlen(sample_name)))),
      address_argument(kKeyHandleSlot, static_cast<void*>(&reader))};
  check_host_call(invoke_method(state->output_manager, nullptr, kMethodOpenOutputData, 2, open_data));
  check_host_call(host_set_read_mode(reader, kReadModeByGroups, 0, 0));
  VariableList* binding = nullptr;
  check_host_call(host_begin_variable_list(reader, n + 1, &binding));
  for (int32_t v = 0; v <= n; ++v) check_host_call(host_define_variable(binding, v + 1, 0, &row[v], 8, kBindRaw, 0, 0));
  check_host_call(host_end_variable_list(binding));

  MethodArgument open[] = {object_result_argument(kKeyPositional), object_argument(kKeyPositional, table),
                           text_argument(kKeyTemplate, "Quor.Tolma.PosteriorSample"), flag_argument(kKeyPlotData, 1),
                           address_argument(kKeyDataObjectName, bayes->posterior_data, kArgBuffer)};
  check_host_call(invoke_method(state->output_manager, nullptr, kMethodOpenInstance, 5, open));
  state->current_table = static_cast<HostObject*>(open[0].value.pointer);
  for (int32_t k = 0; k < bayes->kept_count; ++k) {
    ReadRequest request{};
    request.handle = reader;
    check_host_call(host_read_observation(&request));
    if (reader->observation_available == 0) break;
    check_host_call(host_write_observation(binding, row));
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows300);
  close_table_instance(state->output_manager, state->current_table);
  MethodArgument close[] = {address_argument(kKeyHandleSlot, static_cast<void*>(&reader))};
  check_host_call(invoke_method(state->output_manager, nullptr, kMethodCloseOutputData, 1, close));
}
