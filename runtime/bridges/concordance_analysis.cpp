#include "bridges/concordance_analysis.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "bridges/concordance.h"
#include "bridges/perturbation_weights.h"
#include "bridges/roc_threads.h"
#include "threads/task_queue.h"

namespace rt {
namespace {

constexpr double kChance = 0.5;
// The memory the resampling's threads may take between them: each counts
// kConcordanceLanes replicates at once and holds about 64 bytes a subject
// for each of them (two sets of generator words, the weights, the factors
// and the rank tree's two sums), so large samples run on fewer threads.
constexpr size_t kMostResamplingBytes = size_t{1} << 30;
constexpr size_t kResamplingBytesPerSubject = 64 * kConcordanceLanes;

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

// The replicates of Uno's C, replicate r of model m at r * models + m. The
// replicates are counted kConcordanceLanes at a time by one thread, in one
// pass down the times; the generator's words for a block of such runs, one
// per thread, are drawn in order on this thread while the threads turn the
// block before into weights and count its pairs. Each replicate's weights,
// factors and sums are formed as they would be alone, so the values are the
// same on any number of threads; the lanes past the last replicate repeat
// the run's first one and are not kept.
void resample_uno(const RocSettings& settings, const RocGroupSample& sample, int threads, HostPool* pool,
                  PoolVector<double>* values) {
  const SurvivalSample s = sample.subjects();
  const size_t models = sample.models.size(), n = s.size();
  const auto replicates = static_cast<size_t>(replicate_count(settings.concordance_iterations));
  const size_t runs = (replicates + kConcordanceLanes - 1) / kConcordanceLanes;
  const size_t workers = std::clamp<size_t>(
      static_cast<size_t>(std::max(threads, 1)), 1,
      std::min(runs, std::max<size_t>(1, kMostResamplingBytes / (kResamplingBytesPerSubject * n + 1))));
  const size_t lanes = workers * kConcordanceLanes;
  PerturbationStream stream(resampling_seed(settings.concordance_seed, "CONCORDANCE=UNO"));
  values->assign(replicates * models, 0.0);
  // Two sets of the generator's words, for the block counted and the block
  // drawn next; the weights and factors, one per lane.
  auto vectors = [&](size_t count, auto zero) {
    using T = decltype(zero);
    PoolVector<PoolVector<T>> v{PoolAllocator<PoolVector<T>>(pool)};
    for (size_t k = 0; k < count; ++k) v.emplace_back(n, zero, PoolAllocator<T>(pool));
    return v;
  };
  PoolVector<PoolVector<uint64_t>> draws = vectors(2 * lanes, uint64_t{0});
  PoolVector<PoolVector<double>> weights = vectors(lanes, 0.0), factors = vectors(lanes, 0.0);
  auto draw = [&](size_t first, size_t set) {
    for (size_t l = 0; l < lanes && first + l < replicates; ++l) stream.draw(draws[set * lanes + l]);
  };
  // With fewer helpers than asked for, the calling thread takes the rest.
  TaskQueue queue(TaskQueue::Shape{.helpers = workers > 1 ? static_cast<int>(workers) : 0, .caller_takes = true});
  draw(0, 0);
  for (size_t first = 0, set = 0; first < replicates; first += lanes, set ^= 1) {
    const size_t block_runs = std::min(workers, (replicates - first + kConcordanceLanes - 1) / kConcordanceLanes);
    queue.add_numbered(block_runs, [&, first, set](size_t run) {
      const size_t first_lane = run * kConcordanceLanes;
      const size_t used = std::min(kConcordanceLanes, replicates - first - first_lane);
      ConcordanceLanes w, f;
      for (size_t k = 0; k < kConcordanceLanes; ++k) {
        const size_t l = first_lane + (k < used ? k : 0);
        if (k < used) {
          PerturbationStream::perturb_with(draws[set * lanes + l], s.weight, weights[l]);
          uno_event_factors(s, weights[l], factors[l]);
        }
        w[k] = weights[l];
        f[k] = factors[l];
      }
      for (size_t m = 0; m < models; ++m) {
        const auto sums = count_concordance_lanes(s, w, f, sample.models[m].ranks, settings.tau, pool);
        for (size_t k = 0; k < used; ++k) (*values)[(first + first_lane + k) * models + m] = sums[k].estimate();
      }
      return true;
    });
    draw(first + lanes, set ^ 1);
    if (!queue.wait()) throw std::bad_alloc();
  }
}

void uno(const RocSettings& settings, const RocGroupSample& sample, int threads, HostPool* pool,
         ConcordanceResults* out) {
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

  PoolVector<double> values{PoolAllocator<double>(pool)};
  resample_uno(settings, sample, threads, pool, &values);
  const size_t replicates = values.size() / models;
  PoolVector<double> series(replicates, PoolAllocator<double>(pool));
  auto spread_of = [&](size_t a, size_t b) {
    for (size_t r = 0; r < replicates; ++r)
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
    uno(settings, sample, roc_threads(), pool, out);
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
