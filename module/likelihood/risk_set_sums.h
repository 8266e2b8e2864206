// The risk-set sums of the Cox likelihood and the shift they are held
// relative to.
//
// Walking a stratum's records in descending time, every record read so far
// is at risk at the next event time, so the sums over the risk set
//   S0 = sum w exp(eta),  S1 = sum w exp(eta) z,  S2 = sum w exp(eta) z z'
// grow record by record (an entry record of the paired layout takes its
// own terms away again). exp(eta) alone would overflow for large linear
// predictors, so the sums are held divided by exp(shift): the shift starts
// unset, the first linear predictor sets it, and afterwards a predictor
// more than 5 above the shift moves it there, every sum being multiplied
// by exp(old shift - new shift). Every exp(eta - shift) is then at most e^5
// and no record needs a logarithm; the shift cancels in every ratio and
// comes back as "shift + ln S0" in the log likelihood.
//
// A sum that an entry record takes a term away from keeps a rounding error
// of about 2^-53 times that term: when the records that leave are far
// riskier than the ones that stay, what is left of S0 is mostly that
// error. The sums keep the largest term taken away, so that a walk can see
// when S0 fell too far below it (lost_digits) and sum the stratum again
// with its records kept apart by level (leveled_risk_sums.h).
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "likelihood/derivative_block.h"
#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"

// How far a linear predictor may rise above the shift before the shift
// moves to it.
inline constexpr double kShiftHeadroom = 5.0;
// The smallest risk sum a tied group is closed with: a sum that underflowed
// (or that entry records cancelled to 0 or below) is raised to it instead
// of taking the logarithm of zero, and the walk warns. Its reciprocal is the
// largest the closing terms may use.
inline constexpr double kRiskSumFloor = 1.491668147e-154;
inline constexpr double kRiskSumReciprocalCap = 6.703903961555868e+153;
// How far S0 may fall below the largest term an entry record took away
// from it: its rounding error is then at most about 2^10 x 2^-53 of S0, so
// it keeps some 43 of its 53 bits.
inline constexpr double kCancellationLimit = 1024.0;

class PredictorShift {
 public:
  // Moves the shift when eta rises above the threshold. Returns true when
  // sums held relative to the old shift must be multiplied by *factor.
  bool move(double eta, double* factor) {
    if (!(eta > threshold_)) return false;
    const bool rescale = set_;
    if (rescale) *factor = trap_exp(shift_ - eta);
    set_ = true;
    shift_ = eta;
    threshold_ = eta + kShiftHeadroom;
    return rescale;
  }
  // Starts at `shift` as though a predictor of that value had been read
  // first: sums carried in from earlier records are held relative to it.
  void start_at(double shift) {
    set_ = true;
    shift_ = shift;
    threshold_ = shift + kShiftHeadroom;
  }
  double shift() const { return shift_; }
  bool is_set() const { return set_; }

 private:
  double shift_ = 0.0;
  double threshold_ = -kLargestDouble;
  bool set_ = false;
};

// The longest row whose terms a batch holds (room for kRankOneBatchRows
// copies of it lives beside the sums); longer rows are added at once.
inline constexpr int32_t kBatchedRowLength = 64;

// S2 (packed, k(k+1)/2), S1 (k) and S0 in one area of k(k+1)/2 + k + 1
// doubles. The order says which sums are kept: 0 S0 only, 1 also S1, 2 all.
// Adding and scaling use the unwatched kernels (one call per record): the
// pass that keeps the sums holds a MaskedBlasCall over its records, so that
// an overflow in them is still reported.
struct RiskSumArea {
  double* s2;
  double* s1;
  double* s0;
  int32_t k;
  int32_t order;

  RiskSumArea(double* area, int32_t k_, int32_t order_)
      : s2(area), s1(area + packed_triangle_count(k_)), s0(s1 + k_), k(k_), order(order_) {}

  // The doubles of an area for rows of k values.
  static int64_t doubles(int32_t k) { return packed_triangle_count(k) + k + 1; }
  void clear_sums() {
    *s0 = 0.0;
    if (order >= 1) fill(s1, k);
    if (order >= 2) fill(s2, packed_triangle_count(k));
  }
  void scale_sums(double factor) {
    *s0 *= factor;
    if (order >= 1) scale_vector(s1, s1, k, factor);
    if (order >= 2) scale_vector(s2, s2, static_cast<int32_t>(packed_triangle_count(k)), factor);
  }
  // Adds the terms of one record of row z and risk r. A row holding a
  // missing value adds nothing to S2.
  void add_terms(const double* z, double r) {
    *s0 += r;
    if (r == 0.0) return;
    if (order >= 1) add_scaled_unwatched(s1, z, k, r);
    if (order >= 2 && !has_missing_pattern(z, k)) add_rank1_unwatched(z, k, r, s2);
  }
  // Adds factor times the sums of `other` (of the same k and order).
  void add_area(const RiskSumArea& other, double factor) {
    *s0 += factor * *other.s0;
    if (order >= 1) add_scaled_unwatched(s1, other.s1, k, factor);
    if (order >= 2) add_scaled_unwatched(s2, other.s2, static_cast<int32_t>(packed_triangle_count(k)), factor);
  }

 private:
  static void fill(double* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = 0.0;
  }
};

// The running sums of a pass. The passes over many records add them with
// add_batched: a record's risk and its S0, S1 and S2 terms wait in a batch
// that is added when it is full or when the sums are next used (settle),
// so that the exponentials are taken together and the sums swept once per
// batch instead of once per record; the terms go in in record order, so
// the sums come out the same.
// Scaling and add_scaled settle first; whatever reads the sums otherwise
// (the group closers, and add_scaled of the sums added) settles them
// before.
struct RiskSums : RiskSumArea {
  RiskSums(double* area, int32_t k_, int32_t order_) : RiskSumArea(area, k_, order_) {}
  // A waiting batch may point into the sums' own copies.
  RiskSums(const RiskSums&) = delete;
  RiskSums& operator=(const RiskSums&) = delete;

  // Empty sums; a waiting batch is dropped with them.
  void clear() {
    batched_ = 0;
    largest_removed_ = 0.0;
    clear_sums();
  }
  // Sums that start from the S0 and S1 of records read before (S1 read
  // only at order 1 and above) and an empty S2; `removed` is the largest
  // term entry records took away from them.
  void start_from(double carried_s0, const double* carried_s1, double removed) {
    clear();
    *s0 = carried_s0;
    if (order >= 1) std::copy_n(carried_s1, k, s1);
    largest_removed_ = removed;
  }
  void scale(double factor) {
    settle();
    scale_sums(factor);
    largest_removed_ *= factor;
  }
  // Adds the terms of one record of row z and risk r (negative for an
  // entry record).
  void add(const double* z, double r) {
    note_removed(r);
    add_terms(z, r);
  }
  // As add for a record of risk w exp(x), x the record's linear predictor
  // less the shift: the risk and the record's terms wait in the batch, and
  // the batch's exponentials are taken together when it is added. A row
  // holding a missing value has a NaN predictor, so only such a predictor
  // needs its row looked at.
  void add_batched(const double* z, double w, double x) {
    // S0 alone: the batch takes the risks' exponentials together, and no
    // row is read.
    if (order == 0) {
      batch_rows_[batched_] = z;
      batch_weights_[batched_] = w;
      batch_arguments_[batched_] = x;
      if (++batched_ == kRankOneBatchRows) settle();
      return;
    }
    if (order == 1 || k > kBatchedRowLength) {
      add(z, w * trap_exp(x));
      if (weighted_rows_ != nullptr) add_scaled_unwatched(weighted_rows_, z, k, w);
      return;
    }
    if (std::isnan(x) && has_missing_pattern(z, k)) {
      settle();
      const double r = w * trap_exp(x);
      note_removed(r);
      *s0 += r;
      add_scaled_unwatched(s1, z, k, r);
      if (weighted_rows_ != nullptr) add_scaled_unwatched(weighted_rows_, z, k, w);
      return;
    }
    if (!rows_in_place_) {
      double* copy = row_copies_ + static_cast<int64_t>(batched_) * k;
      std::copy_n(z, k, copy);
      z = copy;
    }
    batch_rows_[batched_] = z;
    batch_weights_[batched_] = w;
    batch_arguments_[batched_] = x;
    if (++batched_ == kRankOneBatchRows) settle();
  }
  // Whether the rows given to add_batched stay where they are until the
  // sums are next settled or cleared (rows read in place from a stratum
  // held in memory): the batch then points at them instead of copying.
  void hold_rows_in_place(bool in_place) { rows_in_place_ = in_place; }
  // Every record given to add_batched from now on also adds w z to the k
  // doubles at `target` (none when null), in record order: the events'
  // own score terms, whose rows and weights the batch already holds.
  void add_weighted_rows_to(double* target) { weighted_rows_ = target; }
  // Adds the waiting risks to S0 and, of those not zero, the S1 and S2
  // terms, in record order (and the weighted rows to their target).
  void settle() {
    if (batched_ == 0) return;
    if (weighted_rows_ != nullptr) add_scaled_batch_unwatched(weighted_rows_, batch_rows_, batch_weights_, batched_, k);
    double risks[kRankOneBatchRows];
    trap_exp_batch(batch_arguments_, batched_, risks);
    const double* rows[kRankOneBatchRows];
    int32_t kept = 0;
    for (int32_t i = 0; i < batched_; ++i) {
      const double r = batch_weights_[i] * risks[i];
      note_removed(r);
      *s0 += r;
      if (r == 0.0) continue;
      rows[kept] = batch_rows_[i];
      risks[kept++] = r;
    }
    batched_ = 0;
    if (kept == 0 || order == 0) return;
    add_scaled_batch_unwatched(s1, rows, risks, kept, k);
    add_rank1_batch_unwatched(rows, risks, kept, k, s2);
  }
  // Adds factor (at least 0) times the sums of `other` (of the same k and
  // order, settled).
  void add_scaled(const RiskSums& other, double factor) {
    assert(other.batched_ == 0 && !(factor < 0.0));
    settle();
    *s0 += factor * *other.s0;
    if (order >= 1) fp_safe_axpy(s1, other.s1, k, factor);
    if (order >= 2) fp_safe_axpy(s2, other.s2, static_cast<int32_t>(packed_triangle_count(k)), factor);
  }

  // Whether S0 (settled) lies so far below the largest term that entry
  // records took away from it that it lost more digits than
  // kCancellationLimit allows, or was cancelled to 0 or below. A NaN S0
  // (a row holding a missing value) has nothing to lose.
  bool lost_digits() const { return largest_removed_ > *s0 * kCancellationLimit; }
  // The largest term taken away, relative to the sums' shift.
  double largest_removed() const { return largest_removed_; }

  // Set by the group closers when S0 had to be raised to kRiskSumFloor;
  // the walk that owns the sums reports it.
  bool floored = false;

 private:
  void note_removed(double r) {
    if (r < 0.0) largest_removed_ = std::max(largest_removed_, -r);
  }

  double largest_removed_ = 0.0;

  const double* batch_rows_[kRankOneBatchRows];
  double batch_weights_[kRankOneBatchRows];
  double batch_arguments_[kRankOneBatchRows];
  double row_copies_[kRankOneBatchRows * kBatchedRowLength];
  int32_t batched_ = 0;
  bool rows_in_place_ = false;
  double* weighted_rows_ = nullptr;
};
