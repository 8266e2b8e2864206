// The scaled Schoenfeld residuals as a data object, in ascending
// transformed time: the event time, one column per parameter of the final
// model (its scaled residual plus its estimate) and, except under
// IDENTITY, the transformed time; and one residual plot per estimated
// parameter.
#include <algorithm>
#include <cstring>

#include "data_set.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "inference/inference_messages.h"
#include "inference/ph_residual_test.h"
#include "variable_entry.h"

namespace {

// The output manager's request that announces a data object bound for a
// data set, and the context and kind of the publisher that copies one.
constexpr char kForDataSet[] = "DS";
constexpr char kPublisherContext[] = "ZYM";
constexpr char kPublisherKind[] = "Data";

// The transformed-time column: its name and the label's message.
const char* transformed_time_name(int32_t transform) {
  // The null result for a transform not listed here, IDENTITY among them, carries meaning for both
  // callers: the object then gets no transformed-time column, and the plots take the time variable
  // itself as their x axis.
  switch (transform) {
    case kZphRank: return "Rank";
    case kZphKaplanMeier: return "KM";
    case kZphLog: return "logTime";
    default: return nullptr;
  }
}

// Binds each column to a fixed slot of `row`: the time at 0, parameter j at 1 + j, the transformed
// time at p + 1. With p = 3 that is slot 0, slots 1 to 3 and slot 4. The columns keep these
// addresses, so the caller fills the same buffer before each emitted row and must not move or free
// it while rows are still to come.
HostObject* define_residual_object(DesignRoom* design, PreparedData* data, FitState* fit, OutputSetup* output,
                                   const ZphRequest* zph, double* row, const VariableEntry* time) {
  HostObject* object = nullptr;
  create_table_object(output, &object, "ScaledSchoenfeldResiduals", literal_label("Scaled Schoenfeld Residuals"));
  ColumnSpec time_column{kColumnNumeric, time->name, &row[0]};
  time_column.name_length = time->name_length;
  add_table_column(object, time_column);
  const int32_t p = data->param_count;
  for (int32_t j = 0; j < p; ++j) {
    // A parameter left out here loses its column but keeps its slot, so the later ones do not
    // move: with p = 3 and parameter 1 skipped, the parameter columns read slots 1 and 3.
    if (fit->param_status[j] >= '2') continue;
    const ColumnNameRef& name = design->parameter_names[j];
    ColumnSpec parameter{kColumnNumeric, name.text, &row[1 + j]};
    parameter.name_length = name.length;
    parameter.label = host_text_from_message(kCatalogueProcedure, kMessageZphResidualLabel, name.length, name.text);
    add_table_column(object, parameter);
  }
  // Without a name the column is left out, though the row still carries its last value, by which
  // the rows are sorted.
  if (const char* name = transformed_time_name(zph->transform)) {
    ColumnSpec transformed{kColumnNumeric, name, &row[p + 1]};
    // The KM label is a fixed catalogue text; the other two are messages that take in the time
    // variable's name.
    transformed.label = zph->transform == kZphKaplanMeier
                            ? catalogue_label(kLabelZphKaplanMeier)
                            : host_text_from_message(kCatalogueProcedure,
                                                     zph->transform == kZphRank ? kMessageZphRankLabel
                                                                                : kMessageZphLogTimeLabel,
                                                     time->name_length, time->name);
    add_table_column(object, transformed);
  }
  end_table_columns(object);
  return object;
}

// Opens the instance and gives back the name the host gave its data.
HostObject* open_named_instance(OutputSetup* output, HostObject* object, char* name) {
  // The call answers in two places: the new instance comes back in the first argument, and the
  // data's name is written into the caller's buffer, which has to be kInstanceNameBufferSize long.
  MethodArgument arguments[] = {object_result_argument(kKeyPositional), object_argument(kKeyPositional, object),
                                text_argument(kKeyTemplate, "Quor.Tolma.zphPhantom"),
                                address_argument(kKeyDataObjectName, name, kArgBuffer)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodOpenInstance, 4, arguments));
  return static_cast<HostObject*>(arguments[0].value.pointer);
}

// The plots find their data by `data_name` alone, so this runs once the instance that holds the
// rows has been named, filled and closed.
void request_plots(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, OutputSetup* output,
                   const ZphRequest* zph, const char* data_name, const VariableEntry* time) {
  const char* x = transformed_time_name(zph->transform);
  // A percentage for the titles of the smoothed plots: alpha 0.05 gives 95.
  const double level = (1 - settings->alpha) * 100;
  for (int32_t j = 0; j < data->param_count; ++j) {
    // Stricter than the test for a column: the parameter's sweep status must be '1' as well, so a
    // parameter can have a column in the object and no plot.
    if (fit->param_status[j] >= '2' || fit->sweep_status[j] != '1') continue;
    const ColumnNameRef& name = design->parameter_names[j];
    // Exactly enough for the longest list: four leading arguments, four for the two variables,
    // four for a smoother and two for alpha. A further dynamic needs two more places.
    MethodArgument arguments[14];
    int32_t n = 0;
    arguments[n++] = text_argument(kKeyName, "zphPlot");
    arguments[n++] = text_argument(kKeyLabel, "zph Diagnostic Plot");
    arguments[n++] = text_argument(kKeyTemplate, "Quor.Tolma.Graphics.zphPlot");
    arguments[n++] = block_argument(kKeyGraphData, kArgArray27, 1, data_name);
    // From here on the arguments go in pairs, each dynamic's name directly before its value.
    arguments[n++] = text_argument(kKeyDynamicName, "yVar");
    arguments[n++] = text_argument(kKeyDynamicValue, name.text, name.length);
    arguments[n++] = text_argument(kKeyDynamicName, "xVar");
    arguments[n++] = x != nullptr ? text_argument(kKeyDynamicValue, x)
                                  : text_argument(kKeyDynamicValue, time->name, time->name_length);
    // Any other fit sends neither the smoother's flag nor the second title.
    if (zph->fit == kZphLoess || zph->fit == kZphSpline) {
      arguments[n++] = text_argument(kKeyDynamicName, zph->fit == kZphLoess ? "plotLoess" : "plotSpline");
      arguments[n++] = integer_argument(kKeyDynamicValue, 1);
      arguments[n++] = text_argument(kKeyDynamicName, "title2");
      arguments[n++] = text_object_argument(
          kKeyDynamicValue,
          host_text_from_message(kCatalogueProcedure,
                                 zph->fit == kZphLoess ? kMessageZphLoessTitle : kMessageZphSplineTitle, level));
    }
    arguments[n++] = text_argument(kKeyDynamicName, "alpha");
    arguments[n++] = double_argument(kKeyDynamicValue, settings->alpha);
    check_host_call(invoke_method(output->output_manager, nullptr, kMethodOpenGraph, n, arguments));
  }
}

// Copies the closed residual instance into the OUT= data set: the host
// reads the instance back as data, and a publisher attached to it appends
// its rows to the data set registered for the residual object (the step
// driver ends that data set's writing after the last BY group).
void copy_to_output_data(OutputSetup* output, ZphRequest* zph, const char* data_name) {
  // Filled in by the open call through its address, then handed to the publisher the same way.
  DataSetHandle* rows = nullptr;
  MethodArgument open[] = {
      text_object_argument(kKeyDataObjectName,
                           host_text_from_literal(data_name, static_cast<int32_t>(std::strlen(data_name)))),
      address_argument(kKeyHandleSlot, static_cast<void*>(&rows))};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodOpenOutputData, 2, open));
  check_host_call(host_set_read_mode(rows, kReadModeByGroups, 0, 0));
  MethodArgument create[] = {text_argument(kKeyContext, kPublisherContext), text_argument(kKeyKind, kPublisherKind),
                             object_result_argument(kKeyResultObject)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodCreateObject, 3, create));
  auto* publisher = static_cast<HostObject*>(create[2].value.pointer);
  MethodArgument attach[] = {address_argument(kKeyHandleSlot, static_cast<void*>(&rows))};
  check_host_call(invoke_method(publisher, nullptr, kMethodDataRequest318, 1, attach));
  check_host_call(invoke_method(publisher, nullptr, kMethodDataRequest323, 0, nullptr));
  check_host_call(complete_host_object(publisher));
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodManagerRequest451, 0, nullptr));
  // Set last, after the host calls of the copy.
  zph->output_copied = 1;
}

}  // namespace

void write_zph_residuals(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                         FitState* fit, OutputSetup* output, ZphRequest* zph, ZphResidualRows rows) {
  const int32_t width = zph_row_doubles(data->param_count);
  // Ascending transformed time; equal times keep the order of the pass.
  auto* order = static_cast<int64_t*>(
      pool_alloc(ledger->group_pool, step_allocation_size(static_cast<double>(std::max<int64_t>(rows.count, 1)), 8),
                 kPoolZeroed));
  // With no rows this loop, the sort and the emitting loop do nothing, yet the object is still
  // defined and its instance opened and closed.
  for (int64_t k = 0; k < rows.count; ++k) order[k] = k;
  const auto g = [&](int64_t k) { return rows.rows[k * width + width - 1]; };
  // std::sort is not stable, so the index decides between equal times: keys 2, 1, 2 give the order
  // 1, 0, 2. Only the indices move; the rows stay where they are.
  std::sort(order, order + rows.count, [&](int64_t a, int64_t b) { return g(a) < g(b) || (g(a) == g(b) && a < b); });

  // The one buffer that the columns are bound to.
  auto* row = static_cast<double*>(pool_alloc(ledger->group_pool, step_allocation_size(width, 8), kPoolZeroed));
  const VariableEntry* time = design->model.responses[0].variable;
  MethodArgument for_data_set[] = {text_argument(kKeyPositional, kForDataSet)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodManagerRequest451, 1, for_data_set));
  HostObject* object = define_residual_object(design, data, fit, output, zph, row, time);
  char data_name[kInstanceNameBufferSize] = {};
  HostObject* instance = open_named_instance(output, object, data_name);
  for (int64_t k = 0; k < rows.count; ++k) {
    // Copied rather than pointed to, since the columns read from `row` itself.
    std::memcpy(row, rows.rows + order[k] * width, static_cast<size_t>(width) * 8);
    emit_table_row(object);
  }
  end_table_rows(object, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
  // Needs the instance closed, because it reads the rows back under the name given at opening.
  if (zph->output_data != nullptr) copy_to_output_data(output, zph, data_name);
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodManagerRequest451, 0, nullptr));
  if (!zph->no_plot) request_plots(settings, design, data, fit, output, zph, data_name, time);
  pool_free(ledger->group_pool, row);
  pool_free(ledger->group_pool, order);
}
