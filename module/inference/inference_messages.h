// Numbered messages of the fit's result tables (catalogue 405) and the
// catalogue-0 texts of their lines.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// Row labels of FitStatistics and GlobalTests.
inline constexpr int32_t kMessageMinusTwoLogL = 284;
inline constexpr int32_t kMessageAic = 285;
inline constexpr int32_t kMessageSbc = 286;
inline constexpr int32_t kMessageLikelihoodRatio = 291;
inline constexpr int32_t kMessageScore = 292;
inline constexpr int32_t kMessageWald = 293;
inline constexpr int32_t kMessageScoreModelBased = 294;
inline constexpr int32_t kMessageWaldModelBased = 171;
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
// The note under a table of joint tests.
inline constexpr int32_t kTextJointTestsNote = 854;
// The HAZARDRATIO table's Description and Label columns.
inline constexpr int32_t kTextHazardRatioDescription = 256;
inline constexpr int32_t kTextHazardRatioLabel = 258;
