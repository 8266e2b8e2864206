// The scoring code that CODE writes for a fit of the veteran data, run by
// the runtime's programming-statement interpreter on each patient: the
// XBETA it gives for each row of the data, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "programs/program_compiler.h"
#include "programs/program_interpreter.h"
#include "support/tolma_program.h"
#include "tests/runtime/program_harness.h"

// The code's statements without their comments, which go from `code`.
inline std::vector<rt::ProgramStatementText> code_statements(std::string& code) {
  for (size_t open = code.find("/*"); open != std::string::npos; open = code.find("/*", open))
    code.erase(open, code.find("*/", open) + 2 - open);
  return program_statements_of(code);
}

// Empty after a failure the test reports.
inline std::vector<double> scored_xbeta(const ScratchFolder& folder, const std::string& code, const Table& data) {
  const auto inputs = [](const std::string& name) -> std::optional<rt::InputVariable> {
    if (name == "celltype") return rt::InputVariable{"celltype", 2, true, 9};
    if (name == "trt") return rt::InputVariable{"trt", 1, false, 8};
    if (name == "karno") return rt::InputVariable{"karno", 5, false, 8};
    return std::nullopt;
  };
  std::string text = folder.read(code);
  const rt::ProgramCompilation compiled = rt::compile_program(code_statements(text), inputs);
  if (compiled.error) {
    ADD_FAILURE() << compiled.error->text;
    return {};
  }
  rt::ProgramMachine machine(compiled.program);
  std::vector<double> xbeta;
  for (size_t i = 0; i < data.rows.size(); ++i) {
    ProgramSymbol* celltype = machine.find_symbol("celltype");
    std::memset(celltype->value, ' ', 9);
    std::memcpy(celltype->value, data.text(i, "celltype").data(), data.text(i, "celltype").size());
    *static_cast<double*>(machine.find_symbol("trt")->value) = data.number(i, "trt");
    *static_cast<double*>(machine.find_symbol("karno")->value) = data.number(i, "karno");
    if (machine.run() != 0) {
      ADD_FAILURE() << code << ": patient " << i + 1 << " could not be scored";
      return {};
    }
    xbeta.push_back(*static_cast<double*>(machine.find_symbol("XBETA")->value));
  }
  return xbeta;
}
