// What the ASSESS checks share: the p-value of a supremum test, the
// plot-data instances, the graphs and the supremum-test tables.
#include <algorithm>
#include <cstring>

#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "assess/assess_checks.h"
#include "assess/assess_messages.h"

// Turns the checks' numbers into host output: plot-data instances, graph requests and one table of
// tests. The entries share the run's output state: opening an instance or printing the table
// replaces `current_table`, and the table also writes through the shared row buffers. Parameter
// names for graphs and table rows pass through one helper, so both get the same length guard. A
// graph's subtitle and p-value are handed in ready-made; the table reads its p-values from the
// run's collected rows and empties that list when done.
int32_t assess_draw_count(const AssessRequest& request) { return std::max(request.resample, request.npaths); }

// `suprema[0]` is the observed supremum and `suprema[1]` to `suprema[resample]` the simulated
// ones, so the array needs resample + 1 entries. With 1000 resamples of which 37 reach the
// observed value, the result is 37 / 1000 = 0.037.
double supremum_p_value(const AssessRun& run, const double* suprema) {
  const int32_t resample = run.request->resample;
  // Without resampling there is nothing to count, and the division below would be by zero.
  if (resample <= 0) return 0.0;
  // A simulated supremum equal to the observed one counts as at least as
  // large; draws beyond RESAMPLE only give paths.
  int32_t count = 0;
  for (int32_t m = 1; m <= resample; ++m)
    if (suprema[m] >= suprema[0]) ++count;
  return static_cast<double>(count) / resample;
}

// The result points at the design's own text and copies nothing, so it is valid only as long as
// that text is. A negative length becomes 0.
ColumnNameRef assess_parameter_name(const DesignRoom* design, int32_t parameter) {
  const ColumnNameRef& name = design->parameter_names[parameter];
  return {std::max(name.length, 0), name.text};
}

HostObject* open_plot_data(AssessRun& run, HostObject* object, const char* template_name, char* name) {
  ProcedureState* state = run.state;
  MethodArgument arguments[] = {object_result_argument(kKeyPositional), object_argument(kKeyPositional, object),
                                text_argument(kKeyTemplate, template_name),
                                address_argument(kKeyDataObjectName, name, kArgBuffer),
                                integer_argument(kKeyPlotData, run.request->print_phantom ? 0 : 1)};
  check_host_call(invoke_method(state->output.output_manager, nullptr, kMethodOpenInstance, 5, arguments));
  // The first argument is the result slot, so it holds the instance only after the call has passed
  // its check.
  auto* instance = static_cast<HostObject*>(arguments[0].value.pointer);
  state->output.current_table = instance;
  return instance;
}

// Cases run from most to least specific. With `most` 0, 20 paths of 1000 resamples read as the
// first 20, and 20 of 20 as all 20.
TextObject* path_subtitle(int32_t paths, int32_t resample, int32_t most) {
  if (paths == 0) return catalogue_label(kLabelObservedPathOnly);
  if (paths == 1) return catalogue_label(resample > 1 ? kLabelFirstSimulatedPath : kLabelOneSimulatedPath);
  // A positive `most` caps the number quoted: 50 paths with `most` 20 are described as the first
  // 20.
  if (most > 0 && paths >= most) return host_text_from_message(kCatalogueProcedure, kMessageFirstSimulatedPaths, most);
  return host_text_from_message(kCatalogueProcedure,
                                paths < resample ? kMessageFirstSimulatedPaths : kMessageAllSimulatedPaths, paths);
}

void request_assess_graph(AssessRun& run, const AssessGraph& graph, const char* data_name, int32_t parameter,
                          TextObject* subtitle, bool with_test, double p_value) {
  if (!run.graphs) return;
  const ColumnNameRef name = assess_parameter_name(&run.state->design, parameter);
  const AssessRequest& request = *run.request;
  // Room for exactly the longest list: ten arguments for every graph and four more with the test.
  // A further name and value pair needs a larger array.
  MethodArgument arguments[14];
  int32_t n = 0;
  arguments[n++] = text_argument(kKeyName, graph.name);
  arguments[n++] = text_object_argument(kKeyLabel, catalogue_label(graph.label));
  arguments[n++] = text_argument(kKeyTemplate, graph.template_name);
  arguments[n++] = block_argument(kKeyGraphData, kArgArray27, 1, data_name);
  // Each dynamic is a name argument followed directly by its value, so the two must stay adjacent.
  arguments[n++] = text_argument(kKeyDynamicName, "Var");
  arguments[n++] = text_argument(kKeyDynamicValue, name.text, name.length);
  arguments[n++] = text_argument(kKeyDynamicName, "secondTitle");
  arguments[n++] = text_object_argument(kKeyDynamicValue, subtitle);
  arguments[n++] = text_argument(kKeyDynamicName, "nPath");
  arguments[n++] = integer_argument(kKeyDynamicValue, request.npaths);
  if (with_test) {
    arguments[n++] = text_argument(kKeyDynamicName, "Resample");
    arguments[n++] = integer_argument(kKeyDynamicValue, request.resample);
    arguments[n++] = text_argument(kKeyDynamicName, "pvalue");
    arguments[n++] = double_argument(kKeyDynamicValue, p_value);
  }
  check_host_call(invoke_method(run.state->output.output_manager, nullptr, kMethodOpenGraph, n, arguments));
}

void print_supremum_table(AssessRun& run, const char* name, int32_t label, const char* template_name) {
  ProcedureState* state = run.state;
  // At least one character, and no more than `row_text` holds, since each name is padded to this
  // width in that buffer.
  const int32_t width = std::clamp<int32_t>(state->design.parameter_name_width, 1, sizeof state->output.row_text);
  double* row = state->output.table_row_buffer;
  HostObject* table = nullptr;
  create_table_object(&state->output, &table, name, catalogue_label(label), 1);
  // Columns are bound to addresses, not values: each row is formed by overwriting `row_text` and
  // `row` before it is emitted.
  ColumnSpec variable{kColumnCharacter, "Variable", state->output.row_text};
  variable.width = width;
  add_table_column(table, variable);
  ColumnSpec largest{kColumnNumeric, "MaxAbsValue", &row[0]};
  largest.label = literal_label("Maximum Absolute Value");
  add_table_column(table, largest);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Replications", &row[1]});
  // Slots do not follow column order: the seed is shown before the p-value but sits in slot 3, the
  // p-value in slot 2. The assignments in the row loop must match.
  add_table_column(table, ColumnSpec{kColumnNumeric, "Seed", &row[3]});
  ColumnSpec p_value{kColumnNumeric, "pvalue", &row[2]};
  p_value.label = literal_label("Pr > MaxAbsVal");
  add_table_column(table, p_value);
  end_table_columns(table);
  HostObject* instance = open_table_instance(state->output.output_manager, table, template_name);
  state->output.current_table = instance;
  for (int32_t r = 0; r < run.row_count; ++r) {
    const SupremumRow& out = run.rows[r];
    const ColumnNameRef parameter = assess_parameter_name(&state->design, out.parameter);
    copy_padded(parameter.text, parameter.length, state->output.row_text, width);
    row[0] = out.observed;
    row[1] = run.request->resample;
    row[2] = out.p_value;
    row[3] = static_cast<double>(run.request->stream_seed);
    emit_table_row(table);
  }
  end_table_rows(table);
  close_table_instance(state->output.output_manager, instance);
  // Empties the list so that rows gathered later start a new table instead of repeating these.
  run.row_count = 0;
}
