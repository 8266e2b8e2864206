// The compiled statement grammar that the module hands to the host parser.
//
// The grammar is LL(1). Its fifteen tables are generated at build time from
// the grammar source in module/frontend/statements; the module keeps them
// as static data and `build_grammar_descriptor` assembles this record
// around them.
//
// Symbols are numbered 1 to kGrammarTerminalCount ("ENDJB" to "$$$").
// A right-hand-side item is a terminal (1 to 1,099), a nonterminal
// (item - kGrammarFirstNonterminal, for items from 1,100 up) or, read as a
// signed 16-bit value below zero, the action -item.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kGrammarFormatVersion = 1;
inline constexpr uint16_t kGrammarFirstNonterminal = 1100;
inline constexpr uint16_t kGrammarTerminalCount = 1099;
inline constexpr uint16_t kGrammarTerminalClassCount = 19;
inline constexpr uint16_t kGrammarEndSymbol = 1099;  // "$$$"

// The terminal classes, symbols 1 to 19.
enum GrammarTerminalClass : uint16_t {
  kTerminalEndOfStatement = 1,  // "ENDJB": the semicolon
  kTerminalName = 2,            // "NAMEX"
  kTerminalQuotedString = 3,    // "QS"
  kTerminalInteger = 4,         // "INT"
  kTerminalNumber = 5,          // "NBR"
  kTerminalCompoundName = 6,    // "COMPOUND": a.b
  kTerminalFormat = 7,          // "FMT": best12. $char8.
  kTerminalDate = 8,            // '01jan2020'd
  kTerminalTime = 9,            // '10:30't
  kTerminalDateTime = 10,       // '01jan2020:10:30'dt
  kTerminalMissing = 11,        // . .A to .Z ._
  kTerminalNameLiteral = 12,    // 'any name'n
  kTerminalCatalogName = 13,    // "CATNAME"
  kTerminalDataSetName = 14,    // "QAXDS": a one- or two-level data-set name
};

// Class codes of tables 11 and 12.
enum GrammarClassCode : uint8_t {
  kClassCodeOther = 10,
  kClassCodeValue = 50,  // the ten value classes "NAMEX" to "MISSING"
  kClassCodeEnd = 127,
};

// Action kinds (table 5). Kinds 3, 4, 5, 6, 8, 17, 18, 20, 22 and 33 decide
// what reaches a statement's StatementNode and its option slots; the others
// are this host parser's own.
enum GrammarActionKind : uint16_t {
  kActionEffectSyntax = 1,      // (code, argument): the module's effect-syntax routine
  kActionProgramStatement = 2,  // open a programming statement and keep its text
  kActionOpenStatement = 3,     // (highest slot): first action of a statement
  kActionCloseStatement = 4,    // last action of a statement
  kActionSetFlag = 5,           // (bit k): flag byte k / 8, bit value 0x80 >> (k % 8)
  kActionValue = 6,             // (slot, value type): the value that follows
  kActionIntoFirstRecord = 7,   // options from here go to the PROC statement's record
  kActionList = 8,              // (slot, element type): the list that follows
  kActionEndList = 9,           // closes the list opened by kActionList
  kActionAppendConstant = 10,   // (slot, value): appends a signed integer to the slot's list
  kActionAppendCount = 11,      // (slot, source slot): appends the source list's count
  kActionAppendPosition = 12,   // (slot, source slot): appends the 1-based position of
                                // the item last added to (or found in) the source list
  kActionStatementLabel = 13,   // (slot): the statement's label ("name:" before it), as a text
  kActionEffectListSlot = 14,   // (slot): the slot that receives the statement's effects
  kActionRangeTo = 15,          // the number that follows ends a range "m TO n"
  kActionRangeBy = 16,          // the number that follows is the range's step "BY k"
  kActionDataSet = 17,          // (slot, mode, 8 host operands): the data set named before
  kActionDataSetAtEnd = 18,     // as 17, at the end of the statement
  kActionRangeExpand = 19,      // appends the values of the range just read
  kActionBounds = 20,           // (low[, high]) signed: bounds of the number that follows
  kActionNegate = 21,           // the number that follows is negated
  kActionListCode = 22,         // (c): appends -c to the open list
  kActionVariablePrefix = 23,   // the name just read is a prefix: its variables join the list
  kActionVariableRange = 24,    // (form): the name just read and the next one form a range
                                // of that form (VariableRangeForm)
  kActionConstant = 33,         // (slot, code): stores the constant code in the slot
};

// Value types of kActionValue and element types of kActionList.
enum GrammarValueType : uint16_t {
  kValueNumber = 1,    // a double
  kValueText = 2,      // a name or quoted text
  kValueVariable = 3,  // a variable of the input data set, kept as its number
  kValueCode = 4,      // 32-bit codes (list codes and constants)
};

// Forms of a variable range or list, as host_parser_lookup_name takes them.
enum VariableRangeForm : int32_t {
  kRangeNumbered = 2,   // x1-x5
  kRangePositional = 3, // a--c: the variables from a to c in data-set order
  kRangeNumeric = 4,    // a-NUMERIC-c
  kRangeCharacter = 5,  // a-CHARACTER-c
  kRangePrefix = 6,     // x: every variable whose name begins with x
  kRangeAllNumeric = 7, // _NUMERIC_
  kRangeAllCharacter = 8, // _CHARACTER_
};

// Open modes of kActionDataSet and kActionDataSetAtEnd.
enum GrammarDataSetMode : uint16_t {
  kDataSetInput = 1,
  kDataSetOutput = 2,
};

// The descriptor (328 bytes). Table element counts include the zero entries
// that pad each table to a multiple of 32 bytes.
struct GrammarDescriptor {
  uint16_t format_version;       // 1
  uint16_t first_nonterminal;    // 1100
  uint16_t terminal_count;       // 1099
  uint16_t prediction_entries;   // entries used in table 3

  const uint16_t* right_sides;          // 0: per production a count, then its items reversed
  const uint16_t* production_start;     // 1: index in table 0 of each production's count
  const uint16_t* production_lhs;       // 2: left-hand nonterminal of each production
  const int16_t* prediction;            // 3: overlaid rows, +-(production + 1)
  const int16_t* row_displacement;      // 4: per nonterminal, its row's offset in table 3
  const uint16_t* action_kind;          // 5: per action (number - 1), its kind
  const uint16_t* action_operands;      // 6: per action, its list in table 7, or 65535
  const uint16_t* operand_lists;        // 7: a count, then that many operands
  const uint8_t* symbol_text;           // 8: length byte and characters per symbol
  const uint16_t* symbol_offset;        // 9: offset of each symbol's length byte
  const uint16_t* symbol_order;         // 10: symbol numbers in sorted order (identity)
  const uint8_t* terminal_class;        // 11: class code per terminal
  const uint8_t* symbol_code;           // 12: code per symbol, nonterminals included
  const uint16_t* expectation_index;    // 13: per nonterminal, its list in table 14
  const uint16_t* expectation_lists;    // 14: a count, then a shortest sentence

  uint16_t header_word_a;        // 127
  uint16_t header_word_b;        // 63
  uint16_t expectation_entries;  // entries used in table 14
  uint16_t zero_134;
  // The counts of this grammar's own tables, so that a host can check every
  // index it reads before it reads it.
  uint16_t production_count;
  uint16_t nonterminal_count;
  uint16_t action_count;
  uint16_t right_side_entries;
  uint16_t operand_entries;
  uint16_t symbol_text_bytes;
  uint8_t zero_148[44];
  uint16_t terminal_class_count;  // 19
  uint8_t zero_194[126];
  uint64_t zero_320;
};
static_assert(sizeof(GrammarDescriptor) == 328);
static_assert(offsetof(GrammarDescriptor, right_sides) == 8);
static_assert(offsetof(GrammarDescriptor, expectation_lists) == 120);
static_assert(offsetof(GrammarDescriptor, header_word_a) == 128);
static_assert(offsetof(GrammarDescriptor, expectation_entries) == 132);
static_assert(offsetof(GrammarDescriptor, production_count) == 136);
static_assert(offsetof(GrammarDescriptor, terminal_class_count) == 192);
static_assert(offsetof(GrammarDescriptor, zero_320) == 320);

inline constexpr uint16_t kNoOperands = 65535;
