// The compiled form of a step's programming statements: a flat list of
// instructions for a stack machine, with every variable resolved to a slot
// at compile time. The compiler (program_compiler.h) writes it once per
// step; the interpreter (program_interpreter.h) runs it once per
// observation without allocating.
//
// Numbers travel on a stack of doubles, character values on a stack of
// (text, length) references into variables and literals. Truth values are
// 1 and 0; a number is true when it is neither missing nor 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/value_formats.h"

namespace rt {

enum class ProgramOp : uint8_t {
  kPushNumber,      // constants[operand]
  kPushVariable,    // numeric slot `operand`
  kPushElement,     // pops a subscript; pushes element of numeric array `operand`
  kStore,           // pops into numeric slot `operand`
  kStoreElement,    // pops a value, then a subscript; stores into numeric array `operand`
  kPushText,        // character stack: literal `operand`
  kPushTextVariable,  // character stack: character variable `operand`
  kPushTextElement,   // pops a subscript; character stack: element of character array `operand`
  kStoreText,         // pops the character stack into character variable `operand`
  kStoreTextElement,  // pops the character stack, then a subscript
  kNegate,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kPower,
  kCompare,         // operand: ProgramComparison; numbers, missing values ordered first
  kCompareText,     // operand: ProgramComparison; blank-padded texts
  kCompareTime,     // as kCompare, a comparison of the followed time (program_time_comparisons.h)
  kNot,
  kTruth,           // the top becomes 1 or 0
  kAndJump,         // top false: leave 0 and jump to `operand`; else pop it
  kOrJump,          // top true: leave 1 and jump to `operand`; else pop it
  kJump,            // to instruction `operand`
  kJumpIfFalse,     // pops; jumps when false
  kCall,            // the call `operand`: pops its arguments, pushes its result
  kMissingText,     // pops the character stack; pushes 1 when all blanks
  kLoopStart,       // pops by, stop, start of loop `operand`; index := start
  kLoopTest,        // loop `operand`: index past its stop jumps to `target`
  kLoopNext,        // loop `operand`: index += by, then to `target`
  kLoopBack,        // a turn of a DO WHILE or DO UNTIL: counted, then to `operand`
  kJumpToSlot,      // a turn of a DO over a list of values: counted, then to the
                    // instruction whose number numeric slot `operand` holds
  kDelete,          // the observation is not used; the run ends
  kAbort,           // the run fails
  kNoWhenMatched,   // a SELECT found no WHEN for its value and has no OTHERWISE
  kPut,             // writes the line `operand` to the log
  kEnd,             // the run ends (also RETURN and STOP)
};

enum class ProgramComparison : int32_t { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

// The functions; the compiler's table gives each its name and arguments.
enum class ProgramFunction : int32_t {
  // Numbers of numbers.
  kLog,
  kLog10,
  kLog2,
  kExp,
  kSqrt,
  kAbs,
  kSign,
  kInt,
  kFloor,
  kCeil,
  kRound,
  kMod,
  kLgamma,
  kMissing,
  kIfn,
  // Statistics of their non-missing arguments.
  kMin,
  kMax,
  kSum,
  kMean,
  kN,
  kNmiss,
  kStd,
  kVar,
  kRange,
  kCoalesce,
  // Dates.
  kMdy,
  kYear,
  kMonth,
  kDay,
  kWeekday,
  kQtr,
  kToday,
  kIntck,
  kIntnx,
  kYrdif,
  // Numbers of texts.
  kLength,
  kIndex,
  kFind,
  kInputNumber,
  // Texts.
  kUpcase,
  kLowcase,
  kPropcase,
  kSubstr,
  kTrim,
  kStrip,
  kLeft,
  kRight,
  kScan,
  kCats,
  kCatx,
  kCompress,
  kTranwrd,
  kIfc,
  kPutNumber,
  kPutText,
  kInputText,
  kConcatenate,  // a || b
  kNumberText,   // a number as CATS and CATX show it (BEST12., without blanks)
};

// A text on the character stack: not terminated, blank-padded or not.
struct ProgramText {
  const char* text;
  int32_t length;
};

// One call written in the statements. Its arguments are on the two stacks,
// the numeric ones in order on the number stack and the character ones in
// order on the character stack; its result goes on the stack of its type.
enum class ProgramFunctionFamily : uint8_t {
  kNumeric,     // numbers of numbers (program_arithmetic.h)
  kDate,        // dates (program_date_functions.h)
  kTextNumber,  // numbers of texts (program_text_functions.h)
  kText,        // texts (program_text_functions.h)
};

struct ProgramCall {
  ProgramFunction function;
  ProgramFunctionFamily family;
  int32_t numbers;       // numeric arguments
  int32_t texts;         // character arguments
  int32_t result_length;  // a text result's longest length
  int32_t format = -1;    // PUT and INPUT: index into the formats
};

// A format written in PUT and INPUT calls and PUT statements.
struct ProgramFormat {
  std::string text;  // as written, such as "8.2" or "$10."
  ValueFormat format;
};

struct ProgramInstruction {
  ProgramOp op;
  uint8_t count;    // kCall: the number of arguments
  int32_t operand;
  int32_t target;   // kLoopTest, kLoopNext: the instruction to jump to
  int32_t site;     // index into the sites: where the operation is written
};

// Where an operation is written, for the notes and errors that name it.
struct ProgramSite {
  int32_t line;
  int32_t column;
};

struct ProgramVariable {
  std::string name;         // as first written
  std::string key;          // upper case, for look-ups
  bool character = false;
  int32_t length = 8;       // bytes: 8 for a number, the character length
  int32_t data_set_number = 0;
  bool assigned = false;
  bool hidden = false;      // an element of a _TEMPORARY_ array: no symbol
  bool retained = false;    // keeps its value from one run to the next
  bool fixed_length = false;  // a LENGTH statement set the length
  double initial_number = 0;  // a retained number's first value (missing unless given)
  std::string initial_text;   // a retained text's first value
  std::string label;          // LABEL and ATTRIB
  std::string format;         // FORMAT and ATTRIB, as written
  int32_t slot = 0;         // numeric slot or character variable index
  ProgramSite first_use{};
};

struct ProgramArray {
  std::string name;
  std::string key;
  bool character = false;
  std::vector<int32_t> elements;  // slots (numeric) or character variable indexes
  std::vector<int32_t> element_variables;  // the elements' variable indexes
};

struct ProgramLoop {
  int32_t index_slot;
};

// One item of a PUT statement: a text, or a variable's value, named
// (name=) or not, in a format or not.
struct ProgramPutItem {
  std::string text;        // a quoted text, or the name written before "=" ("" for none)
  int32_t variable = -1;   // the variable shown, or -1 for a quoted text
  int32_t format = -1;     // index into the formats, or -1 for the default
};

struct CompiledProgram {
  std::vector<ProgramInstruction> code;
  std::vector<ProgramCall> calls;
  std::vector<ProgramFormat> formats;
  std::vector<std::vector<ProgramPutItem>> put_lines;
  std::vector<double> constants;
  std::vector<std::string> texts;
  std::vector<ProgramSite> sites;
  std::vector<ProgramVariable> variables;  // symbols in order of first appearance
  std::vector<ProgramArray> arrays;
  std::vector<ProgramLoop> loops;
  int32_t numeric_slots = 0;
  int32_t character_variables = 0;
  // With retained variables: the slot of the observation number that the
  // host binds for each observation (so that every run of an observation
  // starts from the values retained up to it), else -1.
  int32_t observation_slot = -1;
  int32_t number_stack_depth = 0;
  int32_t text_stack_depth = 0;
};

}  // namespace rt
