// The observation records of a group that only the default pass reads,
// held in the block that then holds the fit's records.
//
// Most steps read the group's observation records once more after the fit
// (the robust covariance, OUTPUT, BASELINE and its direct adjustment,
// plots, EV, ZPH, ASSESS, the post-fit and ROC bridges); they stand in
// `sorted_obs_file` for them. A step that asks for none of these, on a
// group whose records are plain, keeps no copy of them
// beside the fit's: they are read into the group's record block, sorted
// there, and the default pass turns each one into its plain record in the
// same block, one after another. A plain record is no longer than the
// observation record it comes from, so the record written never reaches
// one not read yet.
//
// With STRATA the group's records are read into the block in input order,
// each with the number of its stratum beside it (`held_strata`), and sorted
// by stratum, in the order of the group's list of strata, then as one
// stratum is; each stratum's records then lie where its pass reads them,
// one stratum after another, as in `sorted_obs_file`. The records a stratum
// makes start at or before its first observation, since those of the
// strata before it are no longer than their observations.
#pragma once

#include <bit>
#include <cstdint>

#include "missing_values.h"

struct FitWorkers;
struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct OutputSetup;
struct InferenceResults;

// Whether the group's observation records may be held as above: the step
// reads them in no pass but the default one, and a plain record fits in
// the place of an observation record.
bool observations_read_once(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                            const OutputSetup* output, const InferenceResults* inference);

// Makes the record block for the `observations` records about to be read,
// the room for their time words (`held_places`), with STRATA their strata
// numbers, and marks the group's records as held in it
// (`observations_in_block`); leaves the group on the road through the files
// when the memory cannot be had.
void make_observation_block(StepLedger* ledger, StepSettings* settings, PreparedData* data, int64_t observations);

// The place of observation record `index` in the block.
double* observation_in_block(const PreparedData* data, int64_t index);

// A time's word in the order of the sort: numbers descending, -0 with 0,
// a missing time (all ones) after every number.
inline uint64_t descending_time_word(double time) {
  if (is_missing(time)) return ~uint64_t{0};
  const uint64_t bits = std::bit_cast<uint64_t>(time == 0.0 ? 0.0 : time);
  const uint64_t ascending = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  return ~ascending;
}

// The arrival order of a stratum's times, which spares the sort when it
// holds: the last time before the stratum's first observation, which any
// first time keeps in order, and whether a time read after `last_time`
// keeps them in order (none missing, none above the one before).
constexpr double kTimeBeforeArrivals = 1.7976931348623157e308;
inline bool keeps_arrival_order(double time, double last_time) { return !is_missing(time) && !(time > last_time); }

// Sorts the block's first `count` observation records as the host sort
// orders a stratum (stratum_ordering.h): by time descending, equal times by
// sequence number. A missing time, which no pass uses, goes last. With
// `strata` strata above one, the records are first ordered by the place of
// their stratum in the group's list, which `held_strata` then holds. The
// sort's places are `held_places`, which hold the records' time words. The
// work is shared with the step's fit workers (`*workers`, opened if need
// be); the order is the same on any number of them. False when the memory
// for the order cannot be had (code 116 raised).
bool sort_observation_block(StepLedger* ledger, FitWorkers** workers, PreparedData* data, int32_t count,
                            int32_t strata);
