// CovB and CorrB: the estimated covariance matrix of the estimates (COVB)
// and its correlations (CORRB), model-based or sandwich. A parameter the
// fit could not estimate shows missing values in its row and column.
#include <algorithm>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "likelihood/derivative_block.h"
#include "frontend/statements/model_statement_parts.h"
#include "inference/fit_report_parts.h"
#include "inference/inference_messages.h"
#include "inference/matrix_output.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"

namespace {

// Catalogue-0 texts: the titles of one table, and of the sandwich and the
// model-based table when both are printed.
constexpr int32_t kTextCovbTitle = 71, kTextCorrbTitle = 72;
// Used in place of kTextCovbTitle when both tables are printed, so that the two can be told apart.
constexpr int32_t kTextCovbSandwich = 161, kTextCovbModelBased = 162;
constexpr int32_t kTextCorrbSandwich = 163, kTextCorrbModelBased = 164;
// Both type texts are written at this width, the shorter one padded with blanks.
constexpr int32_t kCovarianceTypeWidth = 11;

// Sets every element of an unestimated parameter's row and column missing.
void mark_unestimated(double* matrix, int32_t k, const char* swept) {
  // The matrix is a packed lower triangle: element (i, j) with j <= i lies at
  // packed_triangle_count(i) + j, so (2, 1) is element 3 + 1 = 4. By symmetry one pass over this
  // triangle covers both the row and the column of a parameter.
  const double missing = make_missing_value(kMissingOrdinary);
  for (int32_t i = 0; i < k; ++i)
    for (int32_t j = 0; j <= i; ++j)
      if (swept[i] != '1' || swept[j] != '1') matrix[packed_triangle_count(i) + j] = missing;
}

// The parameters shown: those of the current model (all without selection).
struct ShownParameters {
  // The arrays below have room for all p parameters; only their first `count` entries are filled.
  int32_t count = 0;
  // Design column of each shown parameter, in ascending order.
  int32_t* index = nullptr;
  ColumnNameRef* names = nullptr;
  // The fit's `sweep_status` per shown parameter; other than '1' means not estimated.
  char* swept = nullptr;
  // Blank-padded slots of `label_width` characters without terminators; null when that width is 0.
  char* labels = nullptr;
  // The covariance of the shown parameters, left unchanged so that both tables can start from it.
  double* matrix = nullptr;
  double* values = nullptr;  // the matrix as shown
};

// Compacts names, labels, status and covariance to the parameters of the current model. Returns
// false when the pool could not give the arrays.
bool gather_shown(StepLedger* ledger, DesignRoom* design, PreparedData* data, FitState* fit, const double* covariance,
                  ShownParameters* shown) {
  const int32_t p = data->param_count;
  const int32_t width = design->label_width;
  GroupArrays arrays(ledger);
  // Sized for p because the number of shown parameters is known only after the status scan below.
  shown->index = arrays.make<int32_t>(p, "the covariance table's parameters");
  shown->names = arrays.make<ColumnNameRef>(p, "the covariance table's names");
  shown->swept = arrays.make<char>(p, "the covariance table's status");
  shown->matrix = arrays.make<double>(packed_triangle_count(p), "the covariance table");
  shown->values = arrays.make<double>(packed_triangle_count(p), "the covariance table");
  if (width > 0) shown->labels = arrays.make<char>(static_cast<double>(width) * p, "the covariance table's labels");
  if (arrays.failed()) return false;
  for (int32_t m = 0; m < p; ++m)
    if (fit->param_status[m] < '2') shown->index[shown->count++] = m;
  for (int32_t a = 0; a < shown->count; ++a) {
    const int32_t m = shown->index[a];
    shown->names[a] = design->parameter_names[m];
    shown->swept[a] = fit->sweep_status[m];
    if (width > 0) {
      // The slot offset is computed in 64 bits, and a label longer than the slot is cut.
      char* slot = shown->labels + static_cast<int64_t>(a) * width;
      std::memset(slot, ' ', static_cast<size_t>(width));
      const ColumnNameRef& label = design->parameter_labels[m];
      std::memcpy(slot, label.text, static_cast<size_t>(std::min(label.length, width)));
    }
    // Since `index` ascends, index[b] <= m whenever b <= a, so the source element is in the stored
    // triangle as well. With columns 0, 2 and 3 shown, a = 2 and b = 1 copy covariance element 6 +
    // 2 = 8 to element 3 + 1 = 4.
    for (int32_t b = 0; b <= a; ++b)
      shown->matrix[packed_triangle_count(a) + b] = covariance[packed_triangle_count(m) + shown->index[b]];
  }
  return true;
}

}  // namespace

// `covariance` is the packed matrix over all p parameters and is only read. Nothing is printed,
// and 0 is returned, when the arrays could not be had or no parameter is in the model.
int32_t print_covb_corrb(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables) {
  ShownParameters shown;
  if (!gather_shown(&state->ledger, &state->design, &state->data, &state->fit, covariance, &shown) || shown.count == 0)
    return 0;
  const int32_t k = shown.count;
  const char* covariance_type = two_tables ? (kind == 0 ? "Model-Based" : "Sandwich   ") : nullptr;
  static_assert(sizeof("Model-Based") - 1 == kCovarianceTypeWidth);
  MatrixOutput matrix{
      "Quor.Tolma.CovB", "CovB",       kLabelCovarianceMatrix,    kTextCovbTitle, shown.matrix, k, k, true, shown.names,
      covariance_type,   shown.labels, state->design.label_width, false};
  if (two_tables) matrix.title = kind == 0 ? kTextCovbModelBased : kTextCovbSandwich;
  if (state->settings.covb) {
    double* values = shown.values;
    // Works on a copy, because marking overwrites elements with missing values and CORRB below
    // needs the numbers again.
    std::copy(shown.matrix, shown.matrix + packed_triangle_count(k), values);
    mark_unestimated(values, k, shown.swept);
    matrix.values = values;
    write_matrix_output(&state->output, matrix);
  }
  if (state->settings.corrb) {
    double* values = shown.values;
    std::copy(shown.matrix, shown.matrix + packed_triangle_count(k), values);
    // Converted before marking, so that no missing value enters the computation of the
    // correlations.
    cov_to_corr(k, values, state->fit.host_sweep_work);
    mark_unestimated(values, k, shown.swept);
    // Replaces the whole description, including a title set for CovB, so the two-table title has
    // to be chosen again afterwards.
    matrix = MatrixOutput{"Quor.Tolma.CorrB",
                          "CorrB",
                          kLabelCorrelationMatrix,
                          kTextCorrbTitle,
                          values,
                          k,
                          k,
                          true,
                          shown.names,
                          covariance_type,
                          shown.labels,
                          state->design.label_width,
                          true};
    if (two_tables) matrix.title = kind == 0 ? kTextCorrbModelBased : kTextCorrbSandwich;
    write_matrix_output(&state->output, matrix);
  }
  return 0;
}
