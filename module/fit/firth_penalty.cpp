#include "fit/firth_penalty.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "dataprep/stratum_reader.h"
#include "fit/derivative_block.h"
#include "fit/risk_set_sums.h"
#include "numeric/fp_exception_report.h"
#include "numeric/sweep_operator.h"

namespace {

constexpr int32_t kEventCode = 1;
constexpr int32_t kEntryCode = 9;
// Let the sweep take its thread count from the host.
constexpr int32_t kHostThreadCount = -1;

// The terms of dI/dbeta_k that one tied group adds, from the risk-set sums
// S and the same sums T of every term also multiplied by x_k: a group of
// event weight d adds, for i >= j, with s = 1/S0 and q = T0/S0,
//   d s [T2_ij - q S2_ij - s (S1_j (T1_i - q S1_i) + S1_i (T1_j - q S1_j))]
void add_group_derivative(const RiskSums& risk, const RiskSums& weighted, double event_weight, double* derivative) {
  const int32_t p = risk.k;
  const double s = 1.0 / std::max(*risk.s0, kRiskSumFloor);
  const double q = s * *weighted.s0;
  const double h = event_weight * s;
  for (int32_t i = 0; i < p; ++i) {
    const double ti = weighted.s1[i] - q * risk.s1[i];
    const int64_t row = packed_triangle_count(i);
    for (int32_t j = 0; j <= i; ++j) {
      const double tj = weighted.s1[j] - q * risk.s1[j];
      derivative[row + j] +=
          h * (weighted.s2[row + j] - q * risk.s2[row + j] - s * (risk.s1[j] * ti + risk.s1[i] * tj));
    }
  }
}

// The sums of both kinds, relative to one shift.
struct DerivativeSums {
  RiskSums risk;
  RiskSums weighted;
  PredictorShift shift;

  DerivativeSums(ProcedureState* state, int32_t p)
      : risk(state->risk_set_sums, p, 2), weighted(state->auxiliary_risk_sums, p, 2) {}
  void clear() {
    risk.clear();
    weighted.clear();
    shift = PredictorShift{};
  }
  // Adds a record of row x, weight w and linear predictor eta (its risk
  // taken away again for an entry record).
  void add(const double* x, double w, double eta, int32_t k, bool entry) {
    if (double factor; shift.move(eta, &factor)) {
      risk.scale(factor);
      weighted.scale(factor);
    }
    double r = w * trap_exp(eta - shift.shift());
    if (entry) r = -r;
    risk.add(x, r);
    weighted.add(x, r * x[k]);
  }
};

// dI/dbeta_k into `derivative` (packed, cleared here) over the sorted
// records: a group closes on its closing record.
void information_derivative(ProcedureState* state, RecordRows& rows, const double* point, int32_t k,
                            double* derivative) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t m = rows.length();
  std::fill(derivative, derivative + packed_triangle_count(m), 0.0);
  DerivativeSums sums(state, m);
  const MaskedBlasCall watch;
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    StratumReader reader;
    begin_stratum_records(&reader, state, stratum, layout);
    sums.clear();
    double event_weight = 0.0;
    while (const double* record = next_stratum_record(&reader)) {
      const double status = record[layout.status];
      const int32_t code = std::abs(static_cast<int32_t>(status));
      const double w = record_freq(layout, record) * record_weight(layout, record);
      const double* x = rows.row_of(record);
      sums.add(x, w, rows.linear_predictor(record, x, point), k, code == kEntryCode);
      if (code == kEventCode) event_weight += w;
      if (status <= 0.0) continue;
      add_group_derivative(sums.risk, sums.weighted, event_weight, derivative);
      event_weight = 0.0;
    }
  }
}

// The same over per-event risk sets: every event time sums its own.
void information_derivative_td(ProcedureState* state, RecordRows& rows, const double* point, int32_t k,
                               double* derivative) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t m = rows.length();
  std::fill(derivative, derivative + packed_triangle_count(m), 0.0);
  DerivativeSums sums(state, m);
  const MaskedBlasCall watch;
  PerEventRiskSets walk(state);
  while (walk.next_stratum()) {
    while (walk.next_event_time()) {
      sums.clear();
      double event_weight = 0.0;
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
        const double w = record_freq(layout, record) * record_weight(layout, record);
        const double* x = rows.row_of(record);
        sums.add(x, w, rows.linear_predictor(record, x, point), k, false);
        if (candidate && std::abs(record_status(layout, record)) == kEventCode) event_weight += w;
      }
      if (event_weight != 0.0) add_group_derivative(sums.risk, sums.weighted, event_weight, derivative);
    }
  }
}

// tr(Z D) over the swept pivots, Z and D symmetric and packed.
double swept_trace(const double* z, const double* d, const char* swept, int32_t p) {
  double trace = 0.0;
  for (int32_t i = 0; i < p; ++i) {
    if (swept[i] != '1') continue;
    const int64_t row = packed_triangle_count(i);
    for (int32_t j = 0; j <= i; ++j) {
      if (swept[j] != '1') continue;
      trace += (i == j ? 1.0 : 2.0) * z[row + j] * d[row + j];
    }
  }
  return trace;
}

}  // namespace

void add_firth_penalty(ProcedureState* state, RecordRows& rows, const double* point, const FirthBlock& firth,
                       double* value, bool score, bool per_event) {
  const int32_t m = rows.length();
  double* block = firth.block;
  double* inverse = block + evaluator_scratch_offset(m);
  std::copy(block, block + packed_triangle_count(m), inverse);
  double log_determinant = 0.0;
  sweep_matrix(inverse, 0, m - 1, m, firth.status, block + singularity_scales_offset(m), state->host_sweep_work,
               state->singular, &log_determinant, "0", nullptr, kHostThreadCount);
  *value += 0.5 * log_determinant;
  if (!score) return;
  double* score_row = block + score_row_offset(m);
  for (int32_t k = 0; k < m; ++k) {
    (per_event ? information_derivative_td : information_derivative)(state, rows, point, k,
                                                                    state->firth_info_derivative);
    score_row[k] += 0.5 * swept_trace(inverse, state->firth_info_derivative, firth.status, m);
  }
}
