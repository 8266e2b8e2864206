// Numbered messages of the likelihoods (catalogue 405). Our own numbers.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// A likelihood that could not be evaluated (evaluation_failure.h): an
// integral of the EXACT method that failed (event records, time, the
// quadrature's status), DISCRETE sums beyond the direct arithmetic (events,
// time).
inline constexpr int32_t kMessageExactIntegralFailed = 9020;
inline constexpr int32_t kMessageDirectSumsUnderflow = 9021;
// The progress note of a long EXACT fit (seconds, evaluations, the largest
// tied group's event records).
inline constexpr int32_t kMessageExactProgress = 9132;
// Risk-set sums that could not be kept to full precision
// (risk_sum_warnings.h): one raised to its floor, and the linear predictors
// of a paired-layout stratum spanning more levels than are kept apart.
inline constexpr int32_t kMessageRiskSumFloored = 9055;
inline constexpr int32_t kMessageRiskLevelsMerged = 9056;
// The piecewise model's profile likelihood at a point where an interval
// with events has no exposure left: every linear predictor at risk in it
// lies below the exponential's range.
inline constexpr int32_t kMessageProfileExposureLost = 9431;
