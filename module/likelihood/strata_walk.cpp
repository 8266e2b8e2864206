/*
 * Adds each stratum's terms to the targets by the first road that takes it: the side-by-side run,
 * the chunked walk, the record-by-record walk or the walk by level. The last also serves strata
 * whose chunked walk ended in neither of the two outcomes tested for. Floor marks are gathered
 * over the whole pass and reported once, after the last run is walked.
 */
#include "likelihood/strata_walk.h"

#include <algorithm>

#include "likelihood/chunked_stratum_walk.h"
#include "host/fit_workers.h"
#include "likelihood/leveled_stratum_walks.h"
#include "likelihood/risk_sum_warnings.h"
#include "likelihood/side_by_side_strata.h"
#include "host/pools.h"
#include "host/fp_exception_report.h"

namespace {

// Only declared, so a walk without a specialization fails to compile.
template <class Walk>
struct LeveledWalkFor;
template <>
struct LeveledWalkFor<BreslowWalk> {
  using Type = LeveledBreslowWalk;
};
template <>
struct LeveledWalkFor<EfronWalk> {
  using Type = LeveledEfronWalk;
};

// The targets as a stratum found them, in the fit's scratch: the value,
// then the gradient and the two packed matrices that the targets have.
class SavedTargets {
 public:
  SavedTargets(StepLedger* ledger, FitState* fit, const LikelihoodTargets& targets, int32_t k)
      : targets_(targets), k_(k), packed_(packed_triangle_count(k)) {
    copy_ = fit_work_scratch(&fit->fit_workers, ledger->step_pool, 1 + k_ + 2 * packed_);
    if (copy_ == nullptr) end_step_without_memory("the likelihood terms a stratum's walk started from");
    move_all(true);
  }
  void restore() { move_all(false); }

 private:
  void move_all(bool save) {
    double* at = copy_;
    move(targets_.value, 1, &at, save);
    move(targets_.gradient, k_, &at, save);
    move(targets_.information, packed_, &at, save);
    move(targets_.between, packed_, &at, save);
  }
  // A null target is skipped without advancing `at`, in both directions alike, so restoring finds
  // each array where saving put it: with k = 3 and no matrices, the value is at 0 and the gradient
  // at 1 to 3.
  static void move(double* target, int64_t n, double** at, bool save) {
    if (target == nullptr) return;
    if (save)
      std::copy_n(target, n, *at);
    else
      std::copy_n(*at, n, target);
    *at += n;
  }

  const LikelihoodTargets& targets_;
  int64_t k_;
  int64_t packed_;
  double* copy_;
};

}  // namespace

template <class Walk>
void walk_strata(StepLedger* ledger, PreparedData* data, FitState* fit, BayesRun* bayes_run, RecordRows& rows,
                 const double* point, RecordWeighting weighting, const LikelihoodTargets& targets) {
  const int32_t k = rows.length();
  Walk walk(state_walk_areas(fit), k, targets);
  // Is given the same work areas as `walk`, so only one of the two may be inside a stratum at a
  // time.
  typename LeveledWalkFor<Walk>::Type leveled(ledger, state_walk_areas(fit), k, targets);
  // Only the paired layout has entry records, whose walks may be given up.
  const bool entries = data->paired_records != 0;
  bool floored = false;
  const MaskedBlasCall watch;
  SideBySideStrata<Walk> run(ledger, data, fit, bayes_run, rows, point, weighting, targets);
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded || run.take(stratum, &floored)) continue;
    // The strata waiting in the run come earlier in the list, and their terms must be added before
    // this one's: floating-point sums depend on the order.
    run.walk(&floored);
    StratumReader reader;
    begin_stratum_records(&reader, data, bayes_run, stratum, rows.layout());
    const int32_t records = reader.remaining;
    const ChunkedWalkOutcome chunked =
        walk_in_chunks<Walk>(ledger, fit, reader, rows, point, weighting, targets, &floored);
    if (chunked == kWalkedInChunks) continue;
    if (chunked == kNotWalkedInChunks) {
      if (!entries) {
        walk_records(walk, reader, rows, point, weighting);
        floored |= walk.floored();
        continue;
      }
      SavedTargets saved(ledger, fit, targets, k);
      if (walk_records(walk, reader, rows, point, weighting)) {
        floored |= walk.floored();
        continue;
      }
      // Groups closed before the walk stopped have already added to the targets; left there, they
      // would be counted twice. The abandoned walk's floor mark is dropped too.
      saved.restore();
      rewind_stratum_records(&reader, stratum, records);
    }
    leveled.restart(rows_stay_in_place(reader, rows));
    while (const double* record = next_stratum_record(&reader))
      leveled.read(read_walk_record(record, rows, point, weighting));
    floored |= leveled.floored();
  }
  // Strata still waiting are added here: of 70 small strata held in one block, the 65th sets off a
  // walk of the first 64, and the last 6 remain.
  run.walk(&floored);
  leveled.release();
  warn_of_risk_sum_precision(ledger, fit, floored, leveled.merged());
}

template void walk_strata<BreslowWalk>(StepLedger* ledger, PreparedData* data, FitState* fit, BayesRun* bayes_run,
                                       RecordRows&, const double*, RecordWeighting, const LikelihoodTargets&);
template void walk_strata<EfronWalk>(StepLedger* ledger, PreparedData* data, FitState* fit, BayesRun* bayes_run,
                                     RecordRows&, const double*, RecordWeighting, const LikelihoodTargets&);
