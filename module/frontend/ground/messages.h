// Numbered messages the front end writes: catalogue and message numbers.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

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
// NORMALIZE under a BAYES model whose likelihood takes the WEIGHT values as
// given (argument: the model). Our own number.
inline constexpr int32_t kMessageWeightsNotNormalized = 9710;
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
inline constexpr int32_t kMessageDifferenceWithoutOut = 780;
inline constexpr int32_t kMessageStatisticsWithoutDiradj = 782;  // (keyword list)
inline constexpr int32_t kMessageDifferenceWithoutCurves = 783;
inline constexpr int32_t kMessageGroupNotInModel = 794;        // (name length, name)
inline constexpr int32_t kMessageGroupNotClass = 795;          // (name length, name)
// The survival plots of the direct-adjusted curves are not drawn. Our own
// number.
inline constexpr int32_t kMessageIgnoredUnderEventcode = 816;  // (option, statement)
// A statistic of another analysis, asked for without it: the HPD limits
// without BAYES, the cumulative incidence without EVENTCODE= (option,
// statement, the analysis). Our own number.
inline constexpr int32_t kMessageIgnoredWithoutAnalysis = 9740;
// OUTPUT's CIF= and BASELINE or PLOTS=CIF with EVENTCODE(COX)=.
inline constexpr int32_t kMessageCifWithoutSubdistributionFit = 9241;
inline constexpr int32_t kMessageCurvesWithoutSubdistributionFit = 9242;
// The OUTPUT and BASELINE statements' survival method (catalogue 405).
inline constexpr int32_t kMessageTieCorrectedWithNotruncate = 839;  // (statement)
inline constexpr int32_t kMessagePlWithStartStop = 297;             // (keywords, statement)
inline constexpr int32_t kMessageSurvivalWithStartStop = 298;       // (keywords, statement)
inline constexpr int32_t kMessagePlWithWeight = 166;                // (keywords, statement)
inline constexpr int32_t kMessagePlWithNotruncate = 159;            // (keywords, statement)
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
inline constexpr int32_t kMessageShownNothingUnderNoprint = 9070;  // (option)
inline constexpr int32_t kMessageAssignedDataSetRole = 9071;       // (role, name length, name)
inline constexpr int32_t kMessageMcfNeedsAggregate = 634;
inline constexpr int32_t kMessageIgnoredUnderBayesOption = 684;  // (option)
inline constexpr int32_t kMessageFormatWidthTooLarge = 720;    // (largest width)
inline constexpr int32_t kMessageIgnoredWithRandomOption = 742;  // (option, statement)
inline constexpr int32_t kMessagePlotWithDiradj = 781;         // (plot)
inline constexpr int32_t kMessageOverlayByRowWithDiradj = 784;
inline constexpr int32_t kMessageCovsWithoutAggregate = 841;
inline constexpr int32_t kMessagePlotUnderEventcode = 845;     // (plot)
inline constexpr int32_t kMessageCifPlotNeedsEventcode = 846;

// SEED= beyond the largest seed, of ASSESS, BASELINE and BAYES.
inline constexpr int32_t kMessageSeedTooLarge = 815;  // (largest seed)

// STRATA, FREQ, WEIGHT, ASSESS, EV and ZPH.
inline constexpr int32_t kMessageAssessNeedsKind = 173;
inline constexpr int32_t kMessageAssessWithNoprint = 189;
inline constexpr int32_t kMessageStrataNoCutPoints = 721;      // (position)
// RESIDUALS= given a value: only its sign is used. Our own number.
inline constexpr int32_t kMessageAssessResidualLabelValue = 9700;  // (value)
inline constexpr int32_t kMessageZphRankWithWeight = 837;
inline constexpr int32_t kMessageZphRankWithNotruncate = 838;

// INEST= (catalogue 405).
inline constexpr int32_t kMessageInestCountUnknown = 412;
inline constexpr int32_t kMessageInestByMismatch = 413;
inline constexpr int32_t kMessageInestEmpty = 414;
inline constexpr int32_t kMessageInestByAbsent = 415;
inline constexpr int32_t kMessageInestLacksParameter = 416;   // (name length, name)

// BY-group resources that failed (argument: the group's number). Our own
// numbers.
inline constexpr int32_t kMessageGroupPoolRefused = 9004;
inline constexpr int32_t kMessageGroupFileNotEmptied = 9005;
// The DATA= data set cannot be read as input. Our own number.
inline constexpr int32_t kMessageInputNotUsable = 9006;
// A BY group without events: no model is fitted. Our own number.
inline constexpr int32_t kMessageNoEvents = 9050;
// MODEL INITIAL= not used (the reason). Our own number.
inline constexpr int32_t kMessageInitialNotUsed = 9121;

// TEST, CONTRAST and HAZARDRATIO requests (catalogue 405).
inline constexpr int32_t kMessageContrastAlphaHigh = 394;       // (label)
inline constexpr int32_t kMessageContrastAlphaLow = 396;        // (label)
inline constexpr int32_t kMessageContrastAllWithRandom = 753;
inline constexpr int32_t kMessageContrastAllUnderEventcode = 818;
inline constexpr int32_t kMessageUnitsNotPositive = 366;
// An ALPHA= too small for confidence limits is raised to the lowest usable
// level (arguments: the statement, that level). Our own number.
inline constexpr int32_t kMessageAlphaRaised = 9101;
// An option value that no 32-bit integer holds (arguments: the option, its
// value). Our own number.
inline constexpr int32_t kMessageOptionOutOfRange = 9103;

// The MODEL statement (catalogue 405).
inline constexpr int32_t kMessageOffsetIsDesignVariable = 25;   // (name length, name)
inline constexpr int32_t kMessageOptionNotUsed = 26;            // (option length, option, method length, method)
inline constexpr int32_t kMessageCensorIsDesignVariable = 27;   // (name length, name)
// A censoring variable without censoring values in parentheses: every
// observation is an event (name length, name). Our own number.
inline constexpr int32_t kMessageNoCensoringValues = 9800;
inline constexpr int32_t kMessageNofitNote = 28;
inline constexpr int32_t kMessageAlphaAboveHighest = 37;
inline constexpr int32_t kMessageAlphaBelowLowest = 38;
inline constexpr int32_t kMessageAlphaWithoutRiskLimits = 39;
inline constexpr int32_t kMessageNotWithScoreSelection = 40;    // (length, what)
inline constexpr int32_t kMessageTestWithScoreSelection = 63;
inline constexpr int32_t kMessageEntryTimeWithStartStop = 111;
inline constexpr int32_t kMessageNoModelEffects = 116;
inline constexpr int32_t kMessageRefusedOptionUnderEventcode = 170;  // (option, statement)
inline constexpr int32_t kMessageNotruncateWithBreslow = 191;
inline constexpr int32_t kMessageNotruncateTurnedOff = 192;     // (ties method)
inline constexpr int32_t kMessageSequentialWithMultiple = 344;  // (hierarchy rule)
inline constexpr int32_t kMessageNoUsableObservations = 418;
inline constexpr int32_t kMessageIncludeBreaksHierarchy = 422;  // (INCLUDE= count)
inline constexpr int32_t kMessageStartBreaksHierarchy = 424;    // (START= count)
inline constexpr int32_t kMessageStartAboveEffects = 426;       // (effects, effects)
inline constexpr int32_t kMessageIncludeAboveEffects = 427;     // (effects, effects)
inline constexpr int32_t kMessageType1WithSelection = 431;
inline constexpr int32_t kMessageMissingLevelWithPolynomial = 435;
inline constexpr int32_t kMessagePlconvNotPositive = 553;       // (value)
inline constexpr int32_t kMessagePlconvWithoutProfileLimits = 554;
inline constexpr int32_t kMessageFirthWithoutColumns = 557;
inline constexpr int32_t kMessageFirthNeedsBreslow = 558;
inline constexpr int32_t kMessageSelectionWithFirth = 560;
inline constexpr int32_t kMessageFirthWithCovs = 705;
inline constexpr int32_t kMessageType3AllWithRandom = 754;
inline constexpr int32_t kMessageFitControlWithRandom = 759;    // (option)
inline constexpr int32_t kMessageProfileLimitsWithRandom = 760;
inline constexpr int32_t kMessageItprintWithRandom = 761;
// An analysis that needs a converged fit is not done (its name). Our own.
inline constexpr int32_t kMessageNeedsConvergedFit = 9104;
// OUTEST= of a NOFIT step: no model is fitted, so there are no estimates.
// Our own number.
inline constexpr int32_t kMessageOutestWithoutFit = 9741;
// The RANDOM statement (catalogue 405).
inline constexpr int32_t kMessageInitialVarianceRaised = 745;  // (value given)
inline constexpr int32_t kMessageRandomMoreThanOne = 746;
inline constexpr int32_t kMessageRandomNotClass = 747;
inline constexpr int32_t kMessageRandomInModel = 748;          // (name length, name)
inline constexpr int32_t kMessageRandomSingleLevel = 750;      // (name length, name)
inline constexpr int32_t kMessageSolutionLevelsOnlyUnderBayes = 9520;
inline constexpr int32_t kMessageType3AllUnderEventcode = 840;
inline constexpr int32_t kMessageEventCodeIsCensoring = 853;
inline constexpr int32_t kMessageType3RefitsWithCovs = 855;
inline constexpr int32_t kMessageType3LrWithCovs = 856;
inline constexpr int32_t kMessageType3ScoreWithCovs = 857;
// The containment relations of the model effects could not be built. Our
// own number.
inline constexpr int32_t kMessageHierarchyNotBuilt = 9102;

// The output set-up (catalogue 405).
inline constexpr int32_t kMessageNoUtilityFile = 104;
inline constexpr int32_t kMessageOutputWithTimeProgram = 117;
inline constexpr int32_t kMessageBaselineWithTimeProgram = 118;
inline constexpr int32_t kMessageAssessNotAnEffect = 169;       // (name length, name)
inline constexpr int32_t kMessagePlotOptionNeedsCovariates = 265;  // (option)
inline constexpr int32_t kMessagePiecewiseWithStrata = 360;
inline constexpr int32_t kMessageAssessClassEffect = 364;       // (name length, name)
inline constexpr int32_t kMessagePiecewiseWithTimeProgram = 383;
inline constexpr int32_t kMessagePlotWithTimeProgram = 436;     // (plot)
inline constexpr int32_t kMessageForwardGlmEffects = 773;       // (effects, effects crossing CLASS variables)
inline constexpr int32_t kMessageBackwardGlmEffects = 774;      // (effects, effects crossing CLASS variables)
inline constexpr int32_t kMessageStepwiseGlmEffects = 775;      // (effects, effects crossing CLASS variables)
inline constexpr int32_t kMessageZphWithTimeProgram = 811;
inline constexpr int32_t kMessageEvWithTimeProgram = 812;
inline constexpr int32_t kMessageEvWithStartStop = 813;
inline constexpr int32_t kMessageNoFitForAnalysis = 851;        // (analysis)
inline constexpr int32_t kMessagePairedRecords = 862;
inline constexpr int32_t kMessageAssessWithoutGraphics = 879;
inline constexpr int32_t kMessageFirthDropsLrContrasts = 880;
inline constexpr int32_t kMessageSplineWithStrata = 884;
inline constexpr int32_t kMessageSplineWithPrograms = 885;
inline constexpr int32_t kMessageSplineWithLag = 888;           // (name length, name)
inline constexpr int32_t kMessageSplineWithOffset = 889;
// An output data set the host could not create (argument: which one). Our
// own number.
inline constexpr int32_t kMessageOutputDataSetNotCreated = 9010;
// A statistic variable of OUTPUT OUT= named like a variable of the input
// data set, which OUT= copies, or like another statistic's variable
// (arguments: name length, name, data set). Our own numbers.
inline constexpr int32_t kMessageStatisticNamedLikeInput = 9231;
inline constexpr int32_t kMessageStatisticNamedTwice = 9232;
// A statistic with one variable given more names (arguments: its keyword,
// the statement, the length and text of the second name). Our own number.
inline constexpr int32_t kMessageStatisticNamesUnused = 9750;

// The BASELINE statement and its data sets (catalogue 405).
inline constexpr int32_t kMessageBaselineVariableMissing = 110;   // (name length, name, data set)
inline constexpr int32_t kMessageCovariatesWithoutBy = 158;
inline constexpr int32_t kMessageCmfWithSurvival = 330;           // (survival keyword, CMF keyword)
inline constexpr int32_t kMessageCovariateClassKind = 332;        // (name length, name, data set)
inline constexpr int32_t kMessageCovariateClassFormat = 333;      // (name length, name, data set)
inline constexpr int32_t kMessageCovariateLeftOut = 334;          // (name length, name)
inline constexpr int32_t kMessageCmfWithoutId = 335;              // (CMF keyword)
inline constexpr int32_t kMessageCmfNeedsAggregate = 336;         // (CMF keyword)
inline constexpr int32_t kMessageRobustSurvivalBreslow = 561;
inline constexpr int32_t kMessageNoGroupVariable = 566;
inline constexpr int32_t kMessageGroupVariableNotNumeric = 567;   // (name length, name)
inline constexpr int32_t kMessageGroupVariableNotInCovariates = 708;  // (name length, name)
inline constexpr int32_t kMessageRowIdNotInCovariates = 709;      // (name length, name)
// OUTSAMPLE= of BASELINE without BAYES: there are no draws to write.
inline constexpr int32_t kMessageOutsampleWithoutBayes = 9400;
inline constexpr int32_t kMessageDiradjWithProductLimit = 797;
inline constexpr int32_t kMessageBayesBaselineMethod = 796;       // (method)
inline constexpr int32_t kMessageBayesMeanFunction = 399;         // (the four MCF keywords)
inline constexpr int32_t kMessageRobustCmfBreslow = 877;
// The BY variables of COVARIATES= differ from those of the input. Our own
// number.
inline constexpr int32_t kMessageCovariatesByMismatch = 9200;
// A character variable of a numeric role in a data set beside DATA= holds a
// text that is no number, or a number beyond a double's range (text length,
// text, name length, name, observation, data set). Our own numbers.
inline constexpr int32_t kMessageDataSetValueNotNumber = 9610;
inline constexpr int32_t kMessageDataSetNumberOutOfRange = 9611;
// A variable of a text role (`_TYPE_`, `_NAME_`) in a data set beside
// DATA= is numeric (name length, name, data set). Our own number.
inline constexpr int32_t kMessageDataSetVariableNotText = 9742;
