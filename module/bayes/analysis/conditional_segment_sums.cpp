#include "bayes/analysis/conditional_segment_sums.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

#include "frontend/ground/bayes_settings.h"
#include "host/fit_workers.h"
#include "trap_exp_pow.h"
#include "vector_clones.h"

namespace {

// Four doubles handled as one: each operation is the elementwise one, so
// the four partial sums below are those of a plain loop over four lanes.
typedef double Quad __attribute__((vector_size(32)));

// The sum of a[i] e[i] for i in [from, to), four partial sums at a time
// (the last few records into the first).
double segment_product_sum(const double* a, const double* e, int32_t from, int32_t to) {
  Quad t = {0, 0, 0, 0};
  int32_t i = from;
  for (; i + 4 <= to; i += 4) {
    Quad x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, e + i, sizeof y);
    t += x * y;
  }
  double first = t[0];
  for (; i < to; ++i) first += a[i] * e[i];
  return (first + t[1]) + (t[2] + t[3]);
}

// The same sums of a[i] e[i] and (into *second) of a2[i] e[i] in one pass.
double segment_product_sums(const double* a, const double* a2, const double* e, int32_t from, int32_t to,
                            double* second) {
  Quad t = {0, 0, 0, 0}, u = {0, 0, 0, 0};
  int32_t i = from;
  for (; i + 4 <= to; i += 4) {
    Quad x, y, z;
    std::memcpy(&x, e + i, sizeof x);
    std::memcpy(&y, a + i, sizeof y);
    std::memcpy(&z, a2 + i, sizeof z);
    t += y * x;
    u += z * x;
  }
  double first = t[0], second_first = u[0];
  for (; i < to; ++i) {
    first += a[i] * e[i];
    second_first += a2[i] * e[i];
  }
  *second = (second_first + u[1]) + (u[2] + u[3]);
  return (first + t[1]) + (t[2] + t[3]);
}

// The records of chunk `chunk`: from its first segment's start to its last
// segment's end.
int32_t chunk_from(const CoordinateConditional* c, int32_t chunk) { return c->segment_start[c->chunk_first[chunk]]; }
int32_t chunk_to(const CoordinateConditional* c, int32_t chunk) {
  return c->segment_end[c->chunk_first[chunk + 1] - 1];
}

// The chunk's segments' sums at the exponentials `e`.
TOLMA_WIDE_VECTOR_CLONES
void sum_chunk(const CoordinateConditional* c, const double* e, int32_t chunk, double* sums, double* second_sums) {
  for (int32_t g = c->chunk_first[chunk]; g < c->chunk_first[chunk + 1]; ++g) {
    const int32_t from = c->segment_start[g], to = c->segment_end[g];
    sums[g] = c->second_risk != nullptr
                  ? segment_product_sums(c->scaled_risk, c->second_risk, e, from, to, &second_sums[g])
                  : segment_product_sum(c->scaled_risk, e, from, to);
  }
}

struct SegmentJob {
  CoordinateConditional* conditional;
  bool update;     // the update's risks, else an abscissa's sums
  bool standing;   // with the update, the standing abscissae's sums
  double b;        // the abscissa
  std::atomic<int32_t> next_chunk;
};

TOLMA_WIDE_VECTOR_CLONES
void update_chunk(const SegmentJob& job, int32_t chunk) {
  CoordinateConditional* c = job.conditional;
  const int32_t from = chunk_from(c, chunk), to = chunk_to(c, chunk);
  double* a = c->scaled_risk;
  for (int32_t i = from; i < to; ++i) a[i] = c->fixed_eta[i] - c->fixed_max;
  trap_exp_batch(a + from, to - from, a + from);
  for (int32_t i = from; i < to; ++i) a[i] *= c->weight[i];
  if (c->scaled_event_risk != nullptr)
    for (int32_t i = from; i < to; ++i) c->scaled_event_risk[i] = c->event_weight[i] != 0.0 ? a[i] : 0.0;
  if (c->scaled_timed_risk != nullptr)
    for (int32_t i = from; i < to; ++i) c->scaled_timed_risk[i] = a[i] * c->own_exposure[i];
  if (!job.standing) return;
  const int64_t first = static_cast<int64_t>(c->fixed_coefficient) * c->standing_count;
  for (int32_t s = 0; s < c->standing_count; ++s) {
    const int64_t at = static_cast<int64_t>(s) * c->segment_count;
    sum_chunk(c, c->standing_exponentials + (first + s) * c->record_count, chunk, c->standing_sums + at,
              c->second_risk != nullptr ? c->standing_second_sums + at : nullptr);
  }
}

TOLMA_WIDE_VECTOR_CLONES
void abscissa_chunk(const SegmentJob& job, int32_t chunk) {
  CoordinateConditional* c = job.conditional;
  const int32_t from = chunk_from(c, chunk), to = chunk_to(c, chunk);
  const double m = std::max(job.b * c->column->min, job.b * c->column->max);
  double* e = c->work;
  for (int32_t i = from; i < to; ++i) e[i] = job.b * c->x[i] - m;
  trap_exp_batch(e + from, to - from, e + from);
  sum_chunk(c, e, chunk, c->sums, c->second_sums);
}

void claim_chunks(SharedFitWork& share) {
  auto& job = *static_cast<SegmentJob*>(share.job);
  const int32_t chunks = job.conditional->chunk_count;
  for (int32_t chunk; (chunk = job.next_chunk.fetch_add(1)) < chunks;) {
    if (job.update)
      update_chunk(job, chunk);
    else
      abscissa_chunk(job, chunk);
  }
}

void run_chunks(SegmentJob& job) {
  CoordinateConditional* c = job.conditional;
  job.next_chunk = 0;
  const int32_t helpers = helpers_for_items(c->chunk_count);
  if (helpers == 0) {
    SharedFitWork alone{&job, {false}};
    claim_chunks(alone);
    return;
  }
  share_fit_work(&c->state->fit.fit_workers, c->state->ledger.step_pool, &claim_chunks, &job, helpers);
}

// The Cox model's segments: the tied groups of each stratum.
void cox_segments(CoordinateConditional* c) {
  for (int32_t s = 0, g = 0; s < c->strata; ++s) {
    int32_t from = c->stratum_start[s];
    for (; g < c->group_count && c->group_end[g] <= c->stratum_start[s + 1]; ++g) {
      c->segment_start[g] = from;
      c->segment_end[g] = from = c->group_end[g];
    }
  }
}

// The piecewise model's segments: the intervals from the last down.
void piecewise_segments(CoordinateConditional* c) {
  const IntervalRecord* intervals = c->state->settings.bayes->intervals;
  for (int32_t w = 0, from = 0; w < c->k; ++w) {
    c->segment_start[w] = from;
    c->segment_end[w] = from += intervals[c->k - 1 - w].count;
  }
}

}  // namespace

bool divide_segments(CoordinateConditional* c, GroupArrays& arrays) {
  const bool piecewise = c->form == kConditionalPiecewise;
  c->segment_count = piecewise ? c->k : c->group_count;
  const double segments = c->segment_count;
  c->segment_start = arrays.make<int32_t>(segments, "the sampler's risk sums");
  c->segment_end = arrays.make<int32_t>(segments, "the sampler's risk sums");
  c->chunk_first = arrays.make<int32_t>(segments + 1, "the sampler's risk sums");
  c->sums = arrays.make<double>(segments, "the sampler's risk sums");
  const double standing = static_cast<double>(c->standing_count) * segments;
  c->standing_sums = arrays.make<double>(standing, "the sampler's risk sums");
  c->second_risk = piecewise ? c->scaled_timed_risk : c->scaled_event_risk;
  if (c->second_risk != nullptr) {
    c->second_sums = arrays.make<double>(segments, "the sampler's risk sums");
    c->standing_second_sums = arrays.make<double>(standing, "the sampler's risk sums");
  }
  if (arrays.failed()) return false;
  if (piecewise)
    piecewise_segments(c);
  else
    cox_segments(c);
  // Each chunk closes at the first segment end that reaches
  // kRecordsPerChunk records past its start.
  c->chunk_count = 0;
  for (int32_t g = 0; g < c->segment_count; ++g) {
    if (c->chunk_count == 0 ||
        c->segment_end[g - 1] - c->segment_start[c->chunk_first[c->chunk_count - 1]] >= kRecordsPerChunk)
      c->chunk_first[c->chunk_count++] = g;
  }
  c->chunk_first[c->chunk_count] = c->segment_count;
  return true;
}

void sum_update_segments(CoordinateConditional* c, bool standing) {
  SegmentJob job{c, true, standing && c->standing_count > 0, 0, {0}};
  run_chunks(job);
}

void sum_abscissa_segments(CoordinateConditional* c, double b) {
  SegmentJob job{c, false, false, b, {0}};
  run_chunks(job);
}
