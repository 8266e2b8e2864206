// Adaptive rejection Metropolis sampling of one coordinate from a log
// density that can only be evaluated (up to a constant): a piecewise-linear
// hull over the log density, built from chords through evaluated points,
// bounds it from above where the density is log-concave; candidates come
// from the piecewise-exponential envelope under the hull and are accepted
// by a squeeze or a rejection test, and every rejected evaluation refines
// the hull. With `metropolis` set a Metropolis step against the chain's
// previous value keeps the draw valid where the density is not concave.
//
// The routines allocate nothing: the request and the node array are the
// caller's.
#pragma once

#include <cstdint>

struct RandomStream;

// Statuses of sample_arms.
enum ArmsStatus : int32_t {
  kArmsSuccess = 0,
  kArmsPreviousOutside = 1007,   // the Metropolis step's previous value lies outside the bounds
  kArmsNotConcave = 2000,        // not log-concave without the Metropolis step, or a threshold
                                 // (or a log density) that is not finite
  kArmsBudgetSpent = -101,       // fewer draws accepted than asked within the candidate budget
};

struct ArmsHullNode {
  double x;
  double y;              // log density at an evaluated node, hull height elsewhere
  double scaled_exp;     // exp(y - y_max + 50)
  double cumulative;     // envelope area from the lower bound to this node
  int32_t evaluated;     // 1: an evaluated point; 0: an intersection node or a bound
  ArmsHullNode* left;
  ArmsHullNode* right;
};

using ArmsLogDensity = double (*)(double x, void* user_data);

struct ArmsRequest {
  const double* initial_x;       // strictly ascending, strictly inside the bounds
  int32_t initial_count;         // at least 3
  double lower_bound;
  double upper_bound;
  ArmsLogDensity log_density;
  void* user_data;
  double convexity;              // used only with the Metropolis step
  int32_t max_nodes;             // capacity of `nodes`
  int32_t metropolis;
  double previous_x;             // read only with the Metropolis step
  double* samples;
  int32_t sample_count;
  const double* percentages;     // envelope percentiles wanted, in percent
  double* percentiles;
  int32_t percentile_count;
  int32_t evaluations;           // out: log-density evaluations of the call
  RandomStream* stream;
  ArmsHullNode* nodes;
  int32_t tries_per_sample;
};

// The capacity the samplers give the hull, and so the most starting
// abscissae a request may carry: 2K + 1 nodes for K starting points.
inline constexpr int32_t kArmsNodeCapacity = 50;
inline constexpr int32_t kArmsMostStartingPoints = (kArmsNodeCapacity - 1) / 2;

// Draws `sample_count` values; see ArmsStatus. An inconsistent hull ends
// the step with completion code 1012.
int32_t sample_arms(ArmsRequest* request);
