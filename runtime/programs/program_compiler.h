// The compiler of programming statements: the statements of a step, as the
// statement parser kept them (one text per statement, in source order),
// become one CompiledProgram.
//
// The language is the part of the host's data-step language that users
// write for covariates:
//   name = expression;          name{subscript} = expression;
//   IF expression THEN statement; [ELSE statement;]
//   DO; ... END;                DO name = start TO stop [BY step]; ... END;
//   ARRAY name{n} [$ [length]] [elements];   ARRAY name{*} elements;
// Numbers and texts; + - * / ** and prefix minus; comparisons = ^= ~= < <=
// > >= and EQ NE LT LE GT GE; NOT (also ^ and ~), AND (&), OR (| and !);
// the functions LOG, LOG10, EXP, SQRT, ABS, INT, FLOOR, CEIL, ROUND, MOD,
// MIN, MAX and MISSING. Subscripts are written in braces, brackets or
// parentheses. Precedence, loosest first: OR, AND, NOT, comparisons, + and
// -, * and /, prefix minus, **; ** groups from the right, so -2**2 is -4
// and 2**3**2 is 512; NOT binds looser than a comparison, so NOT a = b is
// NOT (a = b), and inside arithmetic it is written in parentheses, as in
// 1 + (NOT a). AND and OR evaluate their right side only when it decides.
//
// A name literal ('my var'n, quotes doubled inside) stands for the variable
// it quotes wherever a value may.
//
// A name is a variable of the input data set when the data set has it
// (with its type and length); otherwise it is a variable of the statements,
// numeric unless its first assignment gives it a text; a text variable is
// as long as the longest text assigned to it. A name that is neither in the
// data set nor assigned is always missing, with a note.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/program_code.h"

namespace rt {

// A statement's text is not copied: it must outlive the compilation.
struct ProgramStatementText {
  std::string_view text;  // from the statement's first word up to (not with) its semicolon
  int32_t line;      // where the first word stands
  int32_t column;
};

struct InputVariable {
  std::string name;  // the data set's spelling
  int32_t number;    // 1-based
  bool character;
  int32_t length;
};

// Finds a variable of the input data set by its name (any case).
using InputVariableLookup = std::function<std::optional<InputVariable>(const std::string& name)>;

struct ProgramMessage {
  int32_t line;
  int32_t column;
  std::string text;
};

struct ProgramCompilation {
  CompiledProgram program;
  std::optional<ProgramMessage> error;  // the first error; the program is not usable then
  std::vector<ProgramMessage> notes;
};

// `observation_number_variable` is the data-set number under which the
// host offers each observation's number (0 for none): statements with
// retained variables read it, so that their values follow the order of the
// data set whatever order the observations are run in.
ProgramCompilation compile_program(const std::vector<ProgramStatementText>& statements,
                                   const InputVariableLookup& lookup, int32_t observation_number_variable = 0);

// A variable's name as statements for this compiler write it: as it is when
// it reads back as that name (a plain name that is no operator word such as
// AND), else as a name literal ('my var'n, quotes doubled).
std::string written_variable_name(const std::string& name);

}  // namespace rt
