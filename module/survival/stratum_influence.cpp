/*
 * Groups a stratum's observations into subjects and adds up their influence. number_subjects sorts
 * the members so that those of one subject lie side by side, and compute_stratum_influence relies
 * on that order, so both arrays must come from the same call. expand_packed_matrix turns a packed
 * covariance into the full form that the influence input asks for.
 */
#include "survival/stratum_influence.h"

#include <algorithm>

#include "fit/aggregation_by_id.h"
#include "survival/baseline_influence.h"

bool influence_aggregated_by_id(const StepSettings* settings) {
  return (settings->cov_kind & kCovarianceAggregated) != 0 && settings->id_var_count > 0;
}

int32_t number_subjects(const StepSettings* settings, const char* ids, const int32_t* members, int32_t count,
                        int32_t* order, int32_t* subject) {
  for (int32_t j = 0; j < count; ++j) order[j] = j;
  if (ids == nullptr) {
    for (int32_t j = 0; j < count; ++j) subject[j] = j;
    return count;
  }
  const int64_t bytes = settings->id_value_bytes;
  auto key = [ids, bytes, members](int32_t j) { return ids + members[j] * bytes; };
  // Equal ID values keep their member order (as a stable sort would, which
  // takes a buffer from the heap): a subject's terms add up in that order.
  std::sort(order, order + count, [&](int32_t a, int32_t b) {
    const int32_t c = compare_id_values(settings, key(a), key(b));
    return c < 0 || (c == 0 && a < b);
  });
  // The number rises only where the ID differs from the one before: sorted IDs 5, 5, 8 get 0, 0, 1
  // and the function returns 2.
  int32_t subjects = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (k > 0 && compare_id_values(settings, key(order[k - 1]), key(order[k])) != 0) ++subjects;
    subject[order[k]] = subjects;
  }
  return count > 0 ? subjects + 1 : 0;
}

void compute_stratum_influence(const StratumInfluenceInput& in, double* sums, double* record, double* work) {
  const int32_t p = in.p;
  const int32_t n = in.times;
  std::fill(sums, sums + influence_sums_length(p, n), 0.0);
  const int32_t summary_length = summary_width(p);
  for (int32_t k = 0; k < in.count;) {
    const int32_t subject = in.subject[in.order[k]];
    // The one record buffer serves every subject in turn, so it must be cleared before the next
    // subject's terms are added.
    std::fill(record, record + n + p, 0.0);
    for (; k < in.count && in.subject[in.order[k]] == subject; ++k) {
      const StratumObservation& o = in.observations[in.members[in.order[k]]];
      const InfluenceObservation observation{o.time, o.entry, o.weight, o.risk, o.event != 0,
                                             in.rows + static_cast<int64_t>(o.row) * p};
      add_observation_influence(p, in.summaries, n, summary_length, in.tie_corrected, observation, record,
                                record + n, work);
    }
    // Runs once per subject, after its last observation. The inner loop has then moved k to the
    // next subject's first member, which is why the outer loop has no step.
    finish_subject_influence(p, n, in.v, record, record + n, work + p);
    add_subject_influence(p, n, record, sums);
  }
}

void expand_packed_matrix(int32_t p, const double* packed, double* full) {
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      // Row i starts after i(i + 1)/2 values: i = 2, j = 1 reads packed[4].
      const double value = packed[j + static_cast<int64_t>(i) * (i + 1) / 2];
      full[static_cast<int64_t>(i) * p + j] = value;
      full[static_cast<int64_t>(j) * p + i] = value;
    }
}
