// Compiles and runs programming statements as the host does for a step
// whose input data set has the numeric variables time, x and w and the
// character variable name (8 bytes).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"

// The statements of a program text as the statement parser hands them
// over: each from its first word up to its semicolon, with its line and
// column; the texts are views of `source`.
std::vector<rt::ProgramStatementText> program_statements_of(const std::string& source);

// The fixture's input data set.
std::optional<rt::InputVariable> fixture_input_variable(const std::string& name);

class ProgramHarness {
 public:
  explicit ProgramHarness(const std::string& source);

  const rt::ProgramCompilation& compilation() const { return compilation_; }
  bool compiled() const { return machine_ != nullptr; }
  rt::ProgramMachine& machine() { return *machine_; }

  void set(const std::string& name, double value);
  void set_text(const std::string& name, const std::string& value);
  HostStatus run() { return machine_->run(); }
  double number(const std::string& name);
  std::string text(const std::string& name);  // trailing blanks removed

 private:
  ProgramSymbol& symbol(const std::string& name);

  rt::ProgramCompilation compilation_;
  std::unique_ptr<rt::ProgramMachine> machine_;
};
