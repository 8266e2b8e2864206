/*
 * Prepares per-subject inputs for the ROC estimators: censoring survival from a backward and a
 * forward pass, marker ranks from sorted indices. Both results stay in the sample's order.
 */
#include "bridges/survival_sample.h"

#include <algorithm>
#include <numeric>

namespace rt {

void censoring_survival_before(const SurvivalSample& s, std::span<const double> weights, std::span<double> out) {
  const size_t n = s.size();
  // First the weight followed from each subject's time on, summed from the
  // end so that no running difference loses the last subjects' digits.
  double following = 0;
  for (size_t i = n; i-- > 0;) {
    following += weights[i];
    out[i] = following;
  }
  double g = 1;
  for (size_t first = 0; first < n;) {
    const size_t end = time_run_end(s, first);
    // Read before the loop below replaces this run's weights with G; later runs still hold theirs.
    const double at_risk = out[first];
    double events = 0, censored = 0;
    for (size_t i = first; i < end; ++i) (s.event[i] ? events : censored) += weights[i];
    for (size_t i = first; i < end; ++i) out[i] = g;
    const double followed_after_events = at_risk - events;
    // With three unit weights, an event and a censoring tied at time 1, G becomes 1 - 1/2 for
    // later times.
    if (censored > 0 && followed_after_events > 0) g *= std::max(0.0, 1 - censored / followed_after_events);
    first = end;
  }
}

void rank_markers(std::span<const double> marker, HostPool* pool, MarkerRanks* out) {
  const size_t n = marker.size();
  PoolVector<uint32_t> order(n, PoolAllocator<uint32_t>(pool));
  std::iota(order.begin(), order.end(), 0u);
  // A NaN marker would break the strict ordering the sort requires.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return marker[a] < marker[b]; });
  out->rank.assign(n, 0);
  out->distinct.clear();
  for (size_t k = 0; k < n; ++k) {
    const double value = marker[order[k]];
    if (out->distinct.empty() || out->distinct.back() != value) out->distinct.push_back(value);
    // Markers 0.7, 0.2, 0.7 get ranks 1, 0, 1.
    out->rank[order[k]] = static_cast<uint32_t>(out->distinct.size() - 1);
  }
}

}  // namespace rt
