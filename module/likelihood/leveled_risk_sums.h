// The risk-set sums of one stratum of the paired layout, held apart by the
// level of each record's linear predictor: the walk a stratum takes when
// its running sums lost their digits (risk_set_sums.h).
//
// The level of eta is floor(eta / kLevelWidth); a level's sums are held
// relative to exp(its base), base = level x kLevelWidth, so that every
// term of a level lies within a factor e^kLevelWidth of the others. An
// entry record has the linear predictor of its exit record, so it takes
// its terms away from the level its exit record added them to, and with
// the same bits: what a level keeps then carries a rounding error of at
// most about e^kLevelWidth x 2^-53 of itself, however much riskier the
// records that left other levels were. Each level counts the exit records
// whose entry records were not read yet; a level they have all left is
// dropped, rounding and all. At a tied group's close the levels are added
// up relative to the base of the highest (shift()), each multiplied by
// exp(its base - that shift): positive sums, so adding them loses nothing.
//
// A level holds `sets` sums side by side: the same records with their
// terms times a multiplier of each set's own (the walks keep one set; the
// FIRTH derivative also the sums weighted by one covariate). More than
// kMostLevels levels at once (a linear predictor that spans more than
// kMostLevels x kLevelWidth) are not kept apart: the two lowest are then
// held together, and merged() says so.
//
// Memory: a level's sums (sets x (k(k+1)/2 + k + 1) doubles) come from the
// step pool when the level opens, and are kept for the next level until
// release(); a refused allocation ends the step.
#pragma once

#include <cstdint>

#include "likelihood/risk_set_sums.h"

struct StepLedger;

// The width of a level: its terms lie within a factor e^7 (about 2^10) of
// one another, the loss that kCancellationLimit allows one running sum.
inline constexpr double kLevelWidth = 7.0;
// The most levels kept apart: a linear predictor spanning 672 has terms
// exp(-672) of the largest at its foot, far below what a double can add.
inline constexpr int32_t kMostLevels = 96;

class LeveledRiskSums {
 public:
  LeveledRiskSums(StepLedger* ledger, int32_t k, int32_t order, int32_t sets)
      : ledger_(ledger), k_(k), order_(order), sets_(sets) {}
  LeveledRiskSums(const LeveledRiskSums&) = delete;
  LeveledRiskSums& operator=(const LeveledRiskSums&) = delete;

  // No level, as at a stratum's start.
  void clear();
  // Adds the terms of a record of row z, weight w and linear predictor eta
  // to its level, or takes them away for an entry record: set s receives
  // w exp(eta - base) times multipliers[s] (times 1 when null).
  void add(const double* z, double w, double eta, bool entry, const double* multipliers = nullptr);
  // The base of the highest level (0 with no level): the shift that
  // combine adds the levels up at.
  double shift() const;
  // total = set `set` summed over the levels, relative to shift().
  void combine(int32_t set, RiskSumArea& total) const;
  // Whether two levels had to be held together since the sums were made.
  bool merged() const { return merged_; }
  // Gives the levels' sums back to the step pool.
  void release();

 private:
  struct Level {
    int64_t lowest;   // the level numbers held (more than one after a merge)
    int64_t highest;
    int64_t records;  // exit records whose entry records were not read yet
    double* sums;     // `sets` areas of RiskSumArea::doubles(k)
  };

  static double base(const Level& level);
  RiskSumArea area(const Level& level, int32_t set) const;
  // The level that holds level number n, or null.
  Level* find(int64_t n);
  Level* open(int64_t n);
  void drop(int32_t index);
  void merge_lowest();

  StepLedger* ledger_;
  int32_t k_;
  int32_t order_;
  int32_t sets_;
  // Highest first.
  Level levels_[kMostLevels];
  int32_t count_ = 0;
  int32_t last_found_ = 0;
  // Sums of dropped levels, kept for the next.
  double* spare_[kMostLevels];
  int32_t spare_count_ = 0;
  bool merged_ = false;
};
