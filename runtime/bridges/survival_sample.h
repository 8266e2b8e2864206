// The subjects that the ROC analyses compare: each an observed time, an
// event indicator and a frequency weight, in ascending time, with one
// marker (risk score) per model in the same order. A censoring at a time
// counts after the events at that time (the subject was seen alive then),
// in every estimate below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bridges/bridge_memory.h"

namespace rt {

struct SurvivalSample {
  std::span<const double> time;     // ascending
  std::span<const uint8_t> event;   // 1 event, 0 censored
  std::span<const double> weight;   // frequency weights, > 0
  size_t size() const { return time.size(); }
};

// The end of the run of equal times that starts at `first`.
inline size_t time_run_end(const SurvivalSample& s, size_t first) {
  size_t end = first + 1;
  while (end < s.size() && s.time[end] == s.time[first]) ++end;
  return end;
}

// The censoring survival G(t-) at each subject's own time, with the
// subjects weighted by `weights`: the product over the censoring times u
// below t of 1 - c(u) / r(u), where c(u) is the censored weight at u and
// r(u) the weight still followed just after the events at u.
void censoring_survival_before(const SurvivalSample& s, std::span<const double> weights, std::span<double> out);

// Dense ranks of the markers: rank[i] in 0..distinct-1, ties sharing one.
struct MarkerRanks {
  explicit MarkerRanks(HostPool* pool) : rank(PoolAllocator<uint32_t>(pool)), distinct(PoolAllocator<double>(pool)) {}
  PoolVector<uint32_t> rank;
  PoolVector<double> distinct;   // the distinct marker values, ascending
};
void rank_markers(std::span<const double> marker, HostPool* pool, MarkerRanks* out);

}  // namespace rt
