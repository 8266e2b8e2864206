// The post-fit data sums of a BY group (frontend/ground/postfit_data_sums.h):
// one pass over the observations the fit used gives the bordered crossproduct
// of the kept design columns and the two means of each numeric model
// variable; the dependency rows are the saved general form of the
// estimable functions that the start-singularity check recorded, cut to the
// kept columns.
#include "frontend/ground/postfit_data_sums.h"

#include <algorithm>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "design/hypotheses/hypothesis_matrix.h"
#include "inference/bridge_access.h"
#include "inference/group_observations.h"
#include "packed_index.h"

namespace {

// The columns of the effects still in the model, in design order.
int32_t find_kept_columns(const DesignRoom* design_room, const PreparedData* data, const FitState* fit,
                          int32_t* columns) {
  const DesignModel* design = design_room->model.design;
  const int32_t p = data->param_count;
  int32_t n = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (fit->effect_status != nullptr && fit->effect_status[e] > '1') continue;
    const ModelEffect& effect = design->effects[e];
    for (int32_t c = effect.first_column; c < effect.first_column + effect.column_count && c < p; ++c)
      columns[n++] = c;
  }
  std::sort(columns, columns + n);
  return n;
}

void sum_observations(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                      PostfitDataSums* sums, double* program_values, double* x) {
  const int32_t n = sums->kept_count;
  const int32_t v = sums->variable_count;
  double w_total = 0, freq_total = 0;
  for_each_accepted(ledger, settings, design, data, program_values,
                    [&](StratumNode*, int32_t, const AcceptedObservation& obs) {
                      x[0] = 1;
                      for (int32_t k = 0; k < n; ++k) x[k + 1] = obs.row[sums->kept_columns[k]];
                      for (int32_t i = 0; i <= n; ++i)
                        for (int32_t j = 0; j <= i; ++j) sums->crossproducts[packed_index(i, j)] += obs.w * x[i] * x[j];
                      for (int32_t k = 0; k < v; ++k) {
                        sums->weighted_means[k] += obs.w * obs.numeric[k];
                        sums->means[k] += obs.freq * obs.numeric[k];
                      }
                      w_total += obs.w;
                      freq_total += obs.freq;
                    });
  for (int32_t k = 0; k < v; ++k) {
    if (w_total != 0) sums->weighted_means[k] /= w_total;
    if (freq_total != 0) sums->means[k] /= freq_total;
  }
}

// The saved rows of the general form (the working copy is consumed by
// every test built from it) at the kept rows and columns.
void cut_dependencies(const FitState* fit, PostfitDataSums* sums) {
  const HypothesisRequest* request = fit->hypothesis_request;
  const int32_t n = sums->kept_count;
  // The request's rows span its design's columns; without a request no
  // column leans on another.
  const int32_t m = request != nullptr ? request->design->column_count : 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = sums->kept_columns[i];
    if (r >= m) {
      sums->dependencies[i * n + i] = 1;
      continue;
    }
    if (request->row_flags[m + r] == 0) continue;
    const double* row = request->rows + static_cast<int64_t>(m) * m + static_cast<int64_t>(r) * m;
    for (int32_t j = 0; j < n; ++j)
      if (sums->kept_columns[j] < m) sums->dependencies[i * n + j] = row[sums->kept_columns[j]];
  }
}

}  // namespace

PostfitDataSums* make_postfit_data_sums(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                                        PreparedData* data, FitState* fit_state) {
  const int32_t p = data->param_count;
  const int32_t v = design_room->model.design->continuous_count;
  GroupArrays arrays(ledger);
  auto* sums = arrays.make<PostfitDataSums>(1, "the post-fit store's sums");
  int32_t* columns = arrays.make<int32_t>(p + 1.0, "the post-fit store's columns");
  if (arrays.failed()) return nullptr;
  sums->kept_columns = columns;
  sums->kept_count = find_kept_columns(design_room, data, fit_state, columns);
  sums->variable_count = v;
  const double n = sums->kept_count;
  sums->crossproducts = arrays.make<double>(static_cast<double>(packed_triangle_count(sums->kept_count + 1)),
                                            "the post-fit store's crossproducts");
  sums->dependencies = arrays.make<double>(n * n + 1, "the post-fit store's dependencies");
  sums->weighted_means = arrays.make<double>(v + 1.0, "the post-fit store's weighted means");
  sums->means = arrays.make<double>(v + 1.0, "the post-fit store's means");
  double* program_values = arrays.make<double>(v + 1.0, "the post-fit store's values");
  double* x = arrays.make<double>(n + 1, "the post-fit store's design row");
  if (arrays.failed()) return nullptr;
  sum_observations(ledger, settings, design_room, data, sums, program_values, x);
  cut_dependencies(fit_state, sums);
  return sums;
}
