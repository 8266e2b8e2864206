// Numbered messages of the fit (catalogue 405) and the catalogue-0 texts
// of its output lines; the likelihoods' own are in
// likelihood/likelihood_messages.h.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// ConvergenceStatus reasons.
inline constexpr int32_t kMessageConvergedReason = 126;  // (criterion name, value)
inline constexpr int32_t kMessageIterationLimitReason = 136;
inline constexpr int32_t kMessageRidgingFailedReason = 146;
inline constexpr int32_t kMessageHalvingFailedReason = 151;
// Log notes and warnings after a fit.
inline constexpr int32_t kMessageConverged = 149;       // (criterion name, value)
inline constexpr int32_t kMessageIterationLimit = 129;  // (maxiter)
inline constexpr int32_t kMessageHalvingFailed = 345;
inline constexpr int32_t kMessageRidgingFailed = 348;
// Parameters the fit cannot estimate for a numerical reason rather than a
// dependence on the others: information or score not finite (name length,
// name); information positive but below the absolute pivot tolerance (name
// length, name, the information); parameters estimable at beta = 0 whose
// information is singular at the estimates, so that the model is fitted
// again without them (their count). Our own numbers.
inline constexpr int32_t kMessageInformationNotFinite = 9051;
inline constexpr int32_t kMessageInformationTooSmall = 9052;
inline constexpr int32_t kMessageSingularAtEstimates = 9054;
inline constexpr int32_t kMessageType1SingularAtEstimates = 9530;  // (effect length, effect, count)
// The reason and warning of a fit that stopped on a likelihood that could
// not be evaluated (likelihood/evaluation_failure.h). Our own numbers.
inline constexpr int32_t kMessageEvaluationFailedReason = 9022;
inline constexpr int32_t kMessageEvaluationFailed = 9023;
// The robust covariance: a page of the risk-set block file that could not
// be made, read or given back (what failed); a sort that failed (what was
// sorted); rows of the score-residual data set that could not be written
// (its option). Our own numbers.
inline constexpr int32_t kMessageBlockPageFailed = 9045;
inline constexpr int32_t kMessageRobustSortFailed = 9046;
inline constexpr int32_t kMessageScoreResidualsNotWritten = 9047;
// Lines printed under ConvergenceStatus when a fit did not converge
// (catalogue 0).
inline constexpr int32_t kTextUnreliableFit = 290;
inline constexpr int32_t kTextUnreliableFitBlock = 289;
