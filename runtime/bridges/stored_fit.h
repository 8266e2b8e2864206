// One BY group's fit as the post-fitting bridge keeps it: the estimates and
// the covariance handed over by the post-fit store, on the linear-predictor
// (log-hazard) scale, over all p design columns (a column of an effect that
// selection dropped has 0 in both), or a Bayesian fit's posterior draws,
// with the store's data items over the kept columns; and what inference on
// linear combinations of them needs: L'b, L'VL, the joint Wald test of
// several rows.
#pragma once

#include <cstdint>
#include <span>

#include "bridges/bridge_memory.h"

namespace rt {

struct StoredFit {
  explicit StoredFit(HostPool* pool)
      : estimates(PoolAllocator<double>(pool)), covariance(PoolAllocator<double>(pool)),
        model_based(PoolAllocator<double>(pool)), kept_columns(PoolAllocator<int32_t>(pool)),
        crossproducts(PoolAllocator<double>(pool)), dependencies(PoolAllocator<double>(pool)),
        weighted_means(PoolAllocator<double>(pool)), means(PoolAllocator<double>(pool)),
        draws(PoolAllocator<double>(pool)) {}
  int32_t p = 0;
  int32_t variable_count = 0;      // the numeric model variables
  PoolVector<double> estimates;    // p
  PoolVector<double> covariance;   // packed p(p+1)/2, the kind in force (robust when both are stored)
  PoolVector<double> model_based;  // with both kinds: the model-based one; else empty
  // The n design columns of the effects in the final model, ascending, and
  // over them: the bordered crossproduct (packed, order n + 1, the first row
  // the sums of the weights), the general form of the estimable functions
  // (n x n); per numeric model variable its two means (weighted by
  // FREQ x WEIGHT, and by FREQ).
  PoolVector<int32_t> kept_columns;
  PoolVector<double> crossproducts;
  PoolVector<double> dependencies;
  PoolVector<double> weighted_means;
  PoolVector<double> means;
  // A Bayesian fit has no covariance of estimates: its kept posterior draws
  // over the p columns, draw after draw, and their means as the estimates.
  bool bayesian = false;
  PoolVector<double> draws;
  size_t draw_count() const { return p > 0 ? draws.size() / static_cast<size_t>(p) : 0; }
  const double* draw(size_t k) const { return draws.data() + k * static_cast<size_t>(p); }
  bool complete() const {
    return p > 0 && estimates.size() == static_cast<size_t>(p) && (bayesian ? !draws.empty() : !covariance.empty());
  }
};

// L'b for a row of p coefficients.
double combination_estimate(const StoredFit& fit, std::span<const double> row);
// a'Vb for two rows.
double combination_covariance(const StoredFit& fit, std::span<const double> a, std::span<const double> b);

struct JointWald {
  double chi_square = 0;
  int32_t df = 0;        // the rank of the rows' covariance
  double p_value = 1;
  bool lost = false;     // L V L' or L b - c is beyond the largest double: no test
};

// The Wald test of L b = c for the k rows (row after row, p each): the
// chi-square (Lb - c)' G (Lb - c) with G the generalised inverse of L V L'
// over its independent rows (a pivot whose remaining variance is at most
// 1e-9 of its own is dependent). A test over values that cannot be
// computed (combination_statistics.h) has no degrees of freedom and is lost.
JointWald joint_wald_test(const StoredFit& fit, std::span<const double> rows, int32_t k, std::span<const double> c,
                          HostPool* pool);

}  // namespace rt
