// The elementary symmetric sums of a risk set's risk scores, the
// denominators of the DISCRETE (discrete logistic) likelihood, held in
// logarithms so that they neither overflow nor underflow.
//
// For a risk set with risk scores r = exp(eta) (a member of FREQ f counting
// as f members), e_n is the sum over all n-member selections of the product
// of their scores; a tied group of d events adds
//   log L += sum of the events' eta - ln e_d,
// and its derivatives. Adding a member of score r as f copies changes the
// sums by the binomial convolution
//   e_n(new) = sum_{j = 0..min(f, n)} C(f, j) r^j e_{n-j}(old),   e_0 = 1,
// which for f = 1 is the familiar e_n + r e_{n-1}. Per degree n the
// recursion keeps (TieLevels level n - 1)
//   L_n = ln e_n,  m_n = d L_n / d beta,  C_n = d2 L_n / d beta d beta',
// m_n being the mean and C_n the covariance of the summed selections' rows
// under weights proportional to their products. Each term j of the
// convolution has log l_j = ln C(f, j) + j eta + L_{n-j}, gradient
// g_j = j z + m_{n-j} and second derivative C_{n-j} (j eta is linear), so
// with weights w_j = exp(l_j - L_n(new)):
//   L_n = ln sum exp(l_j),  m_n = sum w_j g_j,
//   C_n = sum w_j (C_{n-j} + (g_j - m_n)(g_j - m_n)').
// Degrees are filled bottom up: after c copies only e_1 .. e_c are nonzero,
// and a degree not yet reached stands for e = 0 (ln e = minus infinity)
// exactly, without a floor that would mistake a true sum below exp(-708)
// for zero. Degrees above the bound that the rest of the stratum needs (the
// tied groups' largest event count) are never carried.
//
// Its many short updates are checked one by one without a watch of their
// own (pass_checked_axpy, numeric/vector_kernels.h): a pass that uses it
// holds one watch over its work (a MaskedBlasCall, or the fit workers'
// BorrowedFpControl).
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"
#include "likelihood/tie_levels.h"

class DiscreteRecursion {
 public:
  // `area`: the tie work for `levels` degrees of rows of k; `work`: 2k
  // doubles; `log_binomials`: 2 (levels + 1) doubles, the logarithms of the
  // binomial coefficients of a member's copies and then the weights of one
  // degree's terms. The order says what is kept: 0 the logarithms, 1 also
  // the means, 2 also the covariances.
  DiscreteRecursion(double* area, int64_t levels, int32_t k, int32_t order, double* work, double* log_binomials);

  // An empty risk set.
  void clear() { reached_ = 0; }
  // Adds `copies` copies of a member of row z and linear predictor eta,
  // carrying the degrees up to `bound`.
  void add(const double* z, double eta, int64_t copies, int32_t bound);
  // A tied group of d events (1 <= d <= the degrees reached): the value
  // loses ln e_d, the gradient m_d and the information gains C_d.
  void close(int64_t d, const LikelihoodTargets& targets);
  // The same for the risk set of this recursion's members and those of
  // `before` (other members, `before_reached` degrees held in its levels):
  // e_d of the two together, formed by combine(); `covariance` is a packed
  // k x k block of scratch.
  void close_after(const TieLevels& before, int64_t before_reached, int64_t d, double* covariance,
                   const LikelihoodTargets& targets);

  const TieLevels& levels() const { return levels_; }
  int64_t reached() const { return reached_; }

  // Degree n >= 1 of the sums of two disjoint sets of members held as
  // levels (a and b, with ra and rb degrees reached), as the convolution
  //   e_n = sum_j e_j(a) e_{n-j}(b),   e_0 = 1,
  // in logarithms: term j has log L_j(a) + L_{n-j}(b), gradient m_j(a) +
  // m_{n-j}(b) and second derivative C_j(a) + C_{n-j}(b). Writes ln e_n to
  // *value and, by the order, its mean and covariance to `mean` and
  // `covariance`; `work` is k doubles.
  static void combine(const TieLevels& a, int64_t ra, const TieLevels& b, int64_t rb, int64_t n, int32_t order,
                      double* work, double* value, double* mean, double* covariance);

 private:
  // The log, gradient and second derivative of term j of degree level i
  // (ln C(f, j) + j eta + L of the level below).
  double term_log(int64_t i, int64_t j, double eta) const;
  void term_gradient(int64_t i, int64_t j, const double* z, double* out);

  TieLevels levels_;
  int64_t capacity_;
  int32_t k_;
  int32_t order_;
  double* mean_;
  double* centred_;
  double* log_binomials_;
  double* term_weights_;  // w_j of the degree being updated, from its first term
  int64_t copies_ = 1;
  int64_t reached_ = 0;  // degrees holding a nonzero sum
};
