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
  kMsgMisplacedPrefixList = 93,
  kMsgRangeWithoutData = 94,
};

// Catalogue 172.
enum DesignDataMessage : int32_t {
  kMsgLevelWidthTooSmall = 14,     // (name length, name, width)
  kMsgReferenceNotLevel = 394,     // (name length, name)
  kMsgDesignTooLarge = 405,       // a coding matrix or the design's columns pass 2147483647 bytes
};

// Catalogue 405: the levelization and the BY-group designs.
enum ProcedureDesignMessage : int32_t {
  kMsgNoUsableObservations = 418,
  kMsgSingleLevelRandomEffect = 750,  // (name length, name)
  kMsgByGroupColumnsUnmatched = 800,
};
