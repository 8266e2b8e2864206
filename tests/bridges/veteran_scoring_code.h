// The scoring code that CODE writes, read back as tolma reads statements
// (the program reader blanks its comments) and run by the runtime's
// programming-statement interpreter on each row of a data set: the XBETA it
// gives for each row, in order. For a fit of the veteran data, its three
// variables are the inputs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/variable_names.h"
#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"
#include "statements/program_file.h"
#include "support/tolma_program.h"
#include "tests/runtime/program_harness.h"

// The code as a step holding it: its statements view the step's text.
inline rt::Program code_program(const std::string& code) {
  return rt::parse_program("proc tolma;\n" + code + "\nrun;\n");
}

// The code's statements as the step hands them over.
inline std::vector<rt::ProgramStatementText> code_statements(const rt::Program& program) {
  std::vector<rt::ProgramStatementText> statements = program_statements_of(program.steps.at(0).text);
  statements.erase(statements.begin());  // the PROC statement
  return statements;
}

// Empty after a failure the test reports. Each input variable takes the
// row's cell of its name: a text for a character variable, else a number.
inline std::vector<double> scored_xbeta(const std::string& code, const Table& data,
                                        const std::vector<rt::InputVariable>& inputs) {
  const auto lookup = [&](const std::string& name) -> std::optional<rt::InputVariable> {
    for (const rt::InputVariable& v : inputs)
      if (rt::names_equal(v.name, name)) return v;
    return std::nullopt;
  };
  const rt::Program program = code_program(code);
  const rt::ProgramCompilation compiled = rt::compile_program(code_statements(program), lookup);
  if (compiled.error) {
    ADD_FAILURE() << compiled.error->text << "\n" << code;
    return {};
  }
  rt::ProgramMachine machine(compiled.program);
  std::vector<double> xbeta;
  for (size_t i = 0; i < data.rows.size(); ++i) {
    for (const rt::InputVariable& v : inputs) {
      ProgramSymbol* symbol = machine.find_symbol(v.name);
      if (symbol == nullptr) continue;  // a variable the code does not read
      if (v.character) {
        const std::string& cell = data.text(i, v.name);
        std::memset(symbol->value, ' ', static_cast<size_t>(symbol->length));
        std::memcpy(symbol->value, cell.data(), std::min(cell.size(), static_cast<size_t>(symbol->length)));
      } else {
        *static_cast<double*>(symbol->value) = data.number(i, v.name);
      }
    }
    if (machine.run() != 0) {
      ADD_FAILURE() << code << ": row " << i + 1 << " could not be scored";
      return {};
    }
    xbeta.push_back(*static_cast<double*>(machine.find_symbol("XBETA")->value));
  }
  return xbeta;
}

inline std::vector<double> scored_xbeta(const ScratchFolder& folder, const std::string& code, const Table& data) {
  return scored_xbeta(folder.read(code), data,
                      {{"celltype", 2, true, 9}, {"trt", 1, false, 8}, {"karno", 5, false, 8}});
}
