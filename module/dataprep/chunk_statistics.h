// A stratum's statistics summed in fixed chunks of its observations: each
// chunk's are summed from zero through a pass context of their own, then
// added to the stratum's in chunk order. The chunks depend on the count of
// observations alone, so whichever road the default pass takes (the chunks
// shared among the step's threads, or one observation after another from
// the work file) the sums are the same bits.
#pragma once

#include <cstdint>

#include "dataprep/pass_context.h"
#include "dataprep/risk_set_records.h"
#include "frontend/ground/prepared_data.h"

struct ChunkStatistics {
  StratumNode node;
  PreparedData data;
  // The pass's context with the node and data above, whose statistics are
  // the chunk's; everything else is the pass's.
  PassContext pass;
};

// The most chunks a stratum is cut into.
inline constexpr int32_t kMostStatisticsChunks = 64;

// The chunks of a stratum of `observations` observations, and the first
// observation of chunk `chunk` (`chunks` for the end).
int32_t statistics_chunk_count(int64_t observations);
int64_t statistics_chunk_first(int64_t observations, int32_t chunks, int32_t chunk);

// The doubles one chunk's statistics take.
int64_t chunk_statistics_doubles(const StepSettings* settings, const DesignRoom* design, const PreparedData* data);

// Makes `chunk` sum into `sums` (chunk_statistics_doubles of them), from
// zero, what `pass` would sum.
void start_chunk_statistics(ChunkStatistics& chunk, const PassContext& pass, double* sums);

// Adds the chunk's statistics to the pass's; the largest and smallest
// values are taken as add_observation_statistics takes them, the earlier of
// equal values kept.
void add_chunk_statistics(PassContext& pass, const ChunkStatistics& chunk);
