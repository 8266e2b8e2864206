// Weighted counts by rank: a Fenwick tree over ranks 0..n-1 that answers,
// in O(log n), the total weight of the ranks below a rank, with the weight
// at each rank kept apart, so that "below", "at" and "above" a rank are
// all available. The concordance and the time-dependent AUC count their
// pairs with it after one sort, never pair by pair.
#pragma once

#include <cstddef>

#include "bridges/bridge_memory.h"

namespace rt {

class RankTree {
 public:
  RankTree(size_t ranks, HostPool* pool)
      : tree_(ranks + 1, PoolAllocator<double>(pool)), at_(ranks, PoolAllocator<double>(pool)) {}

  void add(size_t rank, double weight) {
    at_[rank] += weight;
    total_ += weight;
    for (size_t k = rank + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += weight;
  }
  // The weight of ranks 0..rank-1.
  double below(size_t rank) const {
    double sum = 0;
    for (size_t k = rank; k > 0; k -= k & (~k + 1)) sum += tree_[k];
    return sum;
  }
  double at(size_t rank) const { return at_[rank]; }
  double above(size_t rank) const { return total_ - below(rank) - at_[rank]; }
  double total() const { return total_; }

 private:
  PoolVector<double> tree_;  // 1-based Fenwick sums
  PoolVector<double> at_;
  double total_ = 0;
};

}  // namespace rt
