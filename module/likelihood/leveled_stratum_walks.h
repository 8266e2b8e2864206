// The BRESLOW and EFRON walks over one stratum of the paired layout with
// its risk set held by level (leveled_risk_sums.h): the walk a stratum
// takes when the running sums of its plain walk (stratum_walks.h) lost
// their digits. Every record, events included, adds its terms to its
// level (an entry record takes them away); a tied group closes as in the
// plain walk, on the levels added up at its closing record.
#pragma once

#include <cstdint>

#include "likelihood/leveled_risk_sums.h"
#include "likelihood/stratum_walks.h"

class LeveledBreslowWalk {
 public:
  LeveledBreslowWalk(StepLedger* ledger, const WalkAreas& areas, int32_t k, const LikelihoodTargets& targets)
      : levels_(ledger, k, evaluation_order(targets), 1),
        total_(areas.risk, k, evaluation_order(targets)),
        mean_(areas.mean),
        targets_(targets) {}

  void restart(bool /*rows_in_place*/) {
    levels_.clear();
    event_weight_ = 0.0;
    total_.floored = false;
  }
  void read(const WalkRecord& r) {
    levels_.add(r.z, r.w, r.eta, r.code == kEntryStatusCode);
    if (r.code == kEventStatusCode) {
      add_event_terms(targets_, r.z, total_.k, r.w, r.eta);
      event_weight_ += r.w;
    }
    if (!(r.status > 0.0)) return;
    levels_.combine(0, total_);
    close_breslow_group(total_, event_weight_, levels_.shift(), mean_, targets_);
    event_weight_ = 0.0;
  }
  // Since the restart.
  bool floored() const { return total_.floored; }
  bool merged() const { return levels_.merged(); }
  void release() { levels_.release(); }

 private:
  LeveledRiskSums levels_;
  RiskSums total_;
  double event_weight_ = 0.0;
  double* mean_;
  const LikelihoodTargets& targets_;
};

// EFRON's events also go into T (EfronSums), held relative to a shift of
// their own that moves to the levels' at the close.
class LeveledEfronWalk {
 public:
  LeveledEfronWalk(StepLedger* ledger, const WalkAreas& areas, int32_t k, const LikelihoodTargets& targets)
      : levels_(ledger, k, evaluation_order(targets), 1), sums_(areas, k, targets) {}

  void restart(bool rows_in_place) {
    levels_.clear();
    sums_.restart(rows_in_place);
    sums_.risk.floored = false;
  }
  void read(const WalkRecord& r) {
    levels_.add(r.z, r.w, r.eta, r.code == kEntryStatusCode);
    if (r.code == kEventStatusCode) sums_.add_event(r.z, sums_.risk_argument(r.eta), r.w, r.freq, r.eta);
    if (!(r.status > 0.0)) return;
    sums_.move_shift_to(levels_.shift());
    levels_.combine(0, sums_.risk);
    sums_.close_group();
  }
  // Since the restart.
  bool floored() const { return sums_.risk.floored; }
  bool merged() const { return levels_.merged(); }
  void release() { levels_.release(); }

 private:
  LeveledRiskSums levels_;
  EfronSums sums_;
};
