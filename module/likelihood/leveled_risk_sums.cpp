/*
 * Keeps a stratum's running sums in an array of levels ordered from the highest down, each scaled
 * by its own base. Adding a record finds or opens its level, and an entry record subtracts from it
 * or drops it; combining rescales the levels to the highest base and adds them up. Sums of dropped
 * levels wait in a spare list, which opening a level draws on before the step pool.
 */
#include "likelihood/leveled_risk_sums.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "frontend/ground/procedure_state.h"
#include "host/pools.h"

namespace {

// Level numbers are kept within +-1e15, whose bases (times kLevelWidth)
// are still exact doubles; a NaN predictor (a row holding a missing value)
// has a level of its own, below every other.
constexpr double kLevelBound = 1e15;
constexpr int64_t kMissingLevel = std::numeric_limits<int64_t>::min();

int64_t level_number(double eta) {
  // NaN is caught first and the rest clamped, since converting either NaN or an out-of-range
  // double to an integer is undefined. An eta of 15 gives level 2 (base 14), -1 gives level -1
  // (base -7).
  if (std::isnan(eta)) return kMissingLevel;
  return static_cast<int64_t>(std::clamp(std::floor(eta / kLevelWidth), -kLevelBound, kLevelBound));
}

}  // namespace

double LeveledRiskSums::base(const Level& level) { return static_cast<double>(level.highest) * kLevelWidth; }

RiskSumArea LeveledRiskSums::area(const Level& level, int32_t set) const {
  return RiskSumArea(level.sums + set * RiskSumArea::doubles(k_), k_, order_);
}

// Memory is kept for the next stratum, and merged_ stays as it was.
void LeveledRiskSums::clear() {
  for (int32_t i = 0; i < count_; ++i) spare_[spare_count_++] = levels_[i].sums;
  count_ = 0;
  last_found_ = 0;
}

LeveledRiskSums::Level* LeveledRiskSums::find(int64_t n) {
  auto holds = [n](const Level& level) { return level.lowest <= n && n <= level.highest; };
  if (last_found_ < count_ && holds(levels_[last_found_])) return &levels_[last_found_];
  for (int32_t i = 0; i < count_; ++i)
    if (holds(levels_[i])) {
      last_found_ = i;
      return &levels_[i];
    }
  return nullptr;
}

LeveledRiskSums::Level* LeveledRiskSums::open(int64_t n) {
  // Merging comes first: it frees a slot for the new level and leaves a spare block, so that a
  // full array allocates nothing.
  if (count_ == kMostLevels) merge_lowest();
  double* sums = spare_count_ > 0 ? spare_[--spare_count_] : nullptr;
  if (sums == nullptr) {
    const int32_t bytes = step_allocation_size(static_cast<double>(sets_) * RiskSumArea::doubles(k_), sizeof(double));
    sums = static_cast<double*>(pool_alloc(ledger_->step_pool, bytes, kPoolTested));
    if (sums == nullptr) end_step_without_memory("the risk-set sums of a stratum held by level");
  }
  // Keeps the order that shift() and merge_lowest() rely on: with levels 5, 2 and 0, level 3 goes
  // in at index 1.
  int32_t at = 0;
  while (at < count_ && levels_[at].highest > n) ++at;
  std::move_backward(levels_ + at, levels_ + count_, levels_ + count_ + 1);
  ++count_;
  levels_[at] = Level{n, n, 0, sums};
  // A spare block still holds the sums of its former level.
  for (int32_t set = 0; set < sets_; ++set) area(levels_[at], set).clear_sums();
  last_found_ = at;
  return &levels_[at];
}

void LeveledRiskSums::drop(int32_t index) {
  spare_[spare_count_++] = levels_[index].sums;
  std::move(levels_ + index + 1, levels_ + count_, levels_ + index);
  --count_;
  last_found_ = 0;
}

// The lowest level joins the one above it, held relative to that one's base.
void LeveledRiskSums::merge_lowest() {
  Level& upper = levels_[count_ - 2];
  const Level& lower = levels_[count_ - 1];
  // Levels 5 and 3 have bases 35 and 21, so the lower one's sums are multiplied by exp(-14).
  const double factor = trap_exp(base(lower) - base(upper));
  for (int32_t set = 0; set < sets_; ++set) area(upper, set).add_area(area(lower, set), factor);
  upper.lowest = lower.lowest;
  upper.records += lower.records;
  drop(count_ - 1);
  merged_ = true;
}

void LeveledRiskSums::add(const double* z, double w, double eta, bool entry, const double* multipliers) {
  const int64_t n = level_number(eta);
  Level* level = find(n);
  // An entry record's exit record opened its level, or a level merged into it.
  assert(level != nullptr || !entry);
  if (level == nullptr) level = open(n);
  if (!entry) {
    ++level->records;
  } else if (--level->records == 0) {
    // The level's last record left: what its sums still hold is rounding.
    drop(static_cast<int32_t>(level - levels_));
    return;
  }
  // Measured from the level's base, not from 0: eta 15 in level 2 gives w e^1, negated for an
  // entry record.
  const double r = (entry ? -w : w) * trap_exp(eta - base(*level));
  for (int32_t set = 0; set < sets_; ++set)
    area(*level, set).add_terms(z, multipliers != nullptr ? r * multipliers[set] : r);
}

double LeveledRiskSums::shift() const { return count_ > 0 ? base(levels_[0]) : 0.0; }

void LeveledRiskSums::combine(int32_t set, RiskSumArea& total) const {
  total.clear_sums();
  const double top = shift();
  // The highest level has factor 1 and no other exceeds it, so rescaling cannot overflow. Without
  // levels the total stays zero.
  for (int32_t i = 0; i < count_; ++i) total.add_area(area(levels_[i], set), trap_exp(base(levels_[i]) - top));
}

void LeveledRiskSums::release() {
  // Clearing first moves the live levels' sums to the spare list, so one loop frees them all.
  clear();
  for (int32_t i = 0; i < spare_count_; ++i) pool_free(ledger_->step_pool, spare_[i]);
  spare_count_ = 0;
}
