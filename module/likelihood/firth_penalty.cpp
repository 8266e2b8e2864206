#include "likelihood/firth_penalty.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "dataprep/stratum_reader.h"
#include "likelihood/derivative_block.h"
#include "host/fit_workers.h"
#include "likelihood/leveled_risk_sums.h"
#include "likelihood/risk_set_sums.h"
#include "likelihood/risk_sum_warnings.h"
#include "host/pools.h"
#include "host/fp_exception_report.h"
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
// An S0 below kRiskSumFloor is taken as the floor, and S marked floored.
void add_group_derivative(RiskSums& risk, const RiskSums& weighted, double event_weight, double* derivative) {
  const int32_t p = risk.k;
  risk.floored |= *risk.s0 < kRiskSumFloor;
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

  DerivativeSums(const FitState* fit, int32_t p)
      : risk(fit->risk_set_sums, p, 2), weighted(fit->auxiliary_risk_sums, p, 2) {}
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

// What the walks over the sorted records read of one record.
struct DerivativeRecord {
  double status;
  int32_t code;
  double w;
  const double* x;
  double eta;
};
DerivativeRecord read_derivative_record(const double* record, RecordRows& rows, const double* point) {
  const RiskSetRecord& layout = rows.layout();
  const double status = record[layout.status];
  const double* x = rows.row_of(record);
  return {status, std::abs(static_cast<int32_t>(status)), record_freq(layout, record) * record_weight(layout, record),
          x, rows.linear_predictor(record, x, point)};
}

// The stratum the reader is at, adding its groups' terms to `derivative`;
// false when the running sums lost their digits to entry records (the
// walk stops there, its terms not to be used).
bool walk_derivative_records(DerivativeSums& sums, StratumReader& reader, RecordRows& rows, const double* point,
                             int32_t k, double* derivative) {
  sums.clear();
  sums.risk.floored = false;
  double event_weight = 0.0;
  while (const double* record = next_stratum_record(&reader)) {
    const DerivativeRecord r = read_derivative_record(record, rows, point);
    sums.add(r.x, r.w, r.eta, k, r.code == kEntryCode);
    if (r.code == kEventCode) event_weight += r.w;
    if (r.status <= 0.0) continue;
    if (sums.risk.lost_digits()) return false;
    add_group_derivative(sums.risk, sums.weighted, event_weight, derivative);
    event_weight = 0.0;
  }
  return true;
}

// The same with the risk set held by level: both kinds of sums in the
// levels, added up into `sums` at each group's close.
void walk_derivative_levels(LeveledRiskSums& levels, DerivativeSums& sums, StratumReader& reader, RecordRows& rows,
                            const double* point, int32_t k, double* derivative) {
  levels.clear();
  sums.risk.floored = false;
  double event_weight = 0.0;
  while (const double* record = next_stratum_record(&reader)) {
    const DerivativeRecord r = read_derivative_record(record, rows, point);
    const double multipliers[2] = {1.0, r.x[k]};
    levels.add(r.x, r.w, r.eta, r.code == kEntryCode, multipliers);
    if (r.code == kEventCode) event_weight += r.w;
    if (r.status <= 0.0) continue;
    levels.combine(0, sums.risk);
    levels.combine(1, sums.weighted);
    add_group_derivative(sums.risk, sums.weighted, event_weight, derivative);
    event_weight = 0.0;
  }
}

// dI/dbeta_k into `derivative` (packed, cleared here) over the sorted
// records: a group closes on its closing record. In the paired layout a
// stratum whose running sums lost their digits is walked again by level,
// from the derivative as the stratum found it (kept in the fit's scratch).
void information_derivative(StepLedger* ledger, StepSettings*, DesignRoom*, PreparedData* data,
                            FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point, int32_t k,
                            double* derivative) {
  const int32_t m = rows.length();
  const int64_t packed = packed_triangle_count(m);
  std::fill(derivative, derivative + packed, 0.0);
  DerivativeSums sums(fit, m);
  LeveledRiskSums levels(ledger, m, 2, 2);
  bool floored = false;
  const MaskedBlasCall watch;
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    StratumReader reader;
    begin_stratum_records(&reader, data, bayes_run, stratum, rows.layout());
    const int32_t records = reader.remaining;
    double* saved = nullptr;
    if (data->paired_records != 0) {
      saved = fit_work_scratch(&fit->fit_workers, ledger->step_pool, packed);
      if (saved == nullptr) end_step_without_memory("the information derivative a stratum's walk started from");
      std::copy_n(derivative, packed, saved);
    }
    if (walk_derivative_records(sums, reader, rows, point, k, derivative)) {
      floored |= sums.risk.floored;
      continue;
    }
    std::copy_n(saved, packed, derivative);
    rewind_stratum_records(&reader, stratum, records);
    walk_derivative_levels(levels, sums, reader, rows, point, k, derivative);
    floored |= sums.risk.floored;
  }
  levels.release();
  warn_of_risk_sum_precision(ledger, fit, floored, levels.merged());
}

// The same over per-event risk sets: every event time sums its own.
void information_derivative_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                               FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point, int32_t k,
                               double* derivative) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t m = rows.length();
  std::fill(derivative, derivative + packed_triangle_count(m), 0.0);
  DerivativeSums sums(fit, m);
  const MaskedBlasCall watch;
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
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
  warn_of_risk_sum_precision(ledger, fit, sums.risk.floored, false);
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

void add_firth_penalty(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                       FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                       const FirthBlock& firth, double* value, bool score, bool per_event) {
  const int32_t m = rows.length();
  double* block = firth.block;
  double* inverse = block + evaluator_scratch_offset(m);
  std::copy(block, block + packed_triangle_count(m), inverse);
  double log_determinant = 0.0;
  sweep_matrix(inverse, 0, m - 1, m, firth.status, block + singularity_scales_offset(m), fit->host_sweep_work,
               settings->singular, &log_determinant, "0", nullptr, kHostThreadCount);
  *value += 0.5 * log_determinant;
  if (!score) return;
  double* score_row = block + score_row_offset(m);
  for (int32_t k = 0; k < m; ++k) {
    (per_event ? information_derivative_td : information_derivative)(ledger, settings, design,
                                                                     data, fit, bayes_run, rows,
                                                                     point, k, fit->firth_info_derivative);
    score_row[k] += 0.5 * swept_trace(inverse, fit->firth_info_derivative, firth.status, m);
  }
}
