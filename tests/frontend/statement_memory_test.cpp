// A step of many programming statements takes a few hundred bytes a
// statement at its height, from the parse of its text to the compiled
// statements ready to run: the tokens of a statement are held only while
// it is read, and the code does not grow into twice its room.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"
#include "support/counted_heap.h"
#include "statement_parse_fixture.h"

namespace {

// Assignments of arithmetic and IF statements with a call, in turn.
std::string many_statements(int count) {
  std::string text;
  for (int k = 0; k < count; ++k)
    text += k % 2 == 0 ? "  v" + std::to_string(k % 50) + " = age * " + std::to_string(k) + " + 1;\n"
                       : "  if x1 > " + std::to_string(k) + " then v" + std::to_string(k % 50) + " = log(x2);\n";
  return text;
}

std::optional<rt::InputVariable> lung_variable(const std::string& name) {
  int32_t number = 1;
  for (const char* numeric : {"age", "x1", "x2"}) {
    if (name == numeric) return rt::InputVariable{name, number, false, 8};
    ++number;
  }
  return std::nullopt;
}

using StatementMemoryTest = StatementParseTest;

TEST_F(StatementMemoryTest, AProgrammingStatementTakesAFewHundredBytes) {
  constexpr int kStatements = 20000;
  // About 460 bytes a statement of these are measured (the step's text,
  // its statement records, the code and the values); all the statements'
  // tokens held at once took some 3,100.
  constexpr int64_t kMostBytesPerStatement = 600;
  const std::string text =
      "TOLMA DATA=lung;\n  MODEL time*status(1) = z;\n" + many_statements(kStatements) + "  z = v1;\n";
  const int64_t before = counted_heap::held_bytes();
  counted_heap::reset_peak();
  ASSERT_EQ(parse(text), 0) << log_text();
  std::vector<rt::ProgramStatementText> statements;
  for (const StatementNode* s = record()->statements; s != nullptr; s = s->next)
    if (s->kind == kStatementProgram)
      statements.push_back({std::string_view(s->source_text, static_cast<size_t>(s->source_length)), s->line, s->column});
  ASSERT_EQ(statements.size(), static_cast<size_t>(kStatements + 1));
  rt::ProgramCompilation compiled = rt::compile_program(statements, &lung_variable);
  ASSERT_FALSE(compiled.error) << compiled.error->text;
  const rt::ProgramMachine machine(std::move(compiled.program));
  const int64_t most = counted_heap::peak_bytes_since_reset() - before;
  EXPECT_LT(most, kStatements * kMostBytesPerStatement) << most / kStatements << " bytes a statement";
}

}  // namespace
