// Numbered messages of the fit's result tables (catalogue 405) and the
// catalogue-0 texts of their lines.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// A ROC sub-model's refit failed (its label).
inline constexpr int32_t kMessageRocRefitFailed = 875;
// Row labels of FitStatistics and GlobalTests.
inline constexpr int32_t kMessageMinusTwoLogL = 284;
inline constexpr int32_t kMessageAic = 285;
inline constexpr int32_t kMessageSbc = 286;
inline constexpr int32_t kMessageLikelihoodRatio = 291;
inline constexpr int32_t kMessageScore = 292;
inline constexpr int32_t kMessageWald = 293;
inline constexpr int32_t kMessageScoreModelBased = 294;
inline constexpr int32_t kMessageWaldModelBased = 171;
inline constexpr int32_t kMessageScoreSandwich = 299;
inline constexpr int32_t kMessageWaldSandwich = 172;
// The line of a model without effects or columns: -2 LOG L (a double).
inline constexpr int32_t kMessageNullModelOnly = 282;
// Some effect in the model has no hazard ratio.
inline constexpr int32_t kMessageNoHazardRatio = 801;
// The step's first table of joint tests.
inline constexpr int32_t kMessageJointTests = 854;
// A Type 3 refit gave no statistic: one test ("LR" or "SCORE", the effect's
// name), or both (the effect's name).
inline constexpr int32_t kMessageRefitFailed = 858;
inline constexpr int32_t kMessageRefitFailedBoth = 859;
// HAZARDRATIO: the coefficient columns' label (a parameter name); the
// limits' labels (the confidence level), lower then upper: Wald, robust
// Wald, profile likelihood.
inline constexpr int32_t kMessageCoefficientLabel = 603;
inline constexpr int32_t kMessageWaldLowerLimit = 604;
inline constexpr int32_t kMessageRobustLowerLimit = 606;
inline constexpr int32_t kMessageProfileLowerLimit = 608;
// The variable is in no effect of the model (with the statement's label,
// or without); an AT level text matches no level (with the label, or
// without).
inline constexpr int32_t kMessageHazardRatioNotInModelLabelled = 724;
inline constexpr int32_t kMessageHazardRatioNotInModel = 725;
inline constexpr int32_t kMessageAtLevelUnknown = 726;
inline constexpr int32_t kMessageAtLevelUnknownLabelled = 727;

// Catalogue 0: lines of a model without effects, or without columns; the
// note under a Wald test that could not be computed.
inline constexpr int32_t kTextModelWithoutEffects = 281;
inline constexpr int32_t kTextModelWithoutColumns = 555;
inline constexpr int32_t kTextWaldNotComputed = 128;
// EVENTCODE=: the robust covariance is not positive semidefinite.
inline constexpr int32_t kTextCompetingCovarianceUnusable = 852;
inline constexpr int32_t kMessageCompetingCovarianceUnusable = 852;
// The note under a table of joint tests.
inline constexpr int32_t kTextJointTestsNote = 854;
// The HAZARDRATIO table's Description and Label columns.
inline constexpr int32_t kTextHazardRatioDescription = 256;
inline constexpr int32_t kTextHazardRatioLabel = 258;

// TEST statements: an equation names no parameter (name length, name, and
// the label's length and label when there is one); the titles of the PRINT
// matrices (label, or the statement's number); AVERAGE over a parameter
// not estimable (in the model, or not in it; name length, name); the
// output group's label (label, or number); the coefficient columns (row).
inline constexpr int32_t kMessageTestNameUnknownLabelled = 733;
inline constexpr int32_t kMessageTestNameUnknown = 738;
inline constexpr int32_t kMessageTestGroupLabel = 232;
inline constexpr int32_t kMessageTestGroupNumber = 233;
inline constexpr int32_t kMessageTestTitleLabel = 261;
inline constexpr int32_t kMessageTestTitleNumber = 262;
inline constexpr int32_t kMessageAverageNotEstimable = 735;
inline constexpr int32_t kMessageAverageNotInModel = 734;
inline constexpr int32_t kMessageTestCoefficientRow = 440;
// The fit lost rank after its start, so the tests that need its full
// covariance are not computed (our own number).
inline constexpr int32_t kMessageTestsAfterRankLoss = 9080;

// Catalogue 0: the notes of the TEST tables (a hypothesis not estimable,
// rows linearly dependent, the fit's rank lost), the coefficient table's
// label, the PRINT matrices' labels and headings.
inline constexpr int32_t kTextTestNotEstimable = 266;
inline constexpr int32_t kTextTestDependentRows = 267;
inline constexpr int32_t kTextTestRankLost = 9080;
inline constexpr int32_t kTextTestCoefficients = 156;
inline constexpr int32_t kTextTestPrintBefore = 246;
inline constexpr int32_t kTextTestPrintAfter = 247;
inline constexpr int32_t kTextTestPrintBeforeHeading = 263;
inline constexpr int32_t kTextTestPrintAfterHeading = 264;

// CONTRAST statements: an effect name that is no effect of the model
// (label, name length, name); rows not estimable (label); rows linearly
// dependent (label); the coefficient table's label (label) and columns
// (row).
inline constexpr int32_t kMessageContrastEffectUnknown = 443;
inline constexpr int32_t kMessageContrastNotEstimable = 441;
inline constexpr int32_t kMessageContrastDependentRows = 442;
inline constexpr int32_t kMessageContrastCoefficients = 402;
inline constexpr int32_t kMessageContrastCoefficientRow = 404;
// The restricted model of a contrast could not be fitted: its likelihood-
// ratio and score statistics are missing (label; our own number).
inline constexpr int32_t kMessageContrastRefitFailed = 9081;
// A statistic of a CONTRAST or HAZARDRATIO row is beyond the largest double
// and is missing with what derives from it (keyword, what; our own number,
// shared with the post-fitting statements).
inline constexpr int32_t kMessageStatisticNotComputed = 9630;

// Catalogue 0: the labels of the CONTRAST test and estimate tables.
inline constexpr int32_t kTextContrastTests = 398;
inline constexpr int32_t kTextContrastEstimates = 400;

// OUTEST=: the _STATUS_ text of fit status s is message 132 + s.
inline constexpr int32_t kMessageOutestStatus = 132;
// The proportional-hazards residual test (ZPH): a post-fit analysis left
// out after a fit that did not converge (the option's name); events left
// out because their time has no risk-set row (their count, a double).
inline constexpr int32_t kMessageAnalysisNeedsConvergedFit = 9104;
// An estimated parameter whose variance is too small for a standard error
// (name length, name, the variance): the values are on an extreme scale.
// Our own number.
inline constexpr int32_t kMessageVarianceTooSmall = 9053;
inline constexpr int32_t kMessageZphEventsWithoutRiskSet = 9105;
// Labels of the scaled-residual data object: a parameter's residual (its
// name), the rank and the logarithm of the failure time (the time
// variable's name), the catalogue-0 Kaplan-Meier label; the plots' second
// titles (the confidence level, a double).
inline constexpr int32_t kMessageZphResidualLabel = 802;
inline constexpr int32_t kMessageZphRankLabel = 803;
inline constexpr int32_t kLabelZphKaplanMeier = 804;
inline constexpr int32_t kMessageZphLogTimeLabel = 805;
inline constexpr int32_t kMessageZphLoessTitle = 806;
inline constexpr int32_t kMessageZphSplineTitle = 807;

// The post-fitting statements: a term names no effect of the model (the
// statement, the effect's name); an effect without least-squares means (its
// name, the most CLASS members a mean describes); a grid of the other CLASS
// variables too large to average (the effect's name, the grid's size).
inline constexpr int32_t kMessagePostfitEffectUnknown = 9270;
inline constexpr int32_t kMessagePostfitNoLevelRows = 9271;
inline constexpr int32_t kMessagePostfitGridTooLarge = 9272;
inline constexpr int32_t kMessagePostfitAtUnknown = 9330;
