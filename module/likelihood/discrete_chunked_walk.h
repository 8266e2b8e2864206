// A large stratum of the DISCRETE likelihood (in logarithms) held in
// memory, walked in chunks at tied-group boundaries that the fit's workers
// (fit_workers.h) walk side by side. The elementary sums of a risk set
// (discrete_recursion.h) are those of the members before a chunk combined
// with those of the chunk's own members read so far, so:
//   1. per chunk, the sums of its own members, from none, to the degree
//      its tied groups need;
//   2. in chunk order, the sums of every member before each chunk: those
//      before the previous chunk combined with the previous chunk's own
//      (DiscreteRecursion::combine);
//   3. per chunk, its recursion again from none, each tied group closed on
//      the sums before the chunk combined with the chunk's own up to the
//      group's closing record, into terms of the chunk's own;
//   4. in chunk order, the chunks' terms added to the targets.
// The cuts depend on the stratum alone and the terms are added in chunk
// order, so the result has the same bits whichever threads walked it
// (THREADS, NOTHREADS, any CPUCOUNT=); it agrees with the record-by-record
// walk to rounding. Strata of fewer than two chunks, strata read from the
// file and subsets of the design columns are walked record by record, as
// is a stratum whose chunks' sums would not fit the room set aside for
// them.
#pragma once

#include "dataprep/stratum_reader.h"
#include "likelihood/cox_likelihood.h"

struct StepLedger;
struct PreparedData;
struct FitState;
struct BayesRun;

// Adds the stratum's terms (the reader at its first record, not advanced)
// and returns true, or returns false having added nothing: the stratum is
// then to be walked record by record. The stratum's tied-group entries
// are read again from its first.
bool add_discrete_stratum_in_chunks(StepLedger* ledger, PreparedData* data, FitState* fit, BayesRun* bayes_run,
                                    const StratumReader& reader, const StratumNode* stratum, RecordRows& rows,
                                    const double* point, const LikelihoodTargets& targets);
