/*
 * Computes the difference of two adjusted curves at one time with its standard error, and prepares
 * curves whose event times differ. merge_event_times builds the common times and
 * realign_curve_records then gives each curve a record at each of them, so that equal positions
 * mean equal times. Both difference functions share the gradient's quadratic form and differ in
 * how the baseline variance enters.
 */
#include "survival/survival_differences.h"

#include <cmath>

#include "numeric/packed_kernels.h"

namespace {

constexpr int32_t kTime = 0;
constexpr int32_t kSurvival = 1;
// The gradient fills p places from here, so the fields behind it are reached as p + 2 and p + 3.
constexpr int32_t kGradient = 2;

// d' Sigma d for d = first's gradient less second's; work holds 2p doubles.
double gradient_difference_form(int32_t p, const double* first, const double* second, const double* sigma,
                                double* work) {
  double* d = work;
  for (int32_t k = 0; k < p; ++k) d[k] = first[kGradient + k] - second[kGradient + k];
  double form = 0;
  quadratic_form(p, sigma, d, 1, &form, work + p, 0);
  return form;
}

double root_over(double variance, double total_weight) {
  return std::sqrt(variance > 0 ? variance : 0) / total_weight;  // a rounding below 0 is 0
}

}  // namespace

SurvivalDifference strata_survival_difference(int32_t p, const double* first, const double* second,
                                              const double* sigma, double total_weight, double* work) {
  const double form = gradient_difference_form(p, first, second, sigma, work);
  const double baseline = first[p + 2] + second[p + 2];
  return {first[kSurvival] - second[kSurvival], root_over(form + baseline, total_weight)};
}

SurvivalDifference group_survival_difference(int32_t p, const double* first, const double* second,
                                             const double* sigma, double total_weight, double* work) {
  const double form = gradient_difference_form(p, first, second, sigma, work);
  // Equal factors cancel the baseline term. With factors 0.5 and 0.3 and V0 = 2 it adds 0.04 * 2 =
  // 0.08.
  const double e = first[p + 2] - second[p + 2];
  return {first[kSurvival] - second[kSurvival], root_over(e * e * first[p + 3] + form, total_weight)};
}

int32_t merge_event_times(const double* const* times, const int32_t* counts, int32_t lists, double* merged) {
  int32_t count = 0;
  for (int32_t list = 0; list < lists; ++list) {
    // Merged from the back, so that the result grows in place without
    // moving a time twice.
    int32_t i = count - 1, j = counts[list] - 1, out = count + counts[list] - 1;
    // Once the new list is used up, what is left of merged is already in place. Merging 2, 4 into
    // 1, 4 gives 1, 2, 4, 4, and the pass below leaves 1, 2, 4.
    while (j >= 0) {
      if (i >= 0 && merged[i] > times[list][j]) merged[out--] = merged[i--];
      else merged[out--] = times[list][j--];
    }
    count += counts[list];
  }
  // Equal times become one.
  int32_t distinct = 0;
  for (int32_t k = 0; k < count; ++k)
    if (distinct == 0 || merged[k] != merged[distinct - 1]) merged[distinct++] = merged[k];
  return distinct;
}

void realign_curve_records(int32_t p, const double* records, int32_t n, const double* merged, int32_t merged_count,
                           double* out) {
  const int32_t width = strata_curve_record_length(p);
  // Both time lists ascend, so this index never moves back and one pass over the records is
  // enough.
  int32_t next = 0;  // the stratum's first record after the one in force
  for (int32_t k = 0; k < merged_count; ++k) {
    while (next < n && records[static_cast<int64_t>(next) * width + kTime] <= merged[k]) ++next;
    double* record = out + static_cast<int64_t>(k) * width;
    if (next == 0) {
      for (int32_t j = 0; j < width; ++j) record[j] = 0;
      record[kSurvival] = 1;
    } else {
      const double* in_force = records + static_cast<int64_t>(next - 1) * width;
      for (int32_t j = 0; j < width; ++j) record[j] = in_force[j];
    }
    // Replaces the copied record's own time: records at 2 and 5 on merged times 1, 2, 3, 5 give
    // the start, 2, 2 and 5, the third stamped 3.
    record[kTime] = merged[k];
  }
}
