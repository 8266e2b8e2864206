#include "likelihood/side_by_side_strata.h"

#include <algorithm>
#include <atomic>

#include "likelihood/chunked_stratum_walk.h"
#include "host/fit_workers.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/tied_group_terms.h"
#include "host/pools.h"
#include "packed_index.h"

namespace {

// Doubles of one stratum's terms: the value, the gradient, the
// information and its between part.
int64_t stratum_term_doubles(int32_t k) { return 1 + int64_t{k} + 2 * packed_triangle_count(k); }
// Doubles of one thread's walk areas (WalkAreas).
int64_t walk_area_doubles(int32_t k) { return 2 * (packed_triangle_count(k) + k + 1) + k; }

LikelihoodTargets terms_at(double* terms, int32_t k, const LikelihoodTargets& like) {
  const int64_t w = packed_triangle_count(k);
  return {terms, like.gradient != nullptr ? terms + 1 : nullptr, like.information != nullptr ? terms + 1 + k : nullptr,
          like.between != nullptr ? terms + 1 + k + w : nullptr};
}

// One run as its threads see it.
template <class Walk>
struct SharedRun {
  StratumReader* readers;
  int32_t count;
  RecordRows* rows;
  const double* point;
  RecordWeighting weighting;
  const LikelihoodTargets* targets;
  int32_t k;
  double* terms;   // count x stratum_term_doubles
  double* areas;   // per thread, walk_area_doubles
  uint8_t floored[kMostStrataSideBySide];
  std::atomic<int32_t> next_stratum;
  std::atomic<int32_t> next_slot;
};

template <class Walk>
void walk_claimed_strata(SharedFitWork& share) {
  auto& run = *static_cast<SharedRun<Walk>*>(share.job);
  const int32_t k = run.k;
  double* area = run.areas + run.next_slot.fetch_add(1) * walk_area_doubles(k);
  const int64_t w = packed_triangle_count(k);
  const WalkAreas areas{area, area + w + k + 1, area + 2 * (w + k + 1)};
  for (int32_t i; (i = run.next_stratum.fetch_add(1)) < run.count;) {
    double* terms = run.terms + i * stratum_term_doubles(k);
    std::fill_n(terms, stratum_term_doubles(k), 0.0);
    // The walk keeps a reference to its targets.
    const LikelihoodTargets targets = terms_at(terms, k, *run.targets);
    Walk walk(areas, k, targets);
    walk_records(walk, run.readers[i], *run.rows, run.point, run.weighting);
    run.floored[i] = walk.floored() ? 1 : 0;
  }
}

}  // namespace

template <class Walk>
bool SideBySideStrata<Walk>::take(const StratumNode* stratum, bool* floored) {
  const RiskSetRecord& layout = rows_.layout();
  if (!rows_.in_place() || data_->paired_records != 0 ||
      stratum_record_total(stratum, layout) >= kChunkedStratumRecords)
    return false;
  if (count_ == kMostStrataSideBySide || (count_ > 0 && !stratum_keeps_block(data_, stratum, layout))) walk(floored);
  begin_stratum_records(&readers_[count_++], data_, bayes_run_, stratum, layout);
  // Records read from the file: a run of one stratum at a time.
  if (!data_->block_in_memory) walk(floored);
  return true;
}

template <class Walk>
void SideBySideStrata<Walk>::walk(bool* floored) {
  if (count_ == 0) return;
  const int32_t k = rows_.length();
  const int32_t helpers = std::min(fit_helper_count(&fit_->fit_workers, ledger_->step_pool), count_ - 1);
  double* scratch = fit_work_scratch(&fit_->fit_workers, ledger_->step_pool,
                                     count_ * stratum_term_doubles(k) + (1 + helpers) * walk_area_doubles(k));
  // Walked one by one into the targets instead, the strata would give other
  // bits: memory refused for their terms ends the step.
  if (scratch == nullptr) end_step_without_memory("the terms of strata walked side by side");
  SharedRun<Walk> run{readers_, count_, &rows_, point_, weighting_, &targets_, k,
                      scratch, scratch + count_ * stratum_term_doubles(k), {}, {0}, {0}};
  if (helpers == 0) {
    SharedFitWork alone{&run, {false}};
    walk_claimed_strata<Walk>(alone);
  } else {
    share_fit_work(&fit_->fit_workers, ledger_->step_pool, &walk_claimed_strata<Walk>, &run, helpers);
  }
  for (int32_t i = 0; i < count_; ++i) {
    add_likelihood_terms(targets_, terms_at(run.terms + i * stratum_term_doubles(k), k, targets_), k);
    *floored |= run.floored[i] != 0;
  }
  count_ = 0;
}

template class SideBySideStrata<BreslowWalk>;
template class SideBySideStrata<EfronWalk>;
