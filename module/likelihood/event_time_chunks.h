// The BRESLOW or EFRON likelihood over the per-event risk sets of a large
// stratum held in memory, on the fit's workers (fit_workers.h): laid out
// per event time, or read again at every time (PerEventRiskSets::
// reread_block).
// Every event time's sums start afresh, so the times are independent: the
// stratum's times are cut into chunks of consecutive times, each chunk
// walks its times with sums and terms of its own, and the chunks' terms are
// added to the targets in chunk order. The cuts depend on the stratum
// alone, so the result has the same bits whichever threads walked it
// (THREADS, NOTHREADS, any CPUCOUNT=); it agrees with the walk time after
// time to rounding. The tied-group entries are read on the calling thread
// before the work is shared.
#pragma once

#include <cstdint>

#include "dataprep/per_event_risk_sets.h"
#include "likelihood/cox_likelihood.h"

struct StepLedger;
struct FitState;

// The fewest records of a stratum's blocks walked in chunks; for risk sets
// read again at every time, the fewest its times read by estimate, its
// records times its event times over two.
inline constexpr int64_t kChunkedEventTimeRecords = 8192;
inline int64_t estimated_records_read(int64_t records, int32_t times) { return records * times / 2; }

// Called when `walk` has just begun a stratum: walks the stratum's event
// times in chunks, adds their terms to the targets and returns true; or,
// for a stratum that is not held in memory in the expanded layout nor read
// again at every time (PerEventRiskSets::reread_block), has fewer records
// or rows not read in place, does nothing and returns false (the stratum
// is then walked time after time). Sets *floored when a risk sum was
// raised to its floor.
enum class EventTimeTies { kBreslow, kEfron };
bool walk_event_times_in_chunks(EventTimeTies ties, StepLedger* ledger, FitState* fit, PerEventRiskSets& walk,
                                RecordRows& rows, const double* point, RecordWeighting weighting,
                                const LikelihoodTargets& targets, bool* floored);
