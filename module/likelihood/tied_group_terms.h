// What one tied group adds to the Cox log likelihood and its derivatives,
// from the risk-set sums S (and under EFRON the same sums T over the
// group's events) held relative to `shift`. The passes over sorted records
// and over per-event risk sets close their groups with these.
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"
#include "likelihood/risk_set_sums.h"

struct FitState;

// The order of an evaluation: 2 with an information matrix, 1 with a
// gradient only, else 0.
inline int32_t evaluation_order(const LikelihoodTargets& targets) {
  return targets.information != nullptr ? 2 : targets.gradient != nullptr ? 1 : 0;
}

// An event of row z, weight w and linear predictor eta: its own terms.
void add_event_terms(const LikelihoodTargets& targets, const double* z, int32_t k, double w, double eta);

// BRESLOW: a group of event weight d adds -d (shift + ln S0) to log L,
// -d S1/S0 to the score and d (S2/S0 - S1 S1'/S0^2) to the information.
// `mean` is k doubles of scratch. The sums are settled first; an S0 below
// kRiskSumFloor is raised to it, and the sums marked floored.
// Returns d/S0, the multiple of S2 the information received.
double close_breslow_group(RiskSums& sums, double event_weight, double shift, double* mean,
                         const LikelihoodTargets& targets);

// Where a walk keeps its sums: the risk-set sums and the open tied
// group's (EFRON), W + k + 1 doubles each, and k doubles of scratch.
struct WalkAreas {
  double* risk;
  double* tied;
  double* mean;
};
inline WalkAreas state_walk_areas(FitState* fit) {
  return {fit->risk_set_sums, fit->auxiliary_risk_sums, fit->host_sweep_work};
}

// EFRON: the open group's event totals, FREQ x WEIGHT and FREQ alone.
struct TiedEvents {
  double weight = 0.0;
  double freq = 0.0;
};
// The group's M = trunc(F) terms, each seeing the risk set less the
// fraction j/F of the group's own risk (efron_likelihood.cpp). Both sums
// are settled first; a term whose risk sum lies below kRiskSumFloor takes
// the reciprocal kRiskSumReciprocalCap, and the risk set's sums are marked
// floored. Returns the multiple of the risk set's S2 the information
// received (0 for a group of no terms).
double close_efron_group(RiskSums& risk, RiskSums& tied, const TiedEvents& events, double shift,
                       double* mean, const LikelihoodTargets& targets);

// The sums of an EFRON pass, all held relative to one shift: S over the
// risk set, T over the events of the open tied group, and the group's event
// totals. An event's risk goes into T as it is read; a pass whose events
// stay out of S until their group closes has T added into S at the close.
class EfronSums {
 public:
  EfronSums(const WalkAreas& areas, int32_t k, const LikelihoodTargets& targets)
      : risk(areas.risk, k, evaluation_order(targets)),
        tied_(areas.tied, k, evaluation_order(targets)),
        mean_(areas.mean),
        targets_(targets) {
    tied_.add_weighted_rows_to(targets.gradient);
  }

  // Empty sums and no shift: a new stratum, or a new per-event risk set,
  // whose rows stay in place while it is read or not (RiskSums).
  void restart(bool rows_in_place) {
    risk.clear();
    tied_.clear();
    risk.hold_rows_in_place(rows_in_place);
    tied_.hold_rows_in_place(rows_in_place);
    shift_ = PredictorShift{};
    events_ = TiedEvents{};
    tied_open_ = false;
  }
  // After restart: continues from earlier records whose S0 and S1 are
  // held relative to `shift` (S2 starts empty), entry records having taken
  // terms of at most `removed` away from them.
  void carry(double shift, double s0, const double* s1, double removed) {
    shift_.start_at(shift);
    risk.start_from(s0, s1, removed);
  }
  double shift() const { return shift_.shift(); }
  // Holds T relative to `shift` from now on (the shift of sums that are
  // about to be written into S), as though a predictor of that value had
  // been read first.
  void move_shift_to(double shift) {
    assert(shift_.is_set());
    if (tied_open_) tied_.scale(trap_exp(shift_.shift() - shift));
    shift_.start_at(shift);
  }
  // eta - shift for a record of linear predictor eta, its risk being
  // w exp(eta - shift), once the shift has moved for eta (S rescaled with
  // it, and T while its group has events).
  double risk_argument(double eta) {
    if (double factor; shift_.move(eta, &factor)) {
      risk.scale(factor);
      if (tied_open_) tied_.scale(factor);
    }
    return eta - shift_.shift();
  }
  // An event of row z, risk w exp(x), weight w, FREQ value freq and
  // predictor eta: its risk joins T, its own terms the targets (its score
  // term w z with T's batch, which settles when the group closes, before
  // the closing terms reach the score; every event's group closes).
  void add_event(const double* z, double x, double w, double freq, double eta) {
    tied_.add_batched(z, w, x);
    tied_open_ = true;
    *targets_.value += w * eta;
    events_.weight += w;
    events_.freq += freq;
  }
  // Adds T to S: for a pass whose events stay out of S until their group
  // closes, before the close.
  void join_tied() {
    if (!tied_open_) return;
    tied_.settle();
    risk.add_scaled(tied_, 1.0);
  }
  // Adds the open group's terms to the targets, then starts the next group
  // with an empty T. Returns the multiple of S2 the information received.
  double close_group() {
    const double multiple = close_efron_group(risk, tied_, events_, shift_.shift(), mean_, targets_);
    tied_.clear();
    tied_open_ = false;
    events_ = TiedEvents{};
    return multiple;
  }

  RiskSums risk;

 private:
  RiskSums tied_;
  PredictorShift shift_;
  TiedEvents events_;
  bool tied_open_ = false;  // an event of the open group was read
  double* mean_;            // k doubles of scratch for the closing terms
  const LikelihoodTargets& targets_;
};
