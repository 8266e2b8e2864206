// IterHistory (ITPRINT): the rows the Newton-Raphson loop wrote to the
// iteration-history file, one per iteration, with a Ridge column under
// ridging and a Step column under step halving; then the gradient at the
// last iteration; both in an output group "Itprint". Only the parameters
// of the current model are shown.
#include "inference/iteration_history_table.h"

#include <algorithm>

#include "dataprep/group_arrays.h"
#include "dataprep/group_files.h"
#include "likelihood/derivative_block.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "inference/matrix_output.h"

namespace {

// Catalogue-0 texts: the table's label and its columns, the gradient's
// label and title.
constexpr int32_t kTextHistoryLabel = 56;
constexpr int32_t kTextIteration = 57, kTextStep = 58, kTextLoglik = 59, kTextRidge = 60;
constexpr int32_t kTextGradientTitle = 61, kTextGradientLabel = 65;
constexpr int32_t kStepLabelWidth = 8;
// Longest column name taken from a parameter's name.
constexpr int32_t kColumnNameLimit = 256;
constexpr uint16_t kKeyGroupFlag435 = 435;

// The output group that holds the history and the gradient.
HostObject* open_history_group(OutputSetup* output) {
  MethodArgument create[] = {text_argument(kKeyName, "Itprint"), integer_argument(kKeyGroupFlag435, 0),
                             object_result_argument(kKeyResultObject)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodCreateChild, 3, create));
  return static_cast<HostObject*>(create[2].value.pointer);
}

HostObject* define_history_table(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                                 OutputSetup* output, IterationHistoryRow* row) {
  HostObject* table = nullptr;
  create_table_object(output, &table, "IterHistory", catalogue_label(kTextHistoryLabel));
  add_table_column(table, {kColumnNumeric, "Iteration", &row->iteration, catalogue_label(kTextIteration)});
  if (settings->ridging != 0)
    add_table_column(table, {kColumnNumeric, "Ridge", &row->ridge_value, catalogue_label(kTextRidge)});
  else
    add_table_column(table, {kColumnCharacter, "Step", row->step_label, catalogue_label(kTextStep), kStepLabelWidth});
  add_table_column(table, {kColumnNumeric, "LogLikelihood", &row->loglik, catalogue_label(kTextLoglik)});
  for (int32_t j = 0; j < data->param_count; ++j) {
    if (fit->param_status[j] >= '2') continue;
    const ColumnNameRef& name = design->parameter_names[j];
    char text[kColumnNameLimit + 1];
    const int32_t length = std::min(name.length, kColumnNameLimit);
    std::copy(name.text, name.text + length, text);
    text[length] = '\0';
    add_table_column(table, {kColumnNumeric, text, row->coefficients() + j, literal_label(text), 0, "GenericXvar"});
  }
  end_table_columns(table);
  return table;
}

// The score row at the last evaluation, with the parameters' names: those
// of the current model only, when effects have left it.
void print_last_gradient(StepLedger* ledger, DesignRoom* design, PreparedData* data, FitState* fit,
                         OutputSetup* output) {
  const int32_t p = data->param_count;
  const double* gradient = fit->derivative_block + score_row_offset(p);
  const ColumnNameRef* names = design->parameter_names;
  int32_t k = p;
  if (fit->effects_in_model < design->model.design->effect_count) {
    GroupArrays arrays(ledger);
    auto* compact = arrays.make<double>(p, "the last gradient");
    auto* compact_names = arrays.make<ColumnNameRef>(p, "the last gradient's names");
    if (arrays.failed()) return;
    k = 0;
    for (int32_t j = 0; j < p; ++j) {
      if (fit->param_status[j] >= '2') continue;
      compact[k] = gradient[j];
      compact_names[k++] = names[j];
    }
    gradient = compact;
    names = compact_names;
  }
  if (k == 0) return;
  write_matrix_output(output, {"Quor.Tolma.Matrix", "LastGradient", kTextGradientLabel, kTextGradientTitle, gradient, 1,
                              k, false, names, nullptr, nullptr, 0, false});
}

}  // namespace

int32_t print_iteration_history(ProcedureState* state) {
  IterationHistory* history = state->fit.iteration_history;
  auto* row = static_cast<IterationHistoryRow*>(history->row);
  HostObject* group = open_history_group(&state->output);
  HostObject* table =
      define_history_table(&state->settings, &state->design, &state->data, &state->fit, &state->output, row);
  const bool piecewise = state->settings.bayes != nullptr && state->settings.bayes->interval_count != 0;
  HostObject* instance = open_table_instance(state->output.output_manager, table,
                                             piecewise ? "Quor.Tolma.ProfileIterHistory" : "Quor.Tolma.IterHistory");
  state->output.current_table = instance;
  rewind_group_file(history->file);
  for (int32_t n = 0; n <= history->last_iteration; ++n) {
    read_group_file(history->file, row, history->row_length);
    emit_table_row(table);
  }
  end_table_rows(table);
  close_table_instance(state->output.output_manager, instance);
  empty_group_file(history->file);
  print_last_gradient(&state->ledger, &state->design, &state->data, &state->fit, &state->output);
  check_host_call(complete_host_object(group));
  return 0;
}
