// The plot data of the diagnostic plots: every kept draw of the first chain
// with the iteration, each parameter in a column "Y<i>" labelled by its
// name. It is plot data (not listed), readable by its data name.
#include <cstdio>

#include "bayes/report/diagnostic_plots.h"
#include "bayes/report/report_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "mcmc/posterior_sample_reader.h"

namespace {

// Streams the draws through one row buffer into a new plot data object. The table columns and the
// sample reader are bound to the same `row`, so each successful read refills it and the next emit
// writes it out without a copy between them. Slot 0 holds the iteration and slot 1 + j parameter
// j. The columns must be complete before the instance is opened, and the rows ended before it is
// closed.
constexpr int32_t kColumnNameSize = 16;
constexpr int32_t kPlotDataFlag = 1;

}  // namespace

void define_plot_sample(ProcedureState* state, const PosteriorSampleSource& source,
                        char (&data_name)[kInstanceNameBufferSize]) {
  const int32_t n = source.parameter_count;
  GroupArrays arrays(&state->ledger);
  // The count is formed as a double, so adding the iteration's slot cannot overflow an int32_t. If
  // the allocation fails, `data_name` is left as the caller passed it.
  double* row = arrays.make<double>(n + 1.0, "the plot sample");
  if (arrays.failed()) return;
  HostObject* table = nullptr;
  create_table_object(&state->output, &table, "PlotSample", catalogue_label(kLabelPlotSample));
  add_table_column(table, ColumnSpec{kColumnNumeric, "Iteration", &row[0]});
  for (int32_t j = 0; j < n; ++j) {
    char name[kColumnNameSize];
    // `j` has at most 10 digits, so the name takes at most 12 bytes with its terminator.
    std::snprintf(name, sizeof name, "Y%d", j);
    ColumnSpec column{kColumnNumeric, name, &row[1 + j]};
    column.label = host_text_from_literal(source.names[j].text, source.names[j].length);
    column.column_template = "GenericVariable";
    add_table_column(table, column);
  }
  end_table_columns(table);
  // The result argument must stay first, as the instance is read back from `open[0]` after the
  // call.
  MethodArgument open[] = {object_result_argument(kKeyPositional), object_argument(kKeyPositional, table),
                           text_argument(kKeyTemplate, "Quor.Tolma.PosteriorSample"),
                           integer_argument(kKeyPlotData, kPlotDataFlag),
                           address_argument(kKeyDataObjectName, data_name, kArgBuffer)};
  check_host_call(invoke_method(state->output.output_manager, nullptr, kMethodOpenInstance, 5, open));
  auto* instance = static_cast<HostObject*>(open[0].value.pointer);
  PosteriorSampleReader reader(state->output.output_manager, source.data_name, source.iteration_column, n, row,
                               source.parameter_columns);
  reader.rewind();
  // The limit is tested before the read, so no draw beyond `kept` is fetched; a sample that ends
  // sooner just gives fewer rows.
  for (int32_t k = 0; k < source.kept && reader.next(); ++k) emit_table_row(table);
  reader.close();
  end_table_rows(table, kKeyEndRows300);
  close_table_instance(state->output.output_manager, instance);
}
