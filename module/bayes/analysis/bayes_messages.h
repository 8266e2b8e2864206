// Numbered messages and labels of the Bayesian analysis.
#pragma once

#include <cstdint>

// Catalogue 405.
inline constexpr int32_t kMessageNoParametersToSample = 523;
inline constexpr int32_t kMessageMleNoImprovement = 148;
inline constexpr int32_t kMessageEstimatesLabel = 462;         // (confidence percentage)
inline constexpr int32_t kMessageLowerLimitLabel = 463;        // (confidence percentage)
inline constexpr int32_t kMessageUpperLimitLabel = 464;        // (confidence percentage)
inline constexpr int32_t kMessageCriterionName = 610;          // (criterion)
inline constexpr int32_t kMessageCriterionNameSecond = 611;    // (criterion)
inline constexpr int32_t kMessageStartBeyondInterval = 507;    // (value, name length, name)
// The interval parameters' names ("Lambda%i", "Alpha%i").
inline constexpr int32_t kMessageHazardName = 521;             // (interval number)
inline constexpr int32_t kMessageLogHazardName = 522;          // (interval number)
inline constexpr int32_t kMessageStartWidensInterval = 508;    // (value, name length, name)
// Intervals without events (lower and upper bound; the last: its lower
// bound), and what the prior makes of them: a flat prior on the log hazards
// or an improper or uniform one on the hazards leaves the posterior
// improper (INTERVAL= given, or the intervals chosen); a proper prior is
// all such an interval's draws follow.
inline constexpr int32_t kMessageIntervalWithoutEvents = 494;
inline constexpr int32_t kMessageLastIntervalWithoutEvents = 495;
inline constexpr int32_t kMessageEmptyIntervalsFlatGiven = 497;
inline constexpr int32_t kMessageEmptyIntervalsFlatChosen = 498;
inline constexpr int32_t kMessageEmptyIntervalsImproperGiven = 499;
inline constexpr int32_t kMessageEmptyIntervalsImproperChosen = 500;
inline constexpr int32_t kMessageEmptyIntervalsGammaPrior = 538;
inline constexpr int32_t kMessageEmptyIntervalsNormalPrior = 539;
// The SHAPE and ISCALE rows of a gamma hazard prior's INPUT= data set
// (data set; the shape messages per interval name it too).
inline constexpr int32_t kMessageGammaNoShapeRow = 571;
inline constexpr int32_t kMessageGammaShapeMissing = 572;
inline constexpr int32_t kMessageGammaShapeNotPositive = 573;
inline constexpr int32_t kMessageGammaNoIscaleRow = 574;
inline constexpr int32_t kMessageGammaIscaleMissing = 575;
inline constexpr int32_t kMessageGammaIscaleNotPositive = 576;
// The data sets of the BAYES statement: the BY check (mismatch, absent).
inline constexpr int32_t kMessageGammaInputByMismatch = 622;
inline constexpr int32_t kMessageGammaInputByAbsent = 623;
inline constexpr int32_t kMessageCoeffInputByMismatch = 624;
inline constexpr int32_t kMessageCoeffInputByAbsent = 625;
inline constexpr int32_t kMessageHazardInputByMismatch = 626;
inline constexpr int32_t kMessageHazardInputByAbsent = 627;
inline constexpr int32_t kMessageInitialByMismatch = 628;
inline constexpr int32_t kMessageInitialByAbsent = 629;
// A variable the data set lacks (name length, name, data set).
inline constexpr int32_t kMessagePriorLacksVariable = 490;
inline constexpr int32_t kMessageInitialLacksVariable = 492;
// Without `_NAME_` the COV rows follow the parameters' order, which the
// data set's variables do not (data set).
inline constexpr int32_t kMessagePriorCovOutOfOrder = 633;
// An INITIAL= row lacks a value for a parameter; a hazard's start is not
// above 0 (value, name length, name; our own number); with GELMAN, fewer
// than two rows for the chains (our own number).
inline constexpr int32_t kMessageInitialRowIncomplete = 540;
inline constexpr int32_t kMessageInitialHazardNotPositive = 9432;
inline constexpr int32_t kMessageInitialRowsTooFew = 9433;
// No observations for the current BY group.
inline constexpr int32_t kMessageInitialNotPositioned = 630;
inline constexpr int32_t kMessageHazardPriorNotPositioned = 631;
inline constexpr int32_t kMessageCoeffPriorNotPositioned = 632;
// A normal prior's INPUT= rows (data set; the pair messages also name the
// column's and the row's parameters).
inline constexpr int32_t kMessagePriorMeanMissing = 514;
inline constexpr int32_t kMessagePriorNoRows = 515;
inline constexpr int32_t kMessagePriorPrecisionMissing = 516;
inline constexpr int32_t kMessagePriorPrecisionNotPositive = 517;
inline constexpr int32_t kMessagePriorVarMissing = 518;
inline constexpr int32_t kMessagePriorVarNotPositive = 519;
inline constexpr int32_t kMessagePriorCovIncomplete = 524;
inline constexpr int32_t kMessagePriorPrecisionAndVar = 525;
inline constexpr int32_t kMessagePriorPrecisionAndCov = 526;
inline constexpr int32_t kMessagePriorVarAndCov = 527;
inline constexpr int32_t kMessagePriorAllKinds = 528;
inline constexpr int32_t kMessagePriorCovDiagonalMissing = 529;
inline constexpr int32_t kMessagePriorCovNotSymmetric = 530;
inline constexpr int32_t kMessagePriorCovNotPositiveDefinite = 531;
inline constexpr int32_t kMessagePriorMeanRepeated = 579;
inline constexpr int32_t kMessagePriorPrecisionRepeated = 580;
inline constexpr int32_t kMessagePriorVarRepeated = 581;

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
// The kept draws and the work sized by them do not fit the memory one data
// set may take (arguments: the kept draws, NMC=, THIN=, the parameters,
// the memory needed and the limit, as texts).
inline constexpr int32_t kMessagePosteriorTooLarge = 9620;

// Catalogue 0 labels.
inline constexpr int32_t kLabelFitStatistics = 124;
inline constexpr int32_t kLabelUniformPrior = 468;
inline constexpr int32_t kLabelIndependentNormalPrior = 469;
inline constexpr int32_t kLabelNormalCoeffPrior = 470;
inline constexpr int32_t kLabelJointCoeffPrior = 595;
inline constexpr int32_t kLabelImproperHazardPrior = 466;
inline constexpr int32_t kLabelHazardPrior = 467;
// The baseline parameters' priors (log hazards or spline parameters).
inline constexpr int32_t kLabelUniformBaselinePrior = 591;
inline constexpr int32_t kLabelIndepNormalBaselinePrior = 592;
inline constexpr int32_t kLabelNormalBaselinePrior = 593;
// The Interval table, and its footnote for one interval without events
// (405/533 says how many when there are more).
inline constexpr int32_t kLabelInterval = 465;
inline constexpr int32_t kLabelOneEmptyInterval = 532;
inline constexpr int32_t kMessageEmptyIntervals = 533;         // (count)
inline constexpr int32_t kLabelInitialValues = 471;
inline constexpr int32_t kLabelPosteriorSample = 563;
inline constexpr int32_t kLabelInitialValuesChains = 569;
inline constexpr int32_t kLabelInitialValuesChain = 570;
