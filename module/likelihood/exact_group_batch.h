// The tied groups of the EXACT likelihood integrated side by side on the
// fit's workers (fit_workers.h). The walk over the risk sets hands each
// closed group to the batch: its events' risks, rows and FREQ values, the
// risk sums of the rest of its risk set and the shift difference are
// copied, and when the batch is full (and at the end) its groups are
// integrated by whichever threads claim them, each into terms of its own,
// which are then added to the targets in the order the groups came. A
// group's terms depend on the group alone, so the result is the same bits
// under THREADS, NOTHREADS and any CPUCOUNT=.
//
// The shared work calls no host service: a failed integral is marked in
// its group, and the calling thread, adding the terms in order, marks the
// evaluation failed at the first one (evaluation_failure.h) and writes its
// message; it also writes the progress note of long work between batches.
//
// Memory: the batch and the work of every thread but the first (the mean,
// V and the quadrature's work for the BY group's largest tied group; the
// first thread's lies in the state) come from the fit's scratch, kept
// between evaluations; a batch holds at least one group of the largest
// size, and fewer threads take part when the work of all of them would not
// fit. Memory refused ends the step.
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"
#include "likelihood/exact_tied_group.h"
#include "likelihood/risk_set_sums.h"

struct FitState;
struct PreparedData;
struct StepLedger;

class ExactGroupBatch {
 public:
  ExactGroupBatch(StepLedger* ledger, PreparedData* data, FitState* fit, int32_t k, const LikelihoodTargets& targets);
  ExactGroupBatch(const ExactGroupBatch&) = delete;
  ExactGroupBatch& operator=(const ExactGroupBatch&) = delete;

  // Takes the group over the rest of its risk set (rest's shift h, the
  // events' g: shift_difference = g - h); a group without events adds
  // nothing. Integrates the batch when it is full. False once an integral
  // failed: the evaluation is then marked failed and nothing more is added.
  bool add(const ExactTiedGroup& group, const RiskSumArea& rest, double shift_difference);
  // Integrates the groups the batch still holds; false as add.
  bool finish();

 private:
  bool integrate();

  StepLedger* ledger_;
  PreparedData* data_;
  FitState* fit_;
  int32_t k_;
  int32_t order_;
  const LikelihoodTargets& targets_;
  double* area_;          // the batch's groups, one after another
  int64_t capacity_;      // doubles of the area
  int64_t used_ = 0;
  int32_t count_ = 0;
  double* thread_work_;   // per thread but the first: thread_doubles_
  int64_t thread_doubles_;
  double* offsets_;       // of each group in the area
  int32_t threads_;
  bool failed_ = false;
};
