/*
 * Works out which sampled parameter fills each column of a posterior sample and, in reverse, which
 * column each parameter lands in. Under BY groups, plan_sample_columns first has
 * step_column_coefficients match the group's coefficients to the step's design columns by name,
 * then appends all columns in one running order. Either function gives up if an array cannot be
 * had.
 */
#include "bayes/analysis/step_sample_columns.h"

#include <algorithm>

#include "bayes/analysis/bayes_data_set.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_copies.h"
#include "design/description/design_model.h"
#include "missing_values.h"

const int32_t* step_column_coefficients(StepLedger* ledger, DesignRoom* design, const ColumnNameRef* names,
                                        int32_t count) {
  const int32_t b = design->model_design->column_count;
  GroupArrays arrays(ledger);
  int32_t* places = arrays.make<int32_t>(std::max(count, 1), "the posterior sample's columns");
  int32_t* coefficient = arrays.make<int32_t>(std::max(b, 1), "the posterior sample's columns");
  if (arrays.failed()) return nullptr;
  map_group_parameters(design->parameter_names, b, names, count, 0, places);
  std::fill_n(coefficient, b, -1);
  // Inverts `places`, which gives a design column per coefficient: two coefficients in columns 0
  // and 2 of three yield 0, -1, 1. If two share a column, the first keeps it.
  for (int32_t k = 0; k < count; ++k)
    if (places[k] >= 0 && coefficient[places[k]] < 0) coefficient[places[k]] = k;
  return coefficient;
}

bool plan_sample_columns(StepLedger* ledger, StepSettings* settings, DesignRoom* design, const ColumnNameRef* names,
                         int32_t n, int32_t first, int32_t count, int32_t first_column, SampleColumnLayout** layout) {
  const bool by_groups = settings->by_var_count > 0;
  const int32_t b = by_groups ? design->model_design->column_count : 0;
  GroupArrays arrays(ledger);
  auto* plan = arrays.make<SampleColumnLayout>(1, "the posterior sample's columns");
  // n + b is the upper bound: one column per design column and at most one more per parameter.
  auto* parameter = arrays.make<int32_t>(std::max(n + b, 1), "the posterior sample's columns");
  auto* column_names = arrays.make<ColumnNameRef>(std::max(n + b, 1), "the posterior sample's columns");
  auto* places = arrays.make<int32_t>(std::max(n, 1), "the posterior sample's columns");
  const int32_t* step_columns = by_groups ? step_column_coefficients(ledger, design, names + first, count) : nullptr;
  if (arrays.failed() || (by_groups && step_columns == nullptr)) return false;
  int32_t c = 0;
  const auto add = [&](int32_t j, const ColumnNameRef& name) {
    parameter[c] = j;
    column_names[c] = name;
    if (j != kNoSampledParameter) places[j] = first_column + c;
    ++c;
  };
  for (int32_t j = 0; j < first; ++j) add(j, names[j]);
  // With two baseline parameters, coefficients matching design columns 0 and 2 of three, and
  // `first_column` 1, the columns so far hold parameters 0, 1, 2, none, 3, and `places` starts 1,
  // 2, 3, 5.
  for (int32_t s = 0; s < b; ++s)
    add(step_columns[s] < 0 ? kNoSampledParameter : first + step_columns[s], design->parameter_names[s]);
  // Without BY groups every coefficient, and under them any the step's
  // columns did not place, under its own name.
  for (int32_t j = first; j < first + count; ++j)
    if (places[j] == 0) add(j, names[j]);
  for (int32_t j = first + count; j < n; ++j) add(j, names[j]);
  *plan = SampleColumnLayout{c, parameter, column_names, places, make_missing_value(kMissingOrdinary)};
  *layout = plan;
  return true;
}
