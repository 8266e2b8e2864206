/*
 * Builds the sample that the analyses work on. collect_group_sample has the procedure walk its
 * observations and call collect for each, which appends the subject and one score per model.
 * Afterwards a single ordering by time is applied to every array, so that index k means the same
 * subject throughout, and only then are the scores ranked.
 */
#include "bridges/roc_sample.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "roc_model_access.h"

namespace rt {
namespace {

// What collect needs, passed through the walk as an untyped pointer; models and sample->models run
// in parallel.
struct Collector {
  int32_t p;
  std::span<const ModelCoefficients> models;
  RocGroupSample* sample;
};

// Appends one observation with its scores. Memory that runs out stops the
// walk: nothing is thrown through the procedure's frames.
int32_t collect(void* sink, const RocObservation* obs) try {
  auto* c = static_cast<Collector*>(sink);
  c->sample->time.push_back(obs->time);
  c->sample->event.push_back(obs->event != 0 ? 1 : 0);
  c->sample->weight.push_back(obs->freq);
  for (size_t m = 0; m < c->models.size(); ++m) {
    const double* beta = c->models[m].beta;
    // With offset 0.5, row (1, 2) and beta (0.3, -0.1) the score is 0.5 + 0.3 - 0.2 = 0.6.
    double eta = obs->offset;
    for (int32_t j = 0; j < c->p; ++j) eta += obs->row[j] * beta[j];
    c->sample->models[m].marker.push_back(eta);
  }
  return 0;
} catch (const std::bad_alloc&) {
  return 1;
}

template <class Vector>
void permute(Vector& v, const PoolVector<uint32_t>& order) {
  Vector copy(v);
  for (size_t k = 0; k < order.size(); ++k) v[k] = copy[order[k]];
}

}  // namespace

void collect_group_sample(const RocModelAccess& access, int32_t parameter_count,
                          std::span<const ModelCoefficients> models, HostPool* pool, RocGroupSample* out) {
  RocGroupFacts facts{};
  access.describe_group(access.context, &facts);
  // Only a size to reserve: a negative bound counts as 0, and the vectors still grow if more
  // observations come.
  const auto bound = static_cast<size_t>(std::max(0.0, facts.observation_bound));
  out->time.reserve(bound);
  out->weight.reserve(bound);
  out->event.reserve(bound);
  for (const ModelCoefficients& m : models) {
    RocModel& model = out->models.emplace_back(pool);
    model.label.assign(m.label);
    model.marker.reserve(bound);
  }
  Collector collector{parameter_count, models, out};
  // A nonzero result is turned back into the exception here, once the procedure's frames have been
  // left.
  if (access.visit_observations(access.context, &collect, &collector) != 0) throw std::bad_alloc();

  // Sorts indices instead of the data: times 5, 2, 2 give the order 1, 2, 0, and permute then
  // yields 2, 2, 5.
  PoolVector<uint32_t> order(out->time.size(), PoolAllocator<uint32_t>(pool));
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return out->time[a] < out->time[b]; });
  permute(out->time, order);
  permute(out->event, order);
  permute(out->weight, order);
  for (RocModel& model : out->models) {
    permute(model.marker, order);
    rank_markers(model.marker, pool, &model.ranks);
  }
}

}  // namespace rt
