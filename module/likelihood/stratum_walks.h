// The BRESLOW and EFRON walks over a stratum's records in risk-set order,
// one record at a time: the sums of the risk set, the shift they are held
// relative to and the open tied group. The passes walk each stratum from
// its first record; the chunked walk (chunked_stratum_walk.h) walks a
// stretch of a stratum from the sums of the records before it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "likelihood/cox_likelihood.h"
#include "likelihood/tied_group_terms.h"

inline constexpr int32_t kEventStatusCode = 1;
inline constexpr int32_t kEntryStatusCode = 9;

// What a walk reads of one record.
struct WalkRecord {
  double status;
  int32_t code;  // the absolute status code
  double freq;
  double w;      // the record's term weight
  const double* z;
  double eta;
};

// Everything but eta, for a walk that has the record's eta already.
inline WalkRecord read_walk_record_without_eta(const double* record, RecordRows& rows, RecordWeighting weighting) {
  const RiskSetRecord& layout = rows.layout();
  WalkRecord r;
  r.status = record[layout.status];
  r.code = std::abs(static_cast<int32_t>(r.status));
  r.freq = record_freq(layout, record);
  r.w = record_term_weight(layout, record, weighting, r.freq);
  r.z = rows.row_of(record);
  r.eta = 0.0;
  return r;
}

inline WalkRecord read_walk_record(const double* record, RecordRows& rows, const double* point,
                                   RecordWeighting weighting) {
  WalkRecord r = read_walk_record_without_eta(record, rows, weighting);
  r.eta = rows.linear_predictor(record, r.z, point);
  return r;
}

// The weight a record adds to the risk set with: an entry record of the
// paired layout takes its observation's terms away again.
inline double risk_set_weight(const WalkRecord& r) { return r.code == kEntryStatusCode ? -r.w : r.w; }

// Every walk: restart for a stratum, carry to continue from earlier
// records' S0 and S1 held relative to `shift` (S2 then starts empty; entry
// records took terms of at most `removed` away from them), read for each
// record, returning the multiple of the risk set's S2 that the group the
// record closes added to the information (0 when it closes none).
// lost_digits tells whether a group was closed on sums that had lost their
// digits to entry records since the restart: the walk's terms are then not
// to be used, and the stratum is walked again by level
// (leveled_stratum_walks.h).
class BreslowWalk {
 public:
  BreslowWalk(const WalkAreas& areas, int32_t k, const LikelihoodTargets& targets)
      : sums_(areas.risk, k, evaluation_order(targets)), mean_(areas.mean), targets_(targets) {}

  void restart(bool rows_in_place) {
    sums_.clear();
    sums_.hold_rows_in_place(rows_in_place);
    shift_ = PredictorShift{};
    event_weight_ = 0.0;
    lost_digits_ = false;
    sums_.floored = false;
  }
  void carry(double shift, double s0, const double* s1, double removed) {
    shift_.start_at(shift);
    sums_.start_from(s0, s1, removed);
  }
  double read(const WalkRecord& r) {
    if (double factor; shift_.move(r.eta, &factor)) sums_.scale(factor);
    sums_.add_batched(r.z, risk_set_weight(r), r.eta - shift_.shift());
    if (r.code == kEventStatusCode) {
      add_event_terms(targets_, r.z, sums_.k, r.w, r.eta);
      event_weight_ += r.w;
    }
    if (!(r.status > 0.0)) return 0.0;
    sums_.settle();
    lost_digits_ |= sums_.lost_digits();
    const double multiple = close_breslow_group(sums_, event_weight_, shift_.shift(), mean_, targets_);
    event_weight_ = 0.0;
    return multiple;
  }
  double shift() const { return shift_.shift(); }
  RiskSums& sums() { return sums_; }
  // Since the restart.
  bool lost_digits() const { return lost_digits_; }
  bool floored() const { return sums_.floored; }

 private:
  RiskSums sums_;
  PredictorShift shift_;
  double event_weight_ = 0.0;
  bool lost_digits_ = false;
  double* mean_;
  const LikelihoodTargets& targets_;
};

// EFRON keeps the events of the open group apart (EfronSums) until the
// group's closing record.
class EfronWalk {
 public:
  EfronWalk(const WalkAreas& areas, int32_t k, const LikelihoodTargets& targets) : sums_(areas, k, targets) {}

  void restart(bool rows_in_place) {
    sums_.restart(rows_in_place);
    sums_.risk.floored = false;
    lost_digits_ = false;
  }
  void carry(double shift, double s0, const double* s1, double removed) { sums_.carry(shift, s0, s1, removed); }
  double read(const WalkRecord& r) {
    const double x = sums_.risk_argument(r.eta);
    if (r.code == kEventStatusCode)
      sums_.add_event(r.z, x, r.w, r.freq, r.eta);
    else
      sums_.risk.add_batched(r.z, risk_set_weight(r), x);
    if (!(r.status > 0.0)) return 0.0;
    sums_.join_tied();
    sums_.risk.settle();
    lost_digits_ |= sums_.risk.lost_digits();
    return sums_.close_group();
  }
  double shift() const { return sums_.shift(); }
  RiskSums& sums() { return sums_.risk; }
  bool lost_digits() const { return lost_digits_; }
  bool floored() const { return sums_.risk.floored; }

 private:
  EfronSums sums_;
  bool lost_digits_ = false;
};
