/*
 * Lets a part of the likelihood be summed in arrays of its own and then added to the shared
 * targets. A derivative the whole does not want is null in both sets of targets, and the addition
 * skips it.
 */
#include "likelihood/likelihood_terms.h"

#include <algorithm>
#include <utility>

#include "numeric/vector_kernels.h"
#include "packed_index.h"

LikelihoodTargets cleared_terms_like(const LikelihoodTargets& like, double* value, double* gradient,
                                     double* information, double* between, int32_t k) {
  const int64_t w = packed_triangle_count(k);
  *value = 0.0;
  // All three arrays are cleared even where the returned pointer is null, so each must be real
  // storage.
  std::fill_n(gradient, k, 0.0);
  std::fill_n(information, w, 0.0);
  std::fill_n(between, w, 0.0);
  return {value, like.gradient != nullptr ? gradient : nullptr, like.information != nullptr ? information : nullptr,
          like.between != nullptr ? between : nullptr};
}

void add_likelihood_terms(const LikelihoodTargets& targets, const LikelihoodTargets& terms, int32_t k) {
  const auto w = static_cast<int32_t>(packed_triangle_count(k));
  *targets.value += *terms.value;
  if (targets.gradient != nullptr) vector_add(targets.gradient, targets.gradient, terms.gradient, k);
  if (targets.information != nullptr) vector_add(targets.information, targets.information, terms.information, w);
  if (targets.between != nullptr) vector_add(targets.between, targets.between, terms.between, w);
}

// Must equal what place takes: with k = 2, w is 3 and the total 4*3 + 4*2 + 2 = 22.
int64_t ChunkTerms::array_doubles(int32_t k) { return 4 * packed_triangle_count(k) + 4 * int64_t{k} + 2; }

double* ChunkTerms::place(double* next, int32_t k) {
  const int64_t w = packed_triangle_count(k);
  // Returns the old position and advances next, so the order of the calls is the layout.
  auto take = [&next](int64_t doubles) { return std::exchange(next, next + doubles); };
  gradient = take(k);
  information = take(w);
  between = take(w);
  areas.risk = take(w + k + 1);
  areas.tied = take(w + k + 1);
  areas.mean = take(k);
  return next;
}
