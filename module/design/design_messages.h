// Numbered messages of the design library: catalogue 174 for the effect
// syntax, 172 for levelization and design data.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// Catalogue 174.
enum EffectMessage : int32_t {
  kMsgNestedContinuous = 1,        // a nested variable is continuous
  kMsgEffectNotInModel = 2,        // (statement length, statement)
  kMsgContinuousNeedsEffect = 3,
  kMsgMixedOperators = 4,
  kMsgStatementAfterEffects = 5,   // ("CLASS", "FACTORS" or "EFFECT")
  kMsgUnknownName = 6,             // (length, name)
  kMsgRangeEndpoint = 7,
  kMsgCharacterContinuous = 8,     // (length, name)
  kMsgTwoNestedValues = 9,
  kMsgLongEffectName = 10,
  kMsgResponseNotClass = 11,       // (length, name)
  kMsgNotResponseName = 12,        // (length, name, statement length, statement)
  kMsgUnknownResponseName = 13,    // (length, name, statement length, statement)
  kMsgDegreeWithoutOperator = 16,
  kMsgFactorRangeReversed = 17,
  kMsgUnknownFactor = 18,          // (length, name)
  kMsgListTooLong = 21,            // (2147483647)
  kMsgDuplicateEffectName = 22,    // (length, name)
  kMsgEffectNameIsVariable = 30,   // (length, name)
  kMsgNestedNotVariable = 31,      // (length, text)
  kMsgTooManyExtraNames = 33,      // (9999998)
  kMsgSeveralValuesForVariable = 38,  // (length, name): a CONTRAST term of a one-variable constructed effect
  kMsgMisplacedPrefixList = 93,
  kMsgRangeWithoutData = 94,
};

// Catalogue 174: the workers of the threaded CLASS level pass. Each failure
// is followed by the single-threaded pass, which gives the levels.
enum LevelWorkerMessage : int32_t {
  kMsgLevelWorkerStopped = 55,     // a worker's wait failed
  kMsgLevelWorkerFailed = 56,      // a worker could not process its values
  kMsgLevelWorkerError = 66,       // a worker reported an error (once per pass)
};

// Catalogue 174: the constructed effects of EFFECT statements.
enum ConstructedEffectMessage : int32_t {
  kMsgWeightCountDiffers = 23,     // (effect length, effect)
  kMsgMemberNotClass = 24,         // (variable length, variable, effect length, effect)
  kMsgCollectionMemberType = 25,   // (variable length, variable, effect length, effect)
  kMsgTpfMultiscale = 26,
  kMsgTpfKnotBounds = 27,
  kMsgTpfDataBoundary = 28,
  kMsgBoundaryWithKnotBounds = 29,
  kMsgTpfListWithBoundary = 60,
  kMsgBoundaryListTooShort = 61,   // (degree, 2 x degree)
  kMsgKnotsThinned = 62,           // (effect length, effect, degree + 1)
  kMsgKnotListOutsideData = 63,    // (variable length, variable)
  kMsgLongDelimiter = 64,          // (entry length, entry)
  kMsgEmptyDelimiter = 65,         // (entry length, entry)
  kMsgEffectWithoutVariables = 67, // (effect length, effect)
  kMsgListBoundaryWithKnotBounds = 68,
  kMsgPolynomialClassMember = 69,  // (effect length, effect)
  kMsgNoWeightForCenter = 70,      // (entry length, entry)
  kMsgTooFewForScale = 71,         // (entry length, entry)
  kMsgExpandWithExponent = 72,
  kMsgSplineWithoutColumns = 73,   // (effect length, effect)
  kMsgLagNotClass = 74,            // (variable length, variable, effect length, effect)
  kMsgLagWithoutWithin = 75,       // (effect length, effect)
  kMsgLagWithoutPeriod = 76,       // (effect length, effect)
  kMsgLagCellTwice = 77,           // (entry length, entry)
  kMsgLagCellTwiceRoleOne = 78,    // (entry length, entry, variable length, variable)
  kMsgLagCellTwiceRoleZero = 79,   // (entry length, entry, variable length, variable)
  kMsgScalesReversed = 81,         // (start, end, effect length, effect)
  kMsgLagWithoutRows = 82,         // (entry length, entry)
  kMsgLagRoleWithoutRows = 83,     // (entry length, entry, variable length, variable)
  kMsgMultimemberMissingLevels = 85,  // (entry length, entry)
  kMsgNaturalFewKnots = 86,
  kMsgNaturalDegree = 87,          // (effect length, effect)
  kMsgNaturalBspline = 88,         // (effect length, effect)
  kMsgNaturalTiedKnots = 89,
  kMsgNaturalRepeatedListKnots = 90,  // (effect length, effect)
  kMsgBoundaryListOutsideData = 91,   // (variable length, variable)
  kMsgRoleZeroWithResponse = 92,   // (entry length, entry, variable length, variable)
  kMsgEmptyPercentileList = 95,
  kMsgPercentileOutOfRange = 96,   // (value)
};

// Catalogue 172.
enum DesignDataMessage : int32_t {
  kMsgLevelWidthTooSmall = 14,     // (name length, name, width)
  kMsgReferenceNotLevel = 394,     // (name length, name)
  kMsgDesignTooLarge = 405,       // a coding matrix or the design's columns pass 2147483647 bytes
  kMsgTooManyContrastValues = 236,  // (name): a contrast term gives more values than its effect takes
  kMsgThreadPoolNotOpened = 600,  // the projection runs on the step's thread
};

// Catalogue 405: the levelization and the BY-group designs.
enum ProcedureDesignMessage : int32_t {
  kMsgNoUsableObservations = 418,
  kMsgSingleLevelRandomEffect = 750,  // (name length, name)
  kMsgByGroupColumnsUnmatched = 800,
  // Our own, for conditions of the EFFECT statement the catalogue leaves out.
  kMsgEffectStatementRefused = 9060,  // (effect length, effect, line)
  kMsgEffectVariableNotNumeric = 9061,  // (variable length, variable, effect length, effect)
  kMsgEffectDegreeBelowOne = 9062,    // (option, effect length, effect)
  kMsgEffectTooManyColumns = 9063,    // (effect length, effect)
  kMsgKnotFileFailed = 9064,          // (what failed)
};

// Catalogue 183: the fill-in of contrast rows.
enum ContrastFillInMessage : int32_t {
  kMsgContrastFillInFailed = 300,  // some containing effect could not receive a named effect's coefficients
};
