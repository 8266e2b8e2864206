// The feasible set of a run's linear equality constraints A x = b, as the
// affine map x = x0 + Z y from the reduced coordinates y. Z is an
// orthonormal basis of the null space of A (from its singular value
// decomposition, so dependent rows cost nothing), and x0 the feasible point
// nearest the start. Every iterate is then feasible to rounding: the
// techniques minimise over y, where the problem has no constraints.
//
// Without constraints the map is the identity (x = y, from the start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt::optimizer {

enum class ConstraintOutcome {
  kReady,
  kInconsistent,     // A x = b has no solution
  kFailed,           // the decomposition failed
};

class ConstraintSpace {
 public:
  // Without constraints.
  ConstraintSpace(int32_t n, const double* start);
  // `rows` holds r rows of n coefficients, row by row.
  ConstraintSpace(int32_t n, int32_t r, const double* rows, const double* rhs, const double* start);

  ConstraintOutcome outcome() const { return outcome_; }
  int32_t size() const { return n_; }
  int32_t reduced_size() const { return m_; }
  // The rank of A: the constraints that count.
  int32_t rank() const { return n_ - m_; }
  // y of the start: the start itself without constraints, else 0.
  const std::vector<double>& start() const { return start_; }

  void point(const double* y, double* x) const;
  // g_y = Z' g_x.
  void reduce_gradient(const double* gx, double* gy) const;
  // H_y = Z' H_x Z, both packed lower triangles by rows.
  void reduce_hessian(const double* hx, double* hy) const;
  // C_x = Z C_y Z', both packed (the covariance of x from that of y).
  void expand_matrix(const double* cy, double* cx) const;

 private:
  double basis(int32_t i, int32_t c) const { return basis_[static_cast<size_t>(c) * n_ + i]; }

  int32_t n_;
  int32_t m_;
  bool identity_;
  ConstraintOutcome outcome_ = ConstraintOutcome::kReady;
  std::vector<double> origin_;   // x0
  std::vector<double> basis_;    // Z, n x m by columns
  std::vector<double> start_;
};

}  // namespace rt::optimizer
