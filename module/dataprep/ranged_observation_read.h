// The observation read of a plain group on the step's threads: each thread
// has the host copy the observations of a range of its own, a piece at a
// time, numbers them, writes their time words for the sort and puts the
// records in their places in the record block, while the step's thread
// settles what the read keeps.
#pragma once

#include <cstdint>

struct FitWorkers;
struct PreparedData;
struct StepLedger;
struct StepSettings;

// What the records read so far leave to the read that goes on: how many
// they are, and the arrival order of their times as the one-at-a-time read
// would have kept it (StratumNode::arrival_ordered and last_time).
struct RangedReadResult {
  int64_t read;
  bool arrival_ordered;
  double last_time;
};

// Reads the group's first observations, `observations` in all, in waves of
// ranges, into the record block from its start: record[0] its number,
// held_places its time word. The host moves its read past each wave once
// the wave is made, handing the wave's memory back in the step's last
// read. Stops at the first range or move the host refuses: the records
// before result.read are made and the host's read stands right behind
// them, so the one-at-a-time read goes on from there.
RangedReadResult read_observation_ranges(StepLedger* ledger, FitWorkers** workers, const StepSettings* settings,
                                         PreparedData* data, int64_t observations);
