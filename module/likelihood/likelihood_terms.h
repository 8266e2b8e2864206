// A part of the likelihood summed apart (a stratum, a chunk of records or
// of event times, walked on a worker) into terms of its own, and those
// terms added to the whole in a fixed order, so that the whole is the same
// bits on any number of threads.
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"
#include "likelihood/tied_group_terms.h"

// The part's own targets, like `like` (null where it has none) over k
// parameters, on the given arrays, zeroed.
LikelihoodTargets cleared_terms_like(const LikelihoodTargets& like, double* value, double* gradient,
                                     double* information, double* between, int32_t k);

// The terms of a part added to the targets (both over k parameters).
void add_likelihood_terms(const LikelihoodTargets& targets, const LikelihoodTargets& terms, int32_t k);

// A chunk's terms and the areas its walk keeps its sums in, on arrays of a
// scratch the walk lays out.
struct ChunkTerms {
  double value;
  double* gradient;
  double* information;
  double* between;
  WalkAreas areas;

  // The doubles of the arrays over k parameters.
  static int64_t array_doubles(int32_t k);
  // Lays the arrays out from `next` on; returns where they end.
  double* place(double* next, int32_t k);
  // The chunk's targets, like `like`, zeroed.
  LikelihoodTargets cleared_like(const LikelihoodTargets& like, int32_t k) {
    return cleared_terms_like(like, &value, gradient, information, between, k);
  }
  // The chunk's terms added to the targets.
  void add_to(const LikelihoodTargets& targets, int32_t k) {
    add_likelihood_terms(targets, {&value, gradient, information, between}, k);
  }
};
static_assert(sizeof(ChunkTerms) % sizeof(double) == 0);
