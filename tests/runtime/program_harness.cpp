/*
 * Splits a program text into statements, compiles them against a small fixed set of input
 * variables and gives tests access by name to the values of the resulting machine. The constructor
 * splits and compiles once, and the machine exists only when the compile gave no error, so a test
 * checks compiled() before it sets, runs or reads. Values are written and read directly in the
 * storage that a symbol points to: set before run(), read after it.
 */
#include "tests/runtime/program_harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

std::vector<rt::ProgramStatementText> program_statements_of(const std::string& source) {
  std::vector<rt::ProgramStatementText> out;
  int line = 1, column = 1;
  size_t start = std::string::npos;
  int start_line = 0, start_column = 0;
  char quote = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (start == std::string::npos && !std::isspace(static_cast<unsigned char>(c)) && c != ';') {
      start = i;
      start_line = line;
      start_column = column;
    }
    if (quote != 0) {
      // A doubled quote inside a text closes and at once reopens it, so a semicolon after the pair
      // still counts as quoted.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';' && start != std::string::npos) {
      // Trimming ends the text at its last visible character, which is where errors about a
      // missing value are placed: "z = 2 +" ends at the plus even if its semicolon stands a line
      // below.
      std::string_view text = std::string_view(source).substr(start, i - start);
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
      out.push_back({text, start_line, start_column});
      start = std::string::npos;
    }
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return out;
}

std::optional<rt::InputVariable> fixture_input_variable(const std::string& name) {
  static const rt::InputVariable kInputs[] = {
      {"time", 1, false, 8}, {"x", 2, false, 8}, {"w", 3, false, 8}, {"name", 4, true, 8}};
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const rt::InputVariable& v : kInputs)
    if (v.name == key) return v;
  return std::nullopt;
}

ProgramHarness::ProgramHarness(const std::string& source)
    : compilation_(rt::compile_program(program_statements_of(source), &fixture_input_variable)) {
  if (!compilation_.error) machine_ = std::make_unique<rt::ProgramMachine>(compilation_.program);
}

ProgramSymbol& ProgramHarness::symbol(const std::string& name) {
  ProgramSymbol* s = machine_->find_symbol(name);
  if (s == nullptr) throw std::runtime_error("no symbol " + name);
  return *s;
}

void ProgramHarness::set(const std::string& name, double value) { *static_cast<double*>(symbol(name).value) = value; }

void ProgramHarness::set_text(const std::string& name, const std::string& value) {
  ProgramSymbol& s = symbol(name);
  auto* to = static_cast<char*>(s.value);
  // Blanks go in first, so a short value is padded and a long one is cut at the variable's length.
  std::memset(to, ' ', static_cast<size_t>(s.length));
  std::memcpy(to, value.data(), std::min(value.size(), static_cast<size_t>(s.length)));
}

double ProgramHarness::number(const std::string& name) { return *static_cast<double*>(symbol(name).value); }

std::string ProgramHarness::text(const std::string& name) {
  ProgramSymbol& s = symbol(name);
  std::string t(static_cast<char*>(s.value), static_cast<size_t>(s.length));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}
