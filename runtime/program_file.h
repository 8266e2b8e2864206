// A program file split into its steps: global OPTIONS statements and
// PROC TOLMA ... RUN; blocks, with comments removed.
#pragma once

#include <string>
#include <vector>

namespace rt {

struct ProgramStep {
  int first_line;       // 1-based line of the PROC statement
  std::string text;     // the statements after PROC up to RUN;, comments blanked
};

struct Program {
  std::vector<std::string> options_statements;  // text of each OPTIONS statement
  std::vector<ProgramStep> steps;
};

// Parses program text. Throws std::runtime_error naming the line of an
// unterminated comment or step, or of a statement outside any step.
Program parse_program(const std::string& text);

}  // namespace rt
