#include "statements/program_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "data/regular_file.h"
#include "data/run_input_files.h"
#include "host/host.h"
#include "statements/step_words.h"

namespace rt {
namespace {

ProgramError error_at_line(int line, const std::string& what) {
  return ProgramError("line " + std::to_string(line) + ": " + what);
}

// Lines of positions met in increasing order, counted once over the text.
class LineCursor {
 public:
  explicit LineCursor(const std::string& text) : text_(text) {}
  int line_at(size_t pos) {
    if (pos < pos_) {  // only an error path looks back: count again
      pos_ = 0;
      line_ = 1;
    }
    for (; pos_ < pos && pos_ < text_.size(); ++pos_)
      if (text_[pos_] == '\n') ++line_;
    return line_;
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Finds the quote that closes the one at `open`; npos when none does, and
// then the quote quotes nothing. A kind of quote found to have no later
// occurrence is remembered, so a text full of open quotes is read in one
// pass.
class QuoteCloser {
 public:
  explicit QuoteCloser(const std::string& text) : text_(text) {}
  size_t close(size_t open) {
    const char quote = text_[open];
    bool& none_left = quote == '\'' ? no_single_left_ : no_double_left_;
    if (none_left) return std::string::npos;
    const size_t end = text_.find(quote, open + 1);
    if (end == std::string::npos) none_left = true;
    return end;
  }

 private:
  const std::string& text_;
  bool no_single_left_ = false;
  bool no_double_left_ = false;
};

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Blanks /* */ comments and *...; comment statements, keeping line breaks so
// that positions still name the right line.
std::string blank_comments(const std::string& text) {
  std::string out = text;
  QuoteCloser quotes(out);
  bool statement_start = true;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (is_quote(c)) {
      statement_start = false;
      if (const size_t end = quotes.close(i); end != std::string::npos) i = end;
      continue;
    }
    if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const size_t end = out.find("*/", i + 2);
      if (end == std::string::npos) throw error_at_line(LineCursor(text).line_at(i), "a comment is not closed");
      for (size_t j = i; j < end + 2; ++j)
        if (out[j] != '\n') out[j] = ' ';
      i = end + 1;
      continue;
    }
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
    } else if (!is_program_blank(c)) {
      statement_start = false;
    }
  }
  return out;
}

struct Statement {
  size_t begin;
  size_t end;  // position of the ';'
};

std::vector<Statement> split_statements(const std::string& text) {
  std::vector<Statement> statements;
  QuoteCloser quotes(text);
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_quote(c)) {
      if (const size_t end = quotes.close(i); end != std::string::npos) i = end;
    } else if (c == ';') {
      statements.push_back({begin, i});
      begin = i + 1;
    }
  }
  if (const size_t rest = first_non_blank(text, begin); rest != std::string::npos)
    throw error_at_line(LineCursor(text).line_at(rest), "the last statement has no ';'");
  return statements;
}

std::vector<std::string> leading_words(const std::string& text, size_t begin, size_t end, int count) {
  std::vector<std::string> words;
  size_t i = begin;
  while (static_cast<int>(words.size()) < count && i < end) {
    while (i < end && is_program_blank(text[i])) ++i;
    size_t start = i;
    while (i < end && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    if (i == start) break;
    std::string word = text.substr(start, i - start);
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    words.push_back(word);
  }
  return words;
}

// The first characters of a statement, for a message about it.
std::string statement_opening(const std::string& text, size_t begin, size_t end) {
  constexpr size_t kShown = 20;
  std::string shown = text.substr(begin, std::min(end - begin, kShown));
  for (char& c : shown)
    if (is_program_blank(c)) c = ' ';
  return end - begin > kShown ? shown + "..." : shown;
}

}  // namespace

bool is_program_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

size_t first_non_blank(const std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (!is_program_blank(text[i])) return i;
  return std::string::npos;
}

Program parse_program(const std::string& source) {
  const std::string text = blank_comments(source);
  LineCursor lines(text);
  Program program;
  ProgramStep* open_step = nullptr;
  size_t step_begin = 0;
  for (const Statement& s : split_statements(text)) {
    const size_t first = first_non_blank(text, s.begin);
    if (first >= s.end) continue;  // an empty statement
    const int line = lines.line_at(first);
    std::vector<std::string> words = leading_words(text, first, s.end, 2);
    if (words.empty()) {
      if (open_step != nullptr) continue;  // the step's parse reports it with its column
      throw error_at_line(line, "\"" + statement_opening(text, first, s.end) +
                                    "\" is not a statement of a tolma program: outside a PROC TOLMA step "
                                    "only OPTIONS statements may stand (macro statements are not supported)");
    }
    if (begins_step(words[0])) {
      if (words.size() < 2 || words[1] != "TOLMA") throw error_at_line(line, "only PROC TOLMA steps can be run");
      if (open_step != nullptr) open_step->text = text.substr(step_begin, s.begin - step_begin);
      // The step's text starts right after the word PROC, on the line the
      // step is numbered by.
      step_begin = first + 4;
      const size_t line_break = text.rfind('\n', first);
      const size_t line_start = line_break == std::string::npos ? 0 : line_break + 1;
      program.steps.push_back({line, {}, static_cast<int>(step_begin - line_start) + 1});
      open_step = &program.steps.back();
    } else if (ends_step(words[0])) {
      if (open_step == nullptr) throw error_at_line(line, "RUN without a PROC statement");
      open_step->text = text.substr(step_begin, s.begin - step_begin);
      open_step = nullptr;
    } else if (words[0] == "OPTIONS" && open_step == nullptr) {
      program.options_statements.push_back({line, program.steps.size(), text.substr(first, s.end - first)});
    } else if (open_step == nullptr) {
      throw error_at_line(line, "statement " + words[0] + " outside a PROC TOLMA step");
    }
  }
  if (open_step != nullptr) open_step->text = text.substr(step_begin);
  return program;
}

std::string read_program_file(const std::string& path) {
  const std::string too_large = "it is larger than " + std::to_string(kMaxProgramBytes >> 20) + " MB";
  const OpenedFile file = open_regular_file(path, kMaxProgramBytes, too_large);
  if (!file.error.empty()) throw ProgramError("cannot be read: " + file.error);
  if (Host* host = running_host())
    host->input_files().note(file.identity, "the program file " + path, InputReach::kRun);
  std::string text, why;
  text.reserve(static_cast<size_t>(file.size));
  // Read to the end, whatever the size said: a file that grows past the
  // bound while it is read is refused too.
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.descriptor, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxProgramBytes) {
      why = too_large;
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(file.descriptor);
  if (!why.empty()) throw ProgramError("cannot be run: " + why);
  return text;
}

}  // namespace rt
