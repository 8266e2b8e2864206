// The proposal covariance of the random-walk Metropolis engine: the start
// covariance when it factors, else the identity; and its update from a
// tuning phase's draws,
//   C <- S / ((n - 1) w) + (1 - w) C,
// S the phase's scatter about its mean, n the phase size and w the update
// weight, kept only when the result factors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/mcmc_messages.h"
#include "mcmc/random_walk_metropolis.h"
#include "numeric/packed_kernels.h"
#include "packed_index.h"

namespace {

size_t packed_bytes(int32_t d) { return static_cast<size_t>(packed_triangle_count(d)) * sizeof(double); }

// Factors `factor` in place row by row; a pivot below its tolerance (the
// relative tolerance times the covariance's diagonal, or the tolerance
// itself on a zero diagonal) fails, unless `test` is off.
bool factor_rows(RwmTuningState* t, bool test) {
  for (int32_t i = 0; i < t->n_parms; ++i) {
    const double scale = std::fabs(t->diag_scale[i]);
    const double tolerance = scale != 0 ? t->singular_tolerance * scale : t->singular_tolerance;
    const double pivot = cholesky_append_row(i, t->factor, tolerance);
    if (test && pivot < tolerance) return false;
  }
  return true;
}

// `factor` and the diagonal scale from `proposal_cov`, then the factoring.
bool refactor(RwmTuningState* t, bool test) {
  std::memcpy(t->factor, t->proposal_cov, packed_bytes(t->n_parms));
  for (int32_t i = 0; i < t->n_parms; ++i) t->diag_scale[i] = t->proposal_cov[packed_diagonal_index(i)];
  return factor_rows(t, test);
}

void set_identity(RwmTuningState* t) {
  std::fill_n(t->proposal_cov, packed_triangle_count(t->n_parms), 0.0);
  for (int32_t i = 0; i < t->n_parms; ++i) t->proposal_cov[packed_diagonal_index(i)] = 1.0;
  std::memcpy(t->factor, t->proposal_cov, packed_bytes(t->n_parms));
}

}  // namespace

int32_t prepare_metropolis_proposal(RwmTuningState* t) {
  if (t->start_cov != nullptr) {
    std::memcpy(t->proposal_cov, t->start_cov, packed_bytes(t->n_parms));
    if (refactor(t, true)) return kRwmSuccess;
  }
  set_identity(t);
  return kRwmSuccess;
}

int32_t update_proposal_covariance(RwmTuningState* t) {
  const int32_t d = t->n_parms, n = t->phase_size;
  for (int32_t k = 0; k < n; ++k) {
    const double* x = t->phase_draws + static_cast<int64_t>(k) * d;
    for (int32_t i = 0; i < d; ++i)
      for (int32_t j = 0; j <= i; ++j)
        t->scatter[packed_index(i, j)] += (x[i] - t->phase_mean[i]) * (x[j] - t->phase_mean[j]);
  }
  std::memcpy(t->backup_cov, t->proposal_cov, packed_bytes(d));
  // A phase of one draw has no scatter to learn from: the covariance is
  // only shrunk, as the update does for a phase without movement.
  const double divisor = n > 1 ? (n - 1) * t->update_weight : 0;
  for (int64_t e = 0; e < packed_triangle_count(d); ++e)
    t->proposal_cov[e] = (divisor > 0 ? t->scatter[e] / divisor : 0) + (1 - t->update_weight) * t->proposal_cov[e];
  if (refactor(t, true)) return kRwmSuccess;
  host_write_message(kCatalogueMcmc, kMsgCovarianceUpdateKept);
  std::memcpy(t->proposal_cov, t->backup_cov, packed_bytes(d));
  refactor(t, false);
  return kRwmWarning;
}
