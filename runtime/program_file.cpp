/*
 * Splits a program's source into PROC TOLMA steps and the OPTIONS statements outside them.
 * parse_program blanks the comments, cuts the text at semicolons outside quotes, and uses the
 * leading words of each statement to open a step, close it or leave the statement in the open one.
 * Positions refer to the blanked text, which is as long as the source, so line numbers hold for
 * both. Malformed input ends in std::runtime_error.
 */
#include "program_file.h"

#include <cctype>
#include <stdexcept>

namespace rt {
namespace {

int line_of(const std::string& text, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

// Blanks /* */ comments and *...; comment statements, keeping line breaks so
// that positions still name the right line.
std::string blank_comments(const std::string& text) {
  std::string out = text;
  bool statement_start = true;
  char quote = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (quote != 0) {
      // A doubled quote, as in 'it''s', closes the string and opens it again at the next
      // character, so the text after it still counts as quoted.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      statement_start = false;
      continue;
    }
    if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      size_t end = out.find("*/", i + 2);
      if (end == std::string::npos)
        throw std::runtime_error("line " + std::to_string(line_of(text, i)) +
                                 ": a comment is not closed");
      for (size_t j = i; j < end + 2; ++j)
        if (out[j] != '\n') out[j] = ' ';
      // The loop's increment steps past the closing slash. statement_start is left as it was, so a
      // comment statement may still follow on the same line.
      i = end + 1;
      continue;
    }
    // Only an asterisk that begins a statement starts a comment; the one in a*b stays. The closing
    // semicolon is blanked too, and an apostrophe inside the comment opens no string.
    if (statement_start && c == '*') {
      size_t end = out.find(';', i);
      if (end == std::string::npos) end = out.size() - 1;
      for (size_t j = i; j <= end; ++j)
        if (out[j] != '\n') out[j] = ' ';
      i = end;
      continue;
    }
    if (c == ';') {
      statement_start = true;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      statement_start = false;
    }
  }
  if (quote != 0) throw std::runtime_error("a quoted string is not closed");
  return out;
}

struct Statement {
  size_t begin;
  size_t end;  // position of the ';'
};

std::vector<Statement> split_statements(const std::string& text) {
  std::vector<Statement> statements;
  char quote = 0;
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      statements.push_back({begin, i});
      begin = i + 1;
    }
  }
  // Comments are blank by now, so they may follow the last semicolon; anything else there is an
  // unfinished statement.
  for (size_t i = begin; i < text.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i])))
      throw std::runtime_error("line " + std::to_string(line_of(text, i)) +
                               ": the last statement has no ';'");
  return statements;
}

std::vector<std::string> leading_words(const std::string& text, size_t begin, size_t end, int count) {
  std::vector<std::string> words;
  size_t i = begin;
  while (static_cast<int>(words.size()) < count && i < end) {
    while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < end && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    // Stops at the first character that cannot belong to a word: "x=1" gives only X, "proc tolma
    // data=a" gives PROC and TOLMA.
    if (i == start) break;
    std::string word = text.substr(start, i - start);
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    words.push_back(word);
  }
  return words;
}

}  // namespace

Program parse_program(const std::string& source) {
  const std::string text = blank_comments(source);
  Program program;
  ProgramStep* open_step = nullptr;
  size_t step_begin = 0;
  for (const Statement& s : split_statements(text)) {
    std::vector<std::string> words = leading_words(text, s.begin, s.end, 2);
    // A statement with no leading word is not classified, but inside a step it remains in the
    // text, which is cut by positions.
    if (words.empty()) continue;
    const int line = line_of(text, text.find_first_not_of(" \t\r\n", s.begin));
    if (words[0] == "PROC") {
      if (words.size() < 2 || words[1] != "TOLMA")
        throw std::runtime_error("line " + std::to_string(line) +
                                 ": only PROC TOLMA steps can be run");
      // A new PROC ends the step before it, as RUN would. Its text is stored first, because
      // open_step is about to point to the new step.
      if (open_step != nullptr) open_step->text = text.substr(step_begin, s.begin - step_begin);
      program.steps.push_back({line, {}});
      open_step = &program.steps.back();
      // The step's text starts right after the word PROC, on the line the
      // step is numbered by.
      step_begin = text.find_first_not_of(" \t\r\n", s.begin) + 4;
    } else if (words[0] == "RUN" || words[0] == "QUIT") {
      if (open_step == nullptr)
        throw std::runtime_error("line " + std::to_string(line) + ": RUN without a PROC statement");
      // The text ends before the RUN or QUIT statement, which is not part of it.
      open_step->text = text.substr(step_begin, s.begin - step_begin);
      open_step = nullptr;
    } else if (words[0] == "OPTIONS" && open_step == nullptr) {
      // Stored without its semicolon. Inside an open step an OPTIONS statement stays in the step's
      // text instead.
      program.options_statements.push_back(text.substr(s.begin, s.end - s.begin));
    } else if (open_step == nullptr) {
      throw std::runtime_error("line " + std::to_string(line) + ": statement outside a PROC TOLMA step");
    }
  }
  // A last step without RUN takes everything up to the end of the text.
  if (open_step != nullptr) open_step->text = text.substr(step_begin);
  return program;
}

}  // namespace rt
