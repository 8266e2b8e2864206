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
  kNot,
  kTruth,           // the top becomes 1 or 0
  kAndJump,         // top false: leave 0 and jump to `operand`; else pop it
  kOrJump,          // top true: leave 1 and jump to `operand`; else pop it
  kJump,            // to instruction `operand`
  kJumpIfFalse,     // pops; jumps when false
  kCall,            // ProgramFunction `operand` on `count` arguments
  kMissingText,     // pops the character stack; pushes 1 when all blanks
  kLoopStart,       // pops by, stop, start of loop `operand`; index := start
  kLoopTest,        // loop `operand`: index past its stop jumps to `target`
  kLoopNext,        // loop `operand`: index += by, then to `target`
  kEnd,
};

enum class ProgramComparison : int32_t { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

enum class ProgramFunction : int32_t {
  kLog,
  kLog10,
  kExp,
  kSqrt,
  kAbs,
  kInt,
  kFloor,
  kCeil,
  kRound,
  kMod,
  kMin,
  kMax,
  kMissing,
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

struct CompiledProgram {
  std::vector<ProgramInstruction> code;
  std::vector<double> constants;
  std::vector<std::string> texts;
  std::vector<ProgramSite> sites;
  std::vector<ProgramVariable> variables;  // symbols in order of first appearance
  std::vector<ProgramArray> arrays;
  std::vector<ProgramLoop> loops;
  int32_t numeric_slots = 0;
  int32_t character_variables = 0;
  int32_t number_stack_depth = 0;
  int32_t text_stack_depth = 0;
};

}  // namespace rt
