// The tie work of the DISCRETE and EXACT likelihoods (`ties_work`): T
// levels, T being the group's largest tied group (`max_tied_events`), each
// holding one value, one row of k doubles and one packed k x k block, laid
// out as all T values, then all T rows, then all T blocks:
//   T (1 + k + k(k+1)/2) = T (k+1)(k+2)/2 doubles,
// which the preparation allocates for k = p, the longest row any
// evaluation differentiates over.
//   DISCRETE: level i is the elementary symmetric sum of degree i + 1 with
//             its gradient and second derivatives (or their logarithm,
//             mean and covariance);
//   EXACT:    level i is the i-th event record of the open tied group: its
//             risk ratio, its row, its second-derivative block.
#pragma once

#include <cstdint>

#include "likelihood/derivative_block.h"

class TieLevels {
 public:
  TieLevels(double* area, int64_t levels, int32_t k)
      : values_(area), rows_(area + levels), blocks_(rows_ + levels * k), k_(k) {}

  double& value(int64_t i) const { return values_[i]; }
  double* values() const { return values_; }
  double* row(int64_t i) const { return rows_ + i * k_; }
  double* block(int64_t i) const { return blocks_ + i * packed_triangle_count(k_); }
  // The block area, free for other use once the blocks are read.
  double* blocks() const { return blocks_; }
  int32_t k() const { return k_; }

 private:
  double* values_;
  double* rows_;
  double* blocks_;
  int32_t k_;
};
