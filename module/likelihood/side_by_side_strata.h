// Strata walked side by side: a run of strata whose records are all held in
// memory at once, each small enough to be walked record by record, are
// walked on the fit's workers (fit_workers.h), each stratum into terms of
// its own (value, gradient, information, between), which are then added
// to the targets in stratum order. Strata whose records are read from the
// file are runs of one stratum each, walked and added the same way. Each
// stratum's terms are the same bits whichever thread walked it and
// wherever its records came from, and they are added one stratum at a
// time in stratum order however the strata fell into runs, so the result
// is the same under THREADS, NOTHREADS, any CPUCOUNT= and NOTINCORE.
// Strata with entry records (the paired layout) are never walked so: their
// walks may have to be given up and done again by level.
#pragma once

#include <cstdint>

#include "dataprep/stratum_reader.h"
#include "frontend/ground/bayes_run.h"
#include "frontend/ground/fit_state.h"
#include "frontend/ground/prepared_data.h"
#include "frontend/ground/step_ledger.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/stratum_walks.h"

// The most strata of one run: bounds the memory of their terms.
inline constexpr int32_t kMostStrataSideBySide = 64;

template <class Walk>
class SideBySideStrata {
 public:
  SideBySideStrata(StepLedger* ledger, PreparedData* data, FitState* fit, BayesRun* bayes_run, RecordRows& rows,
                   const double* point, RecordWeighting weighting, const LikelihoodTargets& targets)
      : ledger_(ledger),
        data_(data),
        fit_(fit),
        bayes_run_(bayes_run),
        rows_(rows),
        point_(point),
        weighting_(weighting),
        targets_(targets) {}

  // Whether the stratum is walked in a run: takes it when it is small
  // enough to be walked record by record, walking the run first when the
  // run is full or when the stratum's records would replace the run's, and
  // walking it at once when its records are read from the file.
  bool take(const StratumNode* stratum, bool* floored);
  // Walks the run and empties it; sets *floored when a term came from a
  // risk sum raised to its floor.
  void walk(bool* floored);

 private:
  StepLedger* ledger_;
  PreparedData* data_;
  FitState* fit_;
  BayesRun* bayes_run_;
  RecordRows& rows_;
  const double* point_;
  RecordWeighting weighting_;
  const LikelihoodTargets& targets_;
  int32_t count_ = 0;
  StratumReader readers_[kMostStrataSideBySide];
};

// The stratum the reader is at, record by record; false when its sums lost
// their digits (the walk stops there, its terms not to be used).
template <class Walk>
bool walk_records(Walk& walk, StratumReader& reader, RecordRows& rows, const double* point,
                  RecordWeighting weighting) {
  walk.restart(rows_stay_in_place(reader, rows));
  while (const double* record = next_stratum_record(&reader)) {
    walk.read(read_walk_record(record, rows, point, weighting));
    if (walk.lost_digits()) return false;
  }
  return true;
}
