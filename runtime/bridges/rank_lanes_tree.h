// A RankTree for several weightings of the same subjects at once (the
// replicates of a resampling): each node holds the lanes' sums side by
// side, so that one walk up or down the tree reads each node's line once
// for all the lanes rather than once per lane. Each lane's sums are added
// in the order a RankTree of that lane alone adds them, so it answers with
// the same bits.
#pragma once

#include <array>
#include <cstddef>

#include "bridges/bridge_memory.h"

namespace rt {

template <size_t kLanes>
class RankLanesTree {
 public:
  using Lanes = std::array<double, kLanes>;

  RankLanesTree(size_t ranks, HostPool* pool)
      : nodes_(ranks + 1, PoolAllocator<Lanes>(pool)), at_(ranks, PoolAllocator<Lanes>(pool)) {}

  void add(size_t rank, const Lanes& weight) {
    add_lanes(at_[rank], weight);
    add_lanes(total_, weight);
    for (size_t k = rank + 1; k < nodes_.size(); k += k & (~k + 1)) add_lanes(nodes_[k], weight);
  }
  // The weight of ranks 0..rank-1 in each lane.
  Lanes below(size_t rank) const {
    Lanes sum{};
    for (size_t k = rank; k > 0; k -= k & (~k + 1)) add_lanes(sum, nodes_[k]);
    return sum;
  }
  const Lanes& at(size_t rank) const { return at_[rank]; }
  const Lanes& total() const { return total_; }

 private:
  static void add_lanes(Lanes& to, const Lanes& weight) {
    for (size_t l = 0; l < kLanes; ++l) to[l] += weight[l];
  }

  PoolVector<Lanes> nodes_;  // 1-based Fenwick sums
  PoolVector<Lanes> at_;
  Lanes total_{};
};

}  // namespace rt
