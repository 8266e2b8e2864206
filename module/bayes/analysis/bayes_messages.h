// Numbered messages and labels of the Bayesian analysis.
#pragma once

#include <cstdint>

// Catalogue 405.
inline constexpr int32_t kMessageNoParametersToSample = 523;
inline constexpr int32_t kMessageMleNotConverged = 129;        // (iterations)
inline constexpr int32_t kMessageMleNoImprovement = 148;
inline constexpr int32_t kMessageEstimatesLabel = 462;         // (confidence percentage)
inline constexpr int32_t kMessageLowerLimitLabel = 463;        // (confidence percentage)
inline constexpr int32_t kMessageUpperLimitLabel = 464;        // (confidence percentage)
inline constexpr int32_t kMessageCriterionName = 610;          // (criterion)
inline constexpr int32_t kMessageCriterionNameSecond = 611;    // (criterion)
inline constexpr int32_t kMessageStartBeyondInterval = 507;    // (value, name length, name)
// Our own numbers.
// A coordinate could not be drawn (status of the adaptive rejection
// sampler): the BY group's analysis stops, no draw of it is kept.
inline constexpr int32_t kMessageArmsDrawFailed = 9302;        // (name length, name, status)
// The random-walk Metropolis engine stopped: no sample is read.
inline constexpr int32_t kMessageMetropolisFailed = 9303;      // (status)
// The adaptive rejection sampler's hull became inconsistent.
inline constexpr int32_t kMessageArmsInconsistent = 9304;
// A coordinate's approximate posterior standard deviation is not positive:
// no search interval can be built around it.
inline constexpr int32_t kMessageNoSearchInterval = 9305;      // (name length, name)

// Catalogue 0 labels.
inline constexpr int32_t kLabelFitStatistics = 124;
inline constexpr int32_t kLabelUniformPrior = 468;
inline constexpr int32_t kLabelIndependentNormalPrior = 469;
inline constexpr int32_t kLabelInitialValues = 471;
inline constexpr int32_t kLabelPosteriorSample = 563;
inline constexpr int32_t kLabelInitialValuesChains = 569;
inline constexpr int32_t kLabelInitialValuesChain = 570;
inline constexpr int32_t kLabelUniformSplinePrior = 591;
inline constexpr int32_t kLabelNormalSplinePrior = 592;
