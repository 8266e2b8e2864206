// Numbered messages of the spline-baseline model and the posterior-mode
// search (catalogue 405, our own numbers).
#pragma once

#include <cstdint>

// The spline model's likelihood cannot be evaluated at its start (the
// exponential model with the crude event rate).
inline constexpr int32_t kMessageSplineStartUnusable = 9461;
// The maximum-likelihood fit did not converge (argument: the optimizer's
// status).
inline constexpr int32_t kMessageSplineFitNotConverged = 9462;
// The optimizer refused the fit.
inline constexpr int32_t kMessageSplineFitRefused = 9463;
// The covariance of the estimates could not be computed.
inline constexpr int32_t kMessageSplineNoCovariance = 9464;
// The Zellner prior's posterior mode could not be searched for (or the
// search failed): the Gibbs sampler starts from the maximum-likelihood
// estimates.
inline constexpr int32_t kMessageModeNotSearched = 9465;
