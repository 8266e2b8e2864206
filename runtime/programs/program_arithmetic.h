// The arithmetic of programming statements, with the host's missing-value
// rules: an operation on a missing value gives the ordinary missing value,
// and so does one that cannot be carried out (a division by zero, the log of
// a number that is not positive, a result too large for a double). Nothing
// traps and nothing yields an infinity or a NaN; the outcome says why a
// result is missing, so that the interpreter can count it for the step's
// notes.
#pragma once

#include <cstdint>

#include "missing_values.h"
#include "programs/program_code.h"

namespace rt {

enum class ProgramOutcome : uint8_t {
  kValue,            // a result (MISSING of a missing value is 1, no fault)
  kMissingOperand,   // an operand was missing
  kDivisionByZero,
  kInvalidOperation,  // an argument outside the function's domain, or a result out of range
};
inline constexpr int kProgramOutcomeKinds = 4;

// a op b for kAdd, kSubtract, kMultiply, kDivide and kPower; -a for kNegate.
double program_arithmetic(ProgramOp op, double a, double b, ProgramOutcome* outcome);

// A function of `count` arguments (the compiler checked the count).
double program_function(ProgramFunction function, const double* arguments, int count, ProgramOutcome* outcome);

// -1, 0 or 1; missing values come before every number, "._" first, then
// ".", then ".A" to ".Z". Two numbers are compared here, inline, for the
// interpreter's sake; a missing value goes to the key order.
int compare_missing_values(double a, double b);
inline int compare_program_numbers(double a, double b) {
  if (!is_missing(a) && !is_missing(b)) return (a > b) - (a < b);
  return compare_missing_values(a, b);
}

// Whether the comparison holds for an `order` (-1, 0 or 1) of its left
// operand against its right.
inline bool comparison_holds(ProgramComparison how, int order) {
  switch (how) {
    case ProgramComparison::kEqual: return order == 0;
    case ProgramComparison::kNotEqual: return order != 0;
    case ProgramComparison::kLess: return order < 0;
    case ProgramComparison::kLessEqual: return order <= 0;
    case ProgramComparison::kGreater: return order > 0;
    case ProgramComparison::kGreaterEqual: return order >= 0;
  }
  return false;
}

// Texts compared as if the shorter were padded with blanks.
int compare_program_texts(const char* a, int32_t a_length, const char* b, int32_t b_length);

// A number is true when it is neither missing nor 0.
inline bool program_truth(double value) { return !is_missing(value) && value != 0; }

}  // namespace rt
