// The effect syntax shared by the host's statement parser and the module.
//
// While it parses MODEL and the statements after it, the parser calls the
// module's effect-syntax action routine at the grammar's effect reductions,
// with an action code and an argument. The routine builds EffectNodes and
// keeps them in the step's EffectSyntaxState; after the parse the bridges
// read both records, so their byte layouts are fixed here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parse_record.h"

struct HostPool;

// The action routine is EffectSyntaxActionFn (parse_record.h): the parser
// calls it with its context, the token just read and the action record.

// Action codes and what their argument carries.
enum EffectSyntaxActionCode : int16_t {
  kSyntaxStartTerm = 0,         // a new current term
  kSyntaxMemberVariable = 1,    // the current token is a member of the term
  kSyntaxNestedVariable = 2,    // the current token is a nested (parenthesised) variable
  kSyntaxNestedValue = 3,       // the value of that variable: the parse record's last constant
  kSyntaxAddTerm = 4,           // the current term becomes an effect
  kSyntaxEndFactor = 5,         // the current term ends one factor of an expression
  kSyntaxEndExpression = 6,     // bars, ranges and prefix lists of the expression are expanded
  kSyntaxAddMode = 7,           // argument: EffectAddMode
  kSyntaxEffectRequirement = 8, // argument: 1 = continuous effects need an EFFECT statement
  kSyntaxTermKind = 9,          // argument: EffectKind of the current term
  kSyntaxOperator = 10,         // argument: EffectOperatorSlot
  kSyntaxClassAfterEffects = 11,  // CLASS (or FACTORS) after effects were given
  kSyntaxDegreeBound = 12,      // the current token is the degree bound of a bar expression
  kSyntaxFactorList = 13,       // argument: PROC option slot of the factor names, 0 = none
  kSyntaxEffectAfterEffects = 14, // EFFECT after effects were given
  kSyntaxNone = 15,
  kSyntaxIndexedOn = 16,        // duplicate search through index trees from here on
  kSyntaxIndexedOff = 17,
};

// Operator slots of action 10; slot s of a range or list asks the host for
// the expansion form s + 1 (host_parser_lookup_name).
enum EffectOperatorSlot : int16_t {
  kOperatorBar = 0,             // a|b|c, optionally with @n
  kOperatorNumberedRange = 1,   // x1-x5
  kOperatorPositionalRange = 2, // a--d
  kOperatorNumericRange = 3,    // a-numeric-d
  kOperatorCharacterRange = 4,  // a-character-d
  kOperatorPrefixList = 5,      // x:
  kOperatorAllNumeric = 6,      // forms without names, as the grammar assigns them
  kOperatorAllVariables = 7,
};
inline constexpr int kOperatorSlotCount = 8;

// Add modes of action 7.
enum EffectAddMode : int32_t {
  kAddNewEffects = 0,     // new effects join the chain
  kAddKnownEffects = 1,   // every effect with members must already be in the chain
  kAddLookupOnly = 2,     // duplicates are looked up, new effects are not linked
};

// Kinds of an effect node (action 9).
enum EffectKind : int32_t {
  kEffectOrdinary = 0,
  kEffectWithResponse = 1,   // crossed with the response: named with _RESPONSE_
  kEffectAllParameters = 2,  // named ALL_PARM
  kEffectResponse = 3,       // members are the statement's response names
};

// Variable codes of effect members: 0 or more is a position in a variable
// list; -2 - i the i-th extra name; -10000000 - i the constructed effect of
// the i-th EFFECT statement.
inline constexpr int32_t kFirstExtraNameCode = -2;
inline constexpr int32_t kFirstConstructedCode = -10000000;
inline constexpr int32_t kLastExtraNameCode = -9999999;
constexpr int32_t extra_name_code(int32_t i) { return kFirstExtraNameCode - i; }
constexpr int32_t constructed_effect_code(int32_t i) { return kFirstConstructedCode - i; }
constexpr bool is_constructed_code(int32_t code) { return code <= kFirstConstructedCode; }
constexpr bool is_extra_name_code(int32_t code) {
  return code <= kFirstExtraNameCode && code > kFirstConstructedCode;
}

// One sorted member list of a node: count, capacity, codes.
struct EffectMemberList {
  int32_t count;
  int32_t capacity;
  int32_t* codes;
};
static_assert(sizeof(EffectMemberList) == 16);

// The value of a nested-with-value member: a reserved word, then the value
// as 16 blank-padded characters.
inline constexpr int kNestedValueWidth = 16;
struct NestedValue {
  int64_t reserved;
  char text[kNestedValueWidth];
};
static_assert(sizeof(NestedValue) == 24);

struct NestedValueList {
  int32_t count;
  int32_t capacity;
  NestedValue* values;
};
static_assert(sizeof(NestedValueList) == 16);

// One effect as the user wrote it (a, a*b, a(b), a(b=1), x*x).
struct EffectNode {
  EffectNode* next;              // following node of the chain that holds it
  EffectMemberList continuous;   // continuous variables (may repeat: x*x)
  EffectMemberList crossed;      // CLASS variables, factors, constructed effects
  EffectMemberList nested;       // CLASS variables in parentheses
  EffectMemberList valued;       // nested-with-value members (b=1)
  NestedValueList values;        // one value per valued member, moving with it
  int32_t mark;                  // -1: discarded crossing; else a pending nested position
  int32_t reserved92;
  int32_t kind;                  // EffectKind
  int32_t reserved100;
  char* name;
  uint32_t name_length;          // bytes
  uint8_t reserved116[12];
};
static_assert(sizeof(EffectNode) == 128);
static_assert(offsetof(EffectNode, continuous) == 8);
static_assert(offsetof(EffectNode, crossed) == 24);
static_assert(offsetof(EffectNode, nested) == 40);
static_assert(offsetof(EffectNode, valued) == 56);
static_assert(offsetof(EffectNode, values) == 72);
static_assert(offsetof(EffectNode, mark) == 88);
static_assert(offsetof(EffectNode, kind) == 96);
static_assert(offsetof(EffectNode, name) == 104);
static_assert(offsetof(EffectNode, name_length) == 112);

// The step's effect-syntax state, made zero-filled by the front end when the
// first MODEL statement begins (name limit, variable list 1, both chains
// empty with their tail links at their heads, extra names allowed) and kept
// in the parse record's model variable-list word: ModelVariableList
// (parse_record.h) is the front end's view of this record.
struct EffectSyntaxState {
  int32_t name_limit;            // longest effect name
  int32_t variable_list;         // PROC list that receives new variables: 1
  int32_t add_mode;              // EffectAddMode
  int32_t effect_required;       // continuous effects need an EFFECT statement
  EffectNode* current;           // the term being built
  EffectNode* factor_head;       // terms of the bar expression being read
  EffectNode** factor_tail;
  EffectNode* chain_head;        // every distinct effect of the step
  EffectNode** chain_tail;
  int32_t extra_names_allowed;
  int32_t extra_name_count;
  char** extra_names;            // NUL-terminated
  int32_t initialised;
  int32_t effect_name_count;
  char** effect_names;           // the EFFECT statements' names, NUL-terminated
  int32_t degree_limit;          // 0 none
  int32_t factor_list;           // PROC slot of the factor names: FACTORS mode when nonzero
  int32_t saved_variable_count;  // variable-list length when the effect list began
  int32_t current_action;
  int32_t operator_counts[kOperatorSlotCount];
  int32_t operator_spare;        // cleared with the counts
  int32_t reserved140;
  void* name_lookup;             // a caller's lookup routine; none in this system
  void* variable_fetch;          // a caller's fetch routine; none in this system
  ParserToken* prefix_token;     // the name before a ':'
  ParserToken* token_after_star;
  int32_t indexed_mode;
  int32_t reserved180;
  double chain_counter;          // effects added, for the size limit
  void* statement_index;         // roots of the index trees of indexed mode
  void* effect_index;
  void* continuous_index;
  void* class_index;
  void* term_index;
  HostPool* index_pool;
  HostPool* term_pool;
};
static_assert(sizeof(EffectSyntaxState) == 248);
static_assert(offsetof(EffectSyntaxState, current) == 16);
static_assert(offsetof(EffectSyntaxState, chain_head) == 40);
static_assert(offsetof(EffectSyntaxState, extra_names_allowed) == 56);
static_assert(offsetof(EffectSyntaxState, extra_names) == 64);
static_assert(offsetof(EffectSyntaxState, initialised) == 72);
static_assert(offsetof(EffectSyntaxState, effect_names) == 80);
static_assert(offsetof(EffectSyntaxState, degree_limit) == 88);
static_assert(offsetof(EffectSyntaxState, operator_counts) == 104);
static_assert(offsetof(EffectSyntaxState, operator_spare) == 136);
static_assert(offsetof(EffectSyntaxState, name_lookup) == 144);
static_assert(offsetof(EffectSyntaxState, prefix_token) == 160);
static_assert(offsetof(EffectSyntaxState, indexed_mode) == 176);
static_assert(offsetof(EffectSyntaxState, chain_counter) == 184);
static_assert(offsetof(EffectSyntaxState, statement_index) == 192);
static_assert(offsetof(EffectSyntaxState, index_pool) == 232);
static_assert(offsetof(EffectSyntaxState, term_pool) == 240);
// The front end's view of the same record.
static_assert(sizeof(ModelVariableList) == sizeof(EffectSyntaxState));
static_assert(offsetof(ModelVariableList, first_head) == offsetof(EffectSyntaxState, factor_head));
static_assert(offsetof(ModelVariableList, second_tail) == offsetof(EffectSyntaxState, chain_tail));
static_assert(offsetof(ModelVariableList, name_count) == offsetof(EffectSyntaxState, extra_name_count));

// Option slots the effect syntax and the design builder share with the
// grammar.
enum EffectSyntaxSlot : int32_t {
  kSlotContinuousList = 1,     // PROC: continuous variable numbers (variable list 1)
  kSlotClassList = 2,          // PROC: CLASS variable numbers (variable list 2)
  kSlotResponseNames = 1,      // any statement: its response names (a text list)
  kSlotResponsePositions = 4,  // any statement: positions used by its response effects
  kSlotEffectName = 1,         // EFFECT: the name list; its first text is the effect's name
  kSlotModelEffects = 6,       // MODEL: the effect list
  kSlotRandomEffects = 1,      // RANDOM: the effect list
};

// The default name limit when the PROC statement gives none.
inline constexpr int32_t kDefaultEffectNameLimit = 20;
