// Efron's log partial likelihood over the sorted risk-set records. Beside
// the risk-set sums S it keeps the same sums T over the events of the open
// tied group. A group whose events have FREQ total F and FREQ x WEIGHT
// total W, M = the integer part of F and mean event weight wbar = W / F,
// adds, with phi_j = j / F:
//   log L += sum w eta - wbar sum_{j<M} ln(S0 - phi_j T0)
//   U     += sum w z   - wbar sum_j m_j,   m_j = (S1 - phi_j T1) / (S0 - phi_j T0)
//   I     += wbar sum_j [(S2 - phi_j T2) / (S0 - phi_j T0) - m_j m_j']
// so the j-th of d tied events sees the risk set less j/d of the tied
// events' own risk.
//
// A group is closed in time that does not grow with its events: with
// r_j = 1 / (S0 - phi_j T0), the sums over j are
//   sum_j m_j           = S1 sum r_j - T1 sum phi_j r_j
//   sum_j (S2 - phi_j T2) r_j = S2 sum r_j - T2 sum phi_j r_j
//   sum_j m_j m_j'      = a U U' + b (U T1' + T1 U') + c T1 T1'
// where U = S1 - T1 (the risk set less the tied events), m_j = r_j (U +
// (1 - phi_j) T1), and a, b, c the sums of r_j^2 times 1, (1 - phi_j) and
// (1 - phi_j)^2: positive terms, so the scalar sums lose nothing to
// cancellation.
#include <cmath>
#include <cstdlib>

#include "dataprep/stratum_reader.h"
#include "fit/cox_likelihood.h"
#include "fit/risk_set_sums.h"
#include "numeric/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;
constexpr int32_t kEntryCode = 9;

int32_t evaluation_order(const LikelihoodTargets& targets) {
  return targets.information != nullptr ? 2 : targets.gradient != nullptr ? 1 : 0;
}

// The open tied group's event totals: FREQ x WEIGHT, and FREQ alone.
struct TiedEvents {
  double weight = 0.0;
  double freq = 0.0;
};

void close_tied_group(const RiskSums& risk, const RiskSums& tied, const TiedEvents& events, double shift, double* mean,
                      const LikelihoodTargets& targets, double* between) {
  const int32_t k = risk.k;
  const int32_t terms = static_cast<int32_t>(events.freq);
  const double mean_weight = events.weight / events.freq;
  double sum_r = 0.0, sum_phi_r = 0.0, a = 0.0, b = 0.0, c = 0.0;
  for (int32_t j = 0; j < terms; ++j) {
    const double phi = j / events.freq;
    const double denominator = *risk.s0 - phi * *tied.s0;
    // Entry records that cancel the risk set could leave nothing: the
    // reciprocal is capped instead of dividing by zero.
    const double r = denominator < kRiskSumFloor ? kRiskSumReciprocalCap : 1.0 / denominator;
    *targets.value += mean_weight * (std::log(r) - shift);
    sum_r += r;
    sum_phi_r += phi * r;
    const double rest = 1.0 - phi;
    a += r * r;
    b += rest * r * r;
    c += rest * rest * r * r;
  }
  if (risk.order >= 1) {
    add_scaled_unwatched(targets.gradient, risk.s1, k, -mean_weight * sum_r);
    add_scaled_unwatched(targets.gradient, tied.s1, k, mean_weight * sum_phi_r);
  }
  if (risk.order >= 2) {
    const int32_t packed = static_cast<int32_t>(packed_triangle_count(k));
    add_scaled_unwatched(between, risk.s2, packed, mean_weight * sum_r);
    add_scaled_unwatched(targets.information, tied.s2, packed, -mean_weight * sum_phi_r);
    add_multiple(mean, risk.s1, tied.s1, k, -1.0);
    add_rank1_unwatched(mean, k, -mean_weight * a, targets.information);
    add_rank2_unwatched(mean, tied.s1, k, -mean_weight * b, targets.information);
    add_rank1_unwatched(tied.s1, k, -mean_weight * c, targets.information);
  }
}

}  // namespace

void add_efron_likelihood(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                          const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  const int32_t order = evaluation_order(targets);
  RiskSums risk(state->risk_set_sums, k, order);
  RiskSums tied(state->auxiliary_risk_sums, k, order);
  double* between = targets.between != nullptr ? targets.between : targets.information;
  const MaskedBlasCall watch;
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    StratumReader reader;
    begin_stratum_records(&reader, state, stratum, layout);
    risk.clear();
    tied.clear();
    PredictorShift shift;
    TiedEvents events;
    while (const double* record = next_stratum_record(&reader)) {
      const double status = record[layout.status];
      const int32_t code = std::abs(static_cast<int32_t>(status));
      const double freq = record_freq(layout, record);
      const double w = weighting == kWeightFreqTimesWeight ? freq * record_weight(layout, record) : freq;
      const double* z = rows.row_of(record);
      const double eta = rows.linear_predictor(record, z, point);
      if (double factor; shift.move(eta, &factor)) {
        risk.scale(factor);
        if (events.freq != 0.0) tied.scale(factor);
      }
      const double r = w * trap_exp(eta - shift.shift());
      risk.add(z, code == kEntryCode ? -r : r);
      if (code == kEventCode) {
        tied.add(z, r);
        *targets.value += w * eta;
        if (order >= 1) add_scaled_unwatched(targets.gradient, z, k, w);
        events.weight += w;
        events.freq += freq;
      }
      if (status > 0.0) {
        close_tied_group(risk, tied, events, shift.shift(), state->host_sweep_work, targets, between);
        tied.clear();
        events = TiedEvents{};
      }
    }
  }
}
