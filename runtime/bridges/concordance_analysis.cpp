#include "bridges/concordance_analysis.h"

#include <cmath>

#include "bridges/concordance.h"
#include "bridges/perturbation_weights.h"

namespace rt {
namespace {

constexpr double kChance = 0.5;

void harrell(const RocSettings& settings, const RocGroupSample& sample, HostPool* pool, ConcordanceResults* out) {
  const SurvivalSample s = sample.subjects();
  const size_t models = sample.models.size(), n = s.size();
  PoolVector<PoolVector<double>> influence{PoolAllocator<PoolVector<double>>(pool)};
  for (size_t m = 0; m < models; ++m) {
    PoolVector<double>& u = influence.emplace_back(out->errors ? n : 0, 0.0, PoolAllocator<double>(pool));
    out->models[m].estimate = harrell_concordance(s, sample.models[m].ranks, settings.tau, pool, u).estimate();
    if (out->errors) out->models[m].std_error = std::sqrt(influence_variance(s, u, {}));
  }
  for (size_t k = 1; k <= out->differences.size(); ++k) {
    EstimateWithLimits& d = out->differences[k - 1];
    d.estimate = out->models[0].estimate - out->models[k].estimate;
    d.std_error = std::sqrt(influence_variance(s, influence[0], influence[k]));
  }
}

void uno(const RocSettings& settings, const RocGroupSample& sample, HostPool* pool, ConcordanceResults* out) {
  const SurvivalSample s = sample.subjects();
  const size_t models = sample.models.size(), n = s.size();
  PoolVector<double> factor(n, PoolAllocator<double>(pool));
  uno_event_factors(s, s.weight, factor);
  for (size_t m = 0; m < models; ++m)
    out->models[m].estimate =
        count_concordance(s, s.weight, factor, sample.models[m].ranks, settings.tau, pool).estimate();
  for (size_t k = 1; k <= out->differences.size(); ++k)
    out->differences[k - 1].estimate = out->models[0].estimate - out->models[k].estimate;
  if (!out->errors) return;

  const int32_t replicates = replicate_count(settings.concordance_iterations);
  PerturbationStream stream(resampling_seed(settings.concordance_seed, "CONCORDANCE=UNO"));
  PoolVector<double> weights(n, PoolAllocator<double>(pool));
  // replicate r of model m at r * models + m
  PoolVector<double> values(static_cast<size_t>(replicates) * models, PoolAllocator<double>(pool));
  for (int32_t r = 0; r < replicates; ++r) {
    stream.perturb(s.weight, weights);
    uno_event_factors(s, weights, factor);
    for (size_t m = 0; m < models; ++m)
      values[r * models + m] = count_concordance(s, weights, factor, sample.models[m].ranks, settings.tau, pool).estimate();
  }
  PoolVector<double> series(replicates, PoolAllocator<double>(pool));
  auto spread_of = [&](size_t a, size_t b) {
    for (int32_t r = 0; r < replicates; ++r)
      series[r] = values[r * models + a] - (b < models ? values[r * models + b] : 0.0);
    return replicate_spread(series);
  };
  for (size_t m = 0; m < models; ++m) out->models[m].std_error = spread_of(m, models);
  for (size_t k = 1; k <= out->differences.size(); ++k)
    out->differences[k - 1].std_error = spread_of(0, k);
}

}  // namespace

void analyse_concordance(const RocSettings& settings, const RocGroupSample& sample, HostPool* pool,
                         ConcordanceResults* out) {
  const size_t models = sample.models.size();
  out->uno = settings.concordance_mode == 2;
  out->tests = settings.concordance_testuno != 0;
  const bool differences = settings.concordance_diff != 0 && models > 1;
  out->errors = settings.concordance_se != 0 || out->tests || differences;
  out->models.assign(models, EstimateWithLimits{});
  out->differences.assign(differences ? models - 1 : 0, EstimateWithLimits{});
  if (out->uno)
    uno(settings, sample, pool, out);
  else
    harrell(settings, sample, pool, out);
  const double alpha = settings.concordance_alpha;
  for (EstimateWithLimits& e : out->models) {
    complete_limits(&e, alpha, kChance);
    if (!out->tests) e.z = e.p_value = kNotComputed;
  }
  for (EstimateWithLimits& d : out->differences) complete_limits(&d, alpha, 0);
}

}  // namespace rt
