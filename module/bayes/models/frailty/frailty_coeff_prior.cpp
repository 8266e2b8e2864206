// The coefficient prior of the frailty analysis over its p fixed effects:
// flat, VAR=, RELVAR= relative to the frailty fit's standard errors, or
// read from the INPUT= data set by the coefficients' names. A covariance
// read there is factored for the log joint density, its copy kept for the
// CoeffPrior table written after the run.
#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/frailty/frailty_analysis.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/statement_requests.h"
#include "packed_index.h"

int32_t setup_frailty_coeff_prior(ProcedureState* state, FrailtySamplerRun* run) {
  const RandomEffectSpec* random = state->settings.random_spec;
  CoeffPriorSpec& prior = state->settings.bayes->coeff_prior;
  const int32_t p = run->p;
  GroupArrays arrays(&state->ledger);
  double* sd = arrays.make<double>(std::max(p, 1), "the coefficient prior");
  if (arrays.failed()) return 1;
  for (int32_t k = 0; k < p; ++k) {
    const int32_t column = random->fixed_subset != nullptr ? random->fixed_subset->indices[k] : k;
    sd[k] = std::sqrt(std::max(random->fixed_covariance[packed_diagonal_index(column)], 0.0));
  }
  run->prior_covariance = nullptr;
  if (setup_model_coeff_prior(&state->ledger, &state->settings, &state->design,
                              {nullptr, 0, run->name_refs, nullptr, sd, p}) != 0)
    return 1;
  if (prior.form != kFormCovariance && prior.form != kFormCovarianceMeans) return 0;
  const int64_t entries = packed_triangle_count(p);
  run->prior_covariance = arrays.make<double>(static_cast<double>(entries), "the coefficient prior");
  if (arrays.failed()) return 1;
  std::copy_n(prior.cov_factor, entries, run->prior_covariance);
  return check_prior_covariance(state, prior.cov_factor, p, prior.prior_input);
}
