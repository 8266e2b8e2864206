// The character functions of programming statements and the numbers they
// give: UPCASE, LOWCASE, PROPCASE, SUBSTR (on the right side of an
// assignment), TRIM, STRIP, LEFT, RIGHT, SCAN, CATS, CATX, COMPRESS,
// TRANWRD, IFC, PUT, INPUT, the concatenation a || b; LENGTH, INDEX and
// FIND. A character value is missing when it is all blanks; texts keep
// their trailing blanks unless a function removes them.
#pragma once

#include <cstdint>

#include "programs/program_arithmetic.h"
#include "programs/program_code.h"
#include "data/value_formats.h"

namespace rt {

// Arguments as in program_date_functions.h: each kind in the order written.
// `format` is the format of PUT and INPUT calls, null for the others. The
// call adds to *work the bytes of text it goes through: those it reads,
// compares and writes, so that the interpreter's guard counts the work of
// a long text as well as the turns of a loop.
struct TextCallArguments {
  const double* numbers;
  int number_count;
  const ProgramText* texts;
  int text_count;
  const ValueFormat* format;
  int64_t* work;
};

double program_text_number(ProgramFunction function, const TextCallArguments& arguments, ProgramOutcome* outcome);

// Writes the text result into `out`, at most `capacity` characters (the
// compiler sizes it for the longest result), and returns its length.
int32_t program_text_result(ProgramFunction function, const TextCallArguments& arguments, char* out,
                            int32_t capacity, ProgramOutcome* outcome);

}  // namespace rt
