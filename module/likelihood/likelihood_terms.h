// A part of the likelihood summed apart (a stratum, a chunk of records or
// of event times, walked on a worker) into terms of its own, and those
// terms added to the whole in a fixed order, so that the whole is the same
// bits on any number of threads.
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"

// The part's own targets, like `like` (null where it has none) over k
// parameters, on the given arrays, zeroed.
LikelihoodTargets cleared_terms_like(const LikelihoodTargets& like, double* value, double* gradient,
                                     double* information, double* between, int32_t k);

// The terms of a part added to the targets (both over k parameters).
void add_likelihood_terms(const LikelihoodTargets& targets, const LikelihoodTargets& terms, int32_t k);
