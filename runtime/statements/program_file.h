// A program file split into its steps: global OPTIONS statements and
// PROC TOLMA ... RUN; blocks, with comments removed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace rt {

// A program that cannot be run: the text names the line where it can.
struct ProgramError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Program files larger than this are refused: a program is text written by
// a person or a script, and the bound keeps a device or a runaway file from
// filling memory.
inline constexpr size_t kMaxProgramBytes = size_t{64} << 20;

struct ProgramStep {
  int first_line;       // 1-based line of the PROC statement
  std::string text;     // the statements after PROC up to RUN;, comments blanked
  int first_column = 1;  // the column on `first_line` where `text` begins: the one after PROC
};

struct OptionsStatement {
  int line;             // 1-based line of the OPTIONS word
  size_t steps_before;  // how many steps stand before it: it applies from the next one
  std::string text;
};

struct Program {
  std::vector<OptionsStatement> options_statements;  // in program order
  std::vector<ProgramStep> steps;
};

// Parses program text. Throws ProgramError naming the line of an
// unterminated comment or step, or of a statement outside any step. A quote
// that nothing closes quotes nothing here: the step that holds it reports it
// with its line and column when the step is parsed.
Program parse_program(const std::string& text);

// Reads a program file: a regular, readable file of at most
// kMaxProgramBytes. Throws ProgramError with the reason. The running host
// keeps the file among the run's inputs, which no output replaces.
std::string read_program_file(const std::string& path);

// The white space of program text: blank, tab, line breaks, form feed and
// vertical tab.
bool is_program_blank(char c);
size_t first_non_blank(const std::string& text, size_t from);

}  // namespace rt
