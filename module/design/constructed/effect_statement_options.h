// What the parser leaves in the record of an EFFECT statement: the option
// slots and flag bits the statement grammar gives it, and readers of them.
// Numbers arrive as doubles; whole-number options are truncated toward zero
// and held to the 32-bit range.
#pragma once

#include <cstdint>

#include "statement_node.h"

enum EffectStatementSlot : int32_t {
  kEffectSlotName = 1,          // text list: the effect's name first
  kEffectSlotType = 2,          // ConstructedKind
  kEffectSlotVariables = 3,
  kEffectSlotWeights = 4,       // MULTIMEMBER WEIGHT=
  kEffectSlotDegree = 5,
  kEffectSlotKnotMin = 6,
  kEffectSlotKnotMax = 7,
  kEffectSlotKnotMethod = 8,    // KnotMethod
  kEffectSlotKnotCount = 9,     // EQUAL(n) or PERCENTILES(n)
  kEffectSlotKnotValues = 10,   // LIST, RANGEFRACTIONS, PERCENTILELIST, LISTWITHBOUNDARY
  kEffectSlotBasis = 11,        // SplineBasis
  kEffectSlotStartScale = 12,
  kEffectSlotEndScale = 13,
  kEffectSlotMaxDegree = 15,    // MDEGREE=
  kEffectSlotStandardize = 16,  // StandardizeChoice
  kEffectSlotStandardizeMethod = 17,
  kEffectSlotPrefix = 18,
  kEffectSlotExponent = 19,
  kEffectSlotProductSymbol = 20,
  kEffectSlotLagCount = 21,     // NLAG=
  kEffectSlotWithin = 22,
  kEffectSlotPeriod = 23,
  kEffectSlotDesignRole = 24,
  kEffectSlotDelimiter = 25,    // DETAILS(DELIMITER=)
};

// A flag option: its flag byte and bit.
struct EffectFlag {
  uint8_t byte;
  uint8_t bit;
};
inline constexpr EffectFlag kFlagDetails{0, 0x80};
inline constexpr EffectFlag kFlagNoEffect{0, 0x40};
inline constexpr EffectFlag kFlagStdize{0, 0x20};
inline constexpr EffectFlag kFlagSeparate{0, 0x10};
inline constexpr EffectFlag kFlagSplit{0, 0x08};
inline constexpr EffectFlag kFlagNaturalCubic{0, 0x04};
inline constexpr EffectFlag kFlagDataBoundary{0, 0x02};
inline constexpr EffectFlag kFlagNoInt{0, 0x01};
inline constexpr EffectFlag kFlagNoPowers{1, 0x80};
inline constexpr EffectFlag kFlagNoSeparate{1, 0x40};
inline constexpr EffectFlag kFlagStandardize{1, 0x20};
inline constexpr EffectFlag kFlagExpand{1, 0x10};
inline constexpr EffectFlag kFlagExponent{1, 0x08};
inline constexpr EffectFlag kFlagIncludeName{1, 0x04};
inline constexpr EffectFlag kFlagNoPrefix{1, 0x02};         // PREFIX=NONE
inline constexpr EffectFlag kFlagNoProductSymbol{1, 0x01};  // PRODUCTSYMBOL=NONE
inline constexpr EffectFlag kFlagLagLevelTable{2, 0x80};    // DETAILS(LEVELS)

bool effect_flag(const StatementNode* statement, EffectFlag flag);

// Whether the slot holds a value, a keyword code or a list.
bool effect_option_given(const StatementNode* statement, int32_t slot);

// The slot's number or keyword code, or `fallback` when not given.
double effect_option_number(const StatementNode* statement, int32_t slot, double fallback);

// The same truncated toward zero and held to the 32-bit range.
int32_t effect_option_whole(const StatementNode* statement, int32_t slot, int32_t fallback);

// A list slot: its count (0 when not given) and items.
int32_t effect_option_count(const StatementNode* statement, int32_t slot);
int32_t* effect_option_integers(const StatementNode* statement, int32_t slot);
double* effect_option_doubles(const StatementNode* statement, int32_t slot);
// Shortens a list slot to its first `count` items (after they were thinned
// in place).
void shorten_effect_option(const StatementNode* statement, int32_t slot, int32_t count);

// A text option's characters and length; false when not given.
bool effect_option_text(const StatementNode* statement, int32_t slot, const char** text, int32_t* length);

// The effect's name (the first text of its name list); false when missing.
bool effect_statement_name(const StatementNode* statement, const char** text, int32_t* length);

// A whole number of a double option: truncated toward zero, held to the
// 32-bit range (a missing or NaN value gives `fallback`).
int32_t whole_option_value(double value, int32_t fallback);
