/*
 * Splits rows already written to one plot data instance into a separate instance for each graph
 * and draws each one. Reading a row fills the output fields that the data object's columns are
 * bound to, so those fields carry the row from reader to emitter and no values are copied in
 * between. Every graph rescans all the rows and keeps those of its stratum and GROUP value. Its
 * instance must be closed before drawing, and the source is released after the last graph.
 */
#include "survival/baseline_plot_data.h"

#include <algorithm>
#include <cstdio>

#include "data_set.h"
#include "dataprep/risk_set_records.h"
#include "frontend/ground/output_group.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/observation_reading.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "missing_values.h"
#include "survival/baseline_labels.h"
#include "survival/baseline_plots.h"
#include "survival/covariate_set_curves.h"
#include "trap_exp_pow.h"

namespace {

// A missing GROUP value is kept as this value, below every other.
constexpr double kMissingGroupValue = -kLargestDouble;
constexpr int32_t kGroupLabelLength = 128;

// The GROUP values ascending, each once; returns their number.
int32_t distinct_values(double* values, int32_t count) {
  // Sorting comes first because std::unique drops only adjacent repeats: {2, 1, 2} becomes {1, 2}
  // and 2 is returned. The caller's array is reordered, and entries past the returned count must
  // not be used.
  std::sort(values, values + count);
  return static_cast<int32_t>(std::unique(values, values + count) - values);
}

// " for name=value" of a GROUP value, formatted within its room.
TextObject* group_title(StepSettings* settings, double value) {
  char name[kGroupLabelLength] = "Group";
  if (settings->plot_group_var > 0) {
    VariableEntry* v = nullptr;
    check_host_call(
        host_get_variable(static_cast<DataSetHandle*>(settings->baseline_covariates), settings->plot_group_var, &v));
    // The precision bounds the read by the entry's own length, so the name needs no terminating
    // null.
    if (v != nullptr) std::snprintf(name, sizeof name, "%.*s", static_cast<int>(v->name_length), v->name);
  }
  char shown[32];
  if (value == kMissingGroupValue)
    std::snprintf(shown, sizeof shown, ".");
  else
    std::snprintf(shown, sizeof shown, "%g", value);
  char text[kGroupLabelLength * 2];
  const int n = std::snprintf(text, sizeof text, " for %s=%s", name, shown);
  // snprintf returns the length the full text needs, or a negative number on failure, so the clamp
  // keeps the length within what the buffer can hold.
  return host_text_from_literal(text, std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
}

}  // namespace

WrittenPlotRows::WrittenPlotRows(OutputSetup* output, const char* data_name) : output_(output) {
  MethodArgument open[] = {text_argument(kKeyDataObjectName, data_name), address_argument(kKeyHandleSlot, &data_)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodOpenOutputData, 2, open));
  // The call can succeed and still leave the handle null, which the binding below could not use.
  if (data_ == nullptr) check_status(kStatusNoSuchVariable);
  check_host_call(host_begin_variable_list(data_, output->baseline_plot_field_count, &binding_));
  for (int32_t k = 0; k < output->baseline_plot_field_count; ++k) {
    const PlotDataField& f = output->baseline_plot_fields[k];
    // Variables are numbered from 1 and fields from 0, so the order of `baseline_plot_fields`
    // decides which column fills which field.
    check_host_call(host_define_variable(binding_, k + 1, 0, f.field, f.length, kBindRaw, 0, 0));
  }
  check_host_call(host_end_variable_list(binding_));
}

void WrittenPlotRows::release() {
  MethodArgument close[] = {address_argument(kKeyHandleSlot, &data_)};
  check_host_call(invoke_method(output_->output_manager, nullptr, kMethodCloseOutputData, 1, close));
}

void WrittenPlotRows::rewind() { check_host_call(host_set_read_mode(data_, kReadModeByGroups, 0, 0)); }

bool WrittenPlotRows::next() { return read_observation_into(data_, binding_, nullptr); }

void BaselinePlotInstance::open() {
  MethodArgument arguments[] = {object_result_argument(kKeyPositional),
                                object_argument(kKeyPositional, output_->baseline_plot_data),
                                text_argument(kKeyTemplate, "Quor.Tolma.BaselinePhantom"),
                                integer_argument(kKeyPlotData, 1),
                                address_argument(kKeyDataObjectName, data_name_, kArgBuffer)};
  check_host_call(invoke_method(output_->output_manager, nullptr, kMethodOpenInstance, 5, arguments));
  // The result is read back by position, so the object result argument has to stay first in the
  // array.
  instance_ = static_cast<HostObject*>(arguments[0].value.pointer);
}

void BaselinePlotInstance::emit() {
  if (instance_ != nullptr) emit_table_row(output_->baseline_plot_data);
}

void BaselinePlotInstance::close() {
  // A second close does nothing, since the handle is cleared below.
  if (instance_ == nullptr) return;
  end_table_rows(output_->baseline_plot_data, kKeyEndRows300);
  close_table_instance(output_->output_manager, instance_);
  instance_ = nullptr;
}

void draw_regrouped_baseline_plots(ProcedureState* state, const char* data_name, double* group_values,
                                   int32_t group_count, int32_t covariate_sets) {
  const bool by_group = group_values != nullptr;
  const int32_t groups = by_group ? distinct_values(group_values, group_count) : 1;
  WrittenPlotRows rows(&state->output, data_name);
  double* row = state->output.statistic_row;
  int32_t position = 0;
  for (StratumNode* s = state->data.strata_list; s != nullptr; s = s->next()) {
    // Counted before any stratum is skipped, because rows are matched by this number: if stratum 2
    // is skipped, the next is still 3.
    ++position;
    // A graph per stratum is drawn for every stratum, one without curves
    // too; the graphs per GROUP value only for a stratum that has curves.
    if (by_group && (s->excluded || s->group_count <= 0)) continue;
    // With STRATA variables the graphs of a stratum form its output group.
    HostObject* group = state->settings.strata_var_count > 0
                            ? open_output_group(&state->output, "Stratum", format_stratum_group_label(position))
                            : nullptr;
    TextObject* stratum_label = format_stratum_label(state, s);
    for (int32_t g = 0; g < groups; ++g) {
      TextObject* title = by_group ? group_title(&state->settings, group_values[g]) : nullptr;
      BaselinePlotInstance plot(&state->output);
      plot.open();
      rows.rewind();
      int32_t curves = 0;
      while (rows.next()) {
        const bool in_stratum =
            state->settings.strata_var_count == 0 || static_cast<int32_t>(state->output.plot_index[0]) == position;
        // Distinct GROUP values are never merged: a row belongs to the value
        // it holds.
        if (!in_stratum || (by_group && state->inference.covariates_group_value != group_values[g])) continue;
        // A curve is counted by its row at time 0. Three such rows give 3, which selects the title
        // for several curves and a band transparency of 1 - 0.9 / 3 = 0.7.
        if (row[kCurveTime] == 0) ++curves;
        plot.emit();
      }
      plot.close();
      // The scan left the last row's stratum number here, and the graph label takes its number
      // from this field, so it is set back to the current stratum before drawing.
      state->output.plot_index[0] = position;
      draw_baseline_plots(state, plot.data_name(), by_group ? kLayoutPerGroup : kLayoutPerStratum,
                          by_group ? curves : covariate_sets, stratum_label, title);
    }
    if (group != nullptr) check_host_call(complete_host_object(group));
  }
  rows.release();
}
