// Numbered messages the front end writes: catalogue and message numbers.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// A feature whose subsystem is not built yet (argument: its name). Our own
// number, above the catalogue's numbered range.
inline constexpr int32_t kMessageNotYetAvailable = 9001;

// Statement order and statement kinds (catalogue 405).
inline constexpr int32_t kMessageRepeatedStatement = 119;      // (count, name length, name)
inline constexpr int32_t kMessageClassAfterModel = 390;
inline constexpr int32_t kMessageStatementBeforeModel = 391;   // (name length, name)
inline constexpr int32_t kMessageEffectPlotRefused = 864;
inline constexpr int32_t kMessageNoModelStatement = 105;

// A bridge module that is not present while the step asks for what it does
// (arguments: the bridge's name, what it does). Our own number.
inline constexpr int32_t kMessageBridgeMissing = 9003;

// Statement processing (catalogue 405).
inline constexpr int32_t kMessageWeightWithTies = 80;          // (ties name)
inline constexpr int32_t kMessageVariableNotInData = 113;      // (name length, name)
inline constexpr int32_t kMessageIgnoredUnderBayes = 195;      // (statement)
inline constexpr int32_t kMessageAssessWithTimeProgram = 196;
inline constexpr int32_t kMessageAssessWithStartStop = 197;
inline constexpr int32_t kMessageAssessWithEntryTime = 198;
inline constexpr int32_t kMessageAssessWithoutEffects = 343;
inline constexpr int32_t kMessageAssessWithNotruncate = 368;
inline constexpr int32_t kMessageAssessWithWeight = 369;
inline constexpr int32_t kMessageIgnoredWithRandom = 744;      // (statement)
inline constexpr int32_t kMessageAssessUnderEventcode = 743;   // (statement)
inline constexpr int32_t kMessageDiradjUnderBayes = 793;
inline constexpr int32_t kMessageIgnoredUnderEventcode = 816;  // (option, statement)
inline constexpr int32_t kMessageRefusedUnderEventcode = 817;  // (statement)
inline constexpr int32_t kMessageProgramArrayName = 861;       // (name length, name)
inline constexpr int32_t kMessageRocRefused = 871;             // (feature)
inline constexpr int32_t kMessageRocRefusedOption = 872;       // (option, statement)
inline constexpr int32_t kMessageRocWithStartStop = 873;
inline constexpr int32_t kMessageRocWithProgram = 874;
inline constexpr int32_t kMessageConcordanceSeedNegative = 865;
inline constexpr int32_t kMessageRocSeedNegative = 866;
inline constexpr int32_t kMessageConcordanceSeedTooLarge = 867;  // (largest seed)
inline constexpr int32_t kMessageRocSeedTooLarge = 868;          // (largest seed)
inline constexpr int32_t kMessageRocSpanZero = 869;
inline constexpr int32_t kMessageEngineRefused = 3181;         // catalogue 325 (feature)
inline constexpr int32_t kMessageEngineRefusedOption = 3182;   // catalogue 325 (option, statement)
inline constexpr int32_t kMessageEngineWithProgram = 3184;     // catalogue 325

// The step driver.
inline constexpr int32_t kMessagePagedFileOpenFailed = 718;    // (text)

// PROC statement options.
inline constexpr int32_t kMessageNoInputData = 101;
inline constexpr int32_t kMessageReservedVariable = 102;       // (variable, name length, name)
inline constexpr int32_t kMessageCovoutWithoutOutest = 131;
inline constexpr int32_t kMessageMcfWithSurvival = 403;
inline constexpr int32_t kMessagePlotTimeRangeEmpty = 405;
inline constexpr int32_t kMessagePlotLimitsNeedBayes = 439;    // (option)
inline constexpr int32_t kMessageGraphicsDisabled = 520;
inline constexpr int32_t kMessagePlotsWithNoprint = 568;
inline constexpr int32_t kMessageMcfNeedsAggregate = 634;
inline constexpr int32_t kMessageIgnoredUnderBayesOption = 684;  // (option)
inline constexpr int32_t kMessageFormatWidthTooLarge = 720;    // (largest width)
inline constexpr int32_t kMessageIgnoredWithRandomOption = 742;  // (option, statement)
inline constexpr int32_t kMessagePlotWithDiradj = 781;         // (plot)
inline constexpr int32_t kMessageOverlayByRowWithDiradj = 784;
inline constexpr int32_t kMessageCovsWithoutAggregate = 841;
inline constexpr int32_t kMessagePlotUnderEventcode = 845;     // (plot)
inline constexpr int32_t kMessageCifPlotNeedsEventcode = 846;

// STRATA, FREQ, WEIGHT, ASSESS, EV and ZPH.
inline constexpr int32_t kMessageAssessNeedsKind = 173;
inline constexpr int32_t kMessageAssessWithNoprint = 189;
inline constexpr int32_t kMessageStrataNoCutPoints = 721;      // (position)
inline constexpr int32_t kMessageAssessSeedTooLarge = 815;     // (largest seed)
inline constexpr int32_t kMessageZphRankWithWeight = 837;
inline constexpr int32_t kMessageZphRankWithNotruncate = 838;

// BY-group resources that failed (argument: the group's number). Our own
// numbers.
inline constexpr int32_t kMessageGroupPoolRefused = 9004;
inline constexpr int32_t kMessageGroupFileNotEmptied = 9005;
// The DATA= data set cannot be read as input. Our own number.
inline constexpr int32_t kMessageInputNotUsable = 9006;

// TEST, CONTRAST and HAZARDRATIO requests (catalogue 405).
inline constexpr int32_t kMessageContrastAlphaHigh = 394;       // (label)
inline constexpr int32_t kMessageContrastAlphaLow = 396;        // (label)
inline constexpr int32_t kMessageContrastAllWithRandom = 753;
inline constexpr int32_t kMessageContrastAllUnderEventcode = 818;
inline constexpr int32_t kMessageUnitsNotPositive = 366;
// An ALPHA= too small for confidence limits is raised to the lowest usable
// level (arguments: the statement, that level). Our own number.
inline constexpr int32_t kMessageAlphaRaised = 9101;
