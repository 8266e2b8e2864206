/*
 * Computes and prints the details of one TEST statement: the weighted average of its named
 * parameters, its coefficient table and its bordered matrix before and after the sweep. The
 * functions share the pass's `cov_work`, a packed bordered matrix whose first p rows hold the
 * covariance and whose last row holds the average's weights. compute_average_weights sweeps that
 * matrix in place and then restores the covariance, so it has to run before print_average_table,
 * and before print_coefficient_table when an average is asked for.
 */
#include "inference/test_details.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/syntax/list_reading.h"
#include "likelihood/derivative_block.h"
#include "fit/pivot_sweeps.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "inference/inference_messages.h"
#include "inference/matrix_output.h"
#include "inference/test_hypotheses.h"
#include "missing_values.h"
#include "distributions.h"
#include "numeric/packed_kernels.h"
#include "numeric/sweep_operator.h"
#include "numeric/vector_kernels.h"

namespace {

// A standard error at or below this gives no z statistic.
constexpr double kSmallestStandardError = 1.491668147e-154;
// Exactly the length of "Model-based"; the shorter "Sandwich" is padded with blanks.
constexpr int32_t kCovTypeWidth = 11;
// "CONSTANT" is copied into the parameter column without a length check, so the width must not
// fall below its 8 characters.
constexpr int32_t kLeastParameterWidth = 8;
constexpr int32_t kPlainLine = 0;
// Catalogue-0 text of the CovType column's label.
constexpr int32_t kTextCovType = 236;
// Room for "Row" and the digits of any row number.
constexpr size_t kRowNameSize = 16;

double missing() { return make_missing_value(kMissingOrdinary); }

// The border row of the packed matrix of order p + 1. With p = 3 the covariance takes elements 0
// to 5, the weights 6 to 8 and the corner is 9, so a sweep of `cov_work` transforms the weights
// too.
double* weights_of(const TestStatementPass& pass) {
  return pass.cov_work + packed_triangle_count(pass.state->data.param_count);
}

// Both lists are indexed by parameter number here, so a caller can use either without knowing
// which it got.
const ColumnNameRef* group_names(const DesignRoom* design) {
  return design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
}

// Looks at the p weights and not at the corner behind them. compute_average_weights sets all p to
// missing together when there is no average.
bool any_weight_missing(const TestStatementPass& pass) {
  const double* w = weights_of(pass);
  return std::any_of(w, w + pass.state->data.param_count, [](double x) { return is_missing(x); });
}

const char* pass_template(const TestStatementPass& pass, const char* one, const char* model_based,
                          const char* sandwich) {
  if (!pass.both_kinds) return one;
  return pass.kind == 0 ? model_based : sandwich;
}

}  // namespace

DynamicVariable test_label(const TestStatementPass& pass) {
  return text_dynamic("TestLabel", pass.label, pass.label_length);
}

// Writes only the packed triangle of order p, so weights stored behind it survive. A null
// `covariance` stands for a matrix of zeros.
void restore_test_covariance(const PreparedData* data, const FitState* fit, const double* covariance,
                             double* cov_work) {
  const int32_t p = data->param_count;
  const int64_t packed = packed_triangle_count(p);
  if (covariance != nullptr)
    std::copy_n(covariance, packed, cov_work);
  else
    std::fill_n(cov_work, packed, 0.0);
  fill_packed_by_status(cov_work, p, fit->start_sweep_status, 0.0);
}

// The weights are V^-1 a / (a'V^-1 a), with V the covariance of the named parameters and a their
// indicator, so they sum to 1 when every named pivot is swept.
void compute_average_weights(const TestStatementPass& pass) {
  ProcedureState* state = pass.state;
  const int32_t p = state->data.param_count;
  double* w = weights_of(pass);
  // p + 1 elements, because the corner must also start at 0 for the sweep to leave just -a'V^-1 a
  // there.
  std::fill_n(w, p + 1, 0.0);
  const ColumnNameRef* names = group_names(&state->design);
  for (int32_t n = 0; n < pass.request->name_count; ++n) {
    const char* name = nullptr;
    int32_t length = 0;
    if (get_list_text(pass.request->names, n, &name, &length) != 0) break;
    // A column already marked is passed over, so a repeated name marks the next column of that
    // name, if there is one. A name that matches nothing leaves the weights as they are.
    for (int32_t j = 0; j < p; ++j)
      if (w[j] == 0 && names[j].length == length && host_compare_name(names[j].text, name, length) == 0) {
        w[j] = 1;
        break;
      }
  }
  GroupArrays arrays(&state->ledger);
  auto* eligible = arrays.make<char>(p, "the average's parameters");
  if (arrays.failed()) return;
  // One named parameter without start status '1' makes the whole average missing; the first one
  // found is the one reported.
  for (int32_t j = 0; j < p; ++j) {
    eligible[j] = w[j] != 0 ? '1' : '0';
    if (w[j] == 0 || state->fit.start_sweep_status[j] == '1') continue;
    host_write_message(kCatalogueProcedure,
                       state->fit.param_status[j] < '2' ? kMessageAverageNotEstimable : kMessageAverageNotInModel,
                       names[j].length, names[j].text);
    std::fill_n(w, p, missing());
    // Nothing has been swept yet, so the covariance needs no restoring.
    return;
  }
  // The covariance bordered by a, the indicator of the named parameters:
  // sweeping the named pivots leaves V^-1 a in the border and -a'V^-1 a in
  // the corner.
  char* swept = state->fit.sweep_status + p + 1;
  // The pivots' outcome goes to the part of `sweep_status` after the first p + 1 characters, which
  // keeps the fit's own status intact.
  sweep_largest_pivot_first(pass.cov_work, p, eligible, swept, state->fit.host_sweep_work, state->settings.singular);
  // For two uncorrelated estimates with variances 1 and 4 the border becomes 1 and 0.25 and the
  // corner -1.25, so the quadratic is 1.25 and the weights are 0.8 and 0.2.
  const double quadratic = -pass.cov_work[corner_offset(p)];
  for (int32_t j = 0; j < p; ++j) {
    // With no pivot swept the corner is still 0, and the average is missing instead of a division
    // by zero. A named parameter whose pivot was refused gets weight 0.
    if (quadratic <= 0)
      w[j] = missing();
    else
      w[j] = eligible[j] == '1' && swept[j] == '1' ? w[j] / quadratic : 0.0;
  }
  w[p] = 0;
  // The sweep overwrote the covariance, which print_average_table needs for the variance of the
  // average.
  restore_test_covariance(&state->data, &state->fit, pass.covariance, pass.cov_work);
}

// Tests the average against 0 with a normal z statistic, which travels in the row's `chi_square`
// field.
void print_average_table(const TestStatementPass& pass) {
  ProcedureState* state = pass.state;
  ResultRow* row = state->output.result_row;
  const int32_t p = state->data.param_count;
  const double* w = weights_of(pass);
  // Set first, so that whatever cannot be computed below prints as missing.
  row->estimate = row->std_error = row->chi_square = row->p_value = missing();
  if (!any_weight_missing(pass)) {
    row->estimate = dot_product(w, state->fit.beta, p);
    double variance = 0;
    // The variance w'Vw: weights 0.8 and 0.2 on variances 1 and 4 give 0.64 + 0.16 = 0.8.
    quadratic_form(p, pass.cov_work, w, 1, &variance, state->fit.host_sweep_work, 0);
    if (variance >= 0) row->std_error = std::sqrt(variance);
    if (!is_missing(row->std_error) && row->std_error > kSmallestStandardError) {
      row->chi_square = row->estimate / row->std_error;
      row->p_value = 2 * normal_cdf(-std::fabs(row->chi_square));
    }
  }
  HostObject* instance = open_table_instance(
      state->output.output_manager, state->output.test_average_table,
      pass_template(pass, "Quor.Tolma.TestAverage", "Quor.Tolma.TestAverageCovM", "Quor.Tolma.TestAverageCovS"),
      {test_label(pass)});
  emit_table_row(state->output.test_average_table);
  end_table_rows(state->output.test_average_table);
  close_table_instance(state->output.output_manager, instance);
}

// The table is the hypothesis matrix transposed: a line per parameter and a last one for the
// constants, a column per equation. The columns are bound to buffers that are refilled before each
// emitted line.
void print_coefficient_table(const TestStatementPass& pass) {
  ProcedureState* state = pass.state;
  const int32_t p = state->data.param_count;
  const int32_t k = pass.row_count;
  const bool average = pass.request->average_kind != kTestAverageNone;
  const ColumnNameRef* names = group_names(&state->design);
  int32_t width = kLeastParameterWidth;
  for (int32_t j = 0; j < p; ++j) width = std::max(width, names[j].length);
  GroupArrays arrays(&state->ledger);
  auto* parameter = arrays.make<char>(width, "the coefficient table's parameter");
  // The extra last element holds the average's weight, and is filled even when no Average column
  // shows it.
  auto* values = arrays.make<double>(k + 1.0, "the coefficient table's row");
  auto* cov_type = arrays.make<char>(kCovTypeWidth, "the coefficient table's covariance type");
  if (arrays.failed()) return;
  std::memset(cov_type, ' ', kCovTypeWidth);
  const char* type = pass.kind == 0 ? "Model-based" : "Sandwich";
  std::memcpy(cov_type, type, std::strlen(type));

  HostObject* table = nullptr;
  create_table_object(&state->output, &table, "TestCoeff", catalogue_label(kTextTestCoefficients));
  if (average || pass.both_kinds)
    add_table_column(table, {kColumnCharacter, "CovType", cov_type, catalogue_label(kTextCovType), kCovTypeWidth});
  add_table_column(table, {kColumnCharacter, "Parameter", parameter, nullptr, width});
  for (int32_t r = 0; r < k; ++r) {
    char name[kRowNameSize];
    std::snprintf(name, sizeof name, "Row%d", r + 1);
    add_table_column(table, {kColumnNumeric, name, values + r,
                             host_text_from_message(kCatalogueProcedure, kMessageTestCoefficientRow, r + 1), 0,
                             "GenericRow"});
  }
  if (average) add_table_column(table, {kColumnNumeric, "Average", values + k});
  end_table_columns(table);

  HostObject* instance = open_table_instance(
      state->output.output_manager, table,
      pass_template(pass, "Quor.Tolma.TestCoeff", "Quor.Tolma.TestCoeffCovM", "Quor.Tolma.TestCoeffCovS"),
      {test_label(pass)});
  const double* w = weights_of(pass);
  // The turn j = p writes the line of constants.
  for (int32_t j = 0; j <= p; ++j) {
    std::memset(parameter, ' ', static_cast<size_t>(width));
    if (j < p) {
      std::memcpy(parameter, names[j].text, static_cast<size_t>(std::min(names[j].length, width)));
      // `rows` is stored equation by equation: with p = 4, the second equation's coefficient for
      // the third parameter is element 1 * 4 + 2 = 6.
      for (int32_t r = 0; r < k; ++r) values[r] = pass.rows[static_cast<int64_t>(r) * p + j];
      values[k] = average ? w[j] : 0.0;
    } else {
      // On this line the Average column shows 0, or missing when the weights are missing.
      std::memcpy(parameter, "CONSTANT", 8);
      std::copy_n(pass.constants, k, values);
      values[k] = average && any_weight_missing(pass) ? missing() : 0.0;
    }
    emit_table_row(table);
  }
  end_table_rows(table);
  close_table_instance(state->output.output_manager, instance);
}

// Prints `work->bordered` as it stands at the call; `swept` only selects the headings, so the
// caller must call at the matching moment.
void print_test_matrix(const TestStatementPass& pass, bool swept) {
  ProcedureState* state = pass.state;
  const int32_t k = pass.row_count;
  GroupArrays arrays(&state->ledger);
  auto* names = arrays.make<ColumnNameRef>(k + 1.0, "the test matrix's names");
  if (arrays.failed()) return;
  const TestWork* work = state->inference.test_work;
  for (int32_t r = 0; r < k; ++r) {
    const char* text = work->equation_labels + static_cast<int64_t>(r) * kEquationLabelWidth;
    // The names point into the work record's labels, with the padding blanks left out of the
    // length.
    names[r] = {static_cast<int32_t>(trimmed_length(text, kEquationLabelWidth)), text};
  }
  const int32_t heading = swept ? kTextTestPrintAfterHeading : kTextTestPrintBeforeHeading;
  const char* heading_text = nullptr;
  int32_t heading_length = 0;
  check_host_call(host_get_message_text(kCatalogueLabels, heading, &heading_text, &heading_length));
  // The border row and column come after the k equations and carry the heading as their name.
  names[k] = {heading_length, heading_text};
  // The title is written only above the matrix before the sweep.
  if (!swept) {
    TextObject* title =
        pass.request->label_length > 0
            ? host_text_from_message(kCatalogueProcedure, kMessageTestTitleLabel, pass.label_length, pass.label)
            : host_text_from_message(kCatalogueProcedure, kMessageTestTitleNumber, pass.ordinal);
    write_text_line(state->output.output_manager, kPlainLine, 'c', title);
  }
  write_matrix_output(&state->output, {"Quor.Tolma.Matrix", swept ? "TestPrint2" : "TestPrint1",
                              swept ? kTextTestPrintAfter : kTextTestPrintBefore, heading, work->bordered, k + 1, k + 1,
                              true, names, nullptr, nullptr, 0, false});
}
