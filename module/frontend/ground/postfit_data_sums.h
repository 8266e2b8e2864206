// What the post-fit store hands the bridge of a BY group beyond the
// estimates and their covariance, made once per group (from its pool) when
// the fit is stored: the design columns of the effects in the final model
// (all of them without selection), the bordered crossproduct of those
// columns, the general form of the estimable functions over them (the
// dependency structure of the start-singularity check) and the means of
// the numeric model variables. Everything is over the observations the fit
// used, each weighted by FREQ x WEIGHT (w) or by FREQ alone.
#pragma once

#include <cstdint>

struct PostfitDataSums {
  int32_t kept_count;        // n
  int32_t* kept_columns;     // n design columns, ascending
  // Packed lower triangle by rows, order n + 1, of the sums of
  // w (1, x)(1, x)' with x the n kept columns: element 0 is the sum of w.
  double* crossproducts;
  // n x n, row-major: row k is the kept column k's row of the general form
  // of the estimable functions when that column is swept, zeros when it is
  // a combination of earlier columns.
  double* dependencies;
  int32_t variable_count;    // the numeric model variables
  double* weighted_means;    // each variable's mean weighted by w
  double* means;             // each variable's mean weighted by FREQ
};
