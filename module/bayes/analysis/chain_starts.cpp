// The samplers' random stream and the dispersed starts of the extra chains
// that the Gelman-Rubin diagnostic compares.
#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "host/pools.h"
#include "rng/random_stream.h"
#include "trap_exp_pow.h"

namespace {

// Up to this many chains the starts are fixed multiples of the standard
// deviation; beyond, uniform within +-8 standard deviations.
constexpr int32_t kMostFixedStarts = 10;
constexpr double kUniformSpread = 16.0;
// A chain's own seed is at most the largest SEED=.
constexpr double kLargestSeed = 2147483647.0;

// -3, 3, -4, 4, ... for chains 1, 2, 3, 4, ...
double start_multiple(int32_t chain) { return chain % 2 == 1 ? -(chain / 2 + 3) : chain / 2 + 2; }

}  // namespace

void hazards_to_log_scale(const BayesSettings* bayes, double* parameters) {
  if (bayes->log_hazard) return;
  for (int32_t i = 0; i < bayes->interval_count; ++i) parameters[i] = std::log(parameters[i]);
}

void hazards_from_log_scale(const BayesSettings* bayes, double* parameters) {
  if (bayes->log_hazard) return;
  for (int32_t i = 0; i < bayes->interval_count; ++i) parameters[i] = trap_exp(parameters[i]);
}

RandomStream* bayes_stream(StepSettings* settings) {
  BayesSettings* bayes = settings->bayes;
  if (bayes->rng == nullptr) {
    bayes->rng = create_random_stream(static_cast<uint64_t>(bayes->seed));
    if (bayes->rng == nullptr) end_step_without_memory("the random-number stream of the BAYES statement");
  }
  return bayes->rng;
}

void reseed_stream(StepSettings* settings, double seed) {
  BayesSettings* bayes = settings->bayes;
  free_random_stream(bayes->rng);
  bayes->rng = create_random_stream(static_cast<uint64_t>(std::min(seed, kLargestSeed)));
  if (bayes->rng == nullptr) end_step_without_memory("the random-number stream of the BAYES statement");
}

void disperse_chain_start(const BayesSettings* bayes, const double* centre, const double* spread, int32_t chain,
                          int32_t count, double* start) {
  // A random Zellner Tau is not dispersed: it must stay positive.
  for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
    if (!parameter_sampled(bayes, j)) continue;
    const double k =
        count <= kMostFixedStarts ? start_multiple(chain) : kUniformSpread * (uniform_fill(bayes->rng) - 0.5);
    start[j] = centre[j] + k * spread[j];
  }
}
