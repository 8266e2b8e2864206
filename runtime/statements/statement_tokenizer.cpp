/*
 * Cuts a step's text into statements, each a list of tokens closed by an end-of-statement token.
 * StatementTokenizer hands its work to a Scanner, whose next() skips blanks and comments, lets
 * read_token choose a reader by the first characters, and stores the result until a semicolon or
 * the end of the text. The readers share one cursor and return an empty string on success or a
 * message on failure. The first failure is recorded in the statement and the rest of that
 * statement is skipped, so scanning resumes cleanly at the next one.
 */
#include "statements/statement_tokenizer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace rt {
namespace {

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string_view v) {
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The cursor i_, line_ and line_start_ describe one position and must move together, which
// advance() takes care of. The text is only viewed, so it must outlive the scanner.
class StatementTokenizer::Scanner {
 public:
  Scanner(std::string_view text, int first_line, const std::vector<std::string>& punctuation)
      : s_(text), line_(first_line), punctuation_(punctuation) {
    // Longest first, so that "**" wins over "*".
    std::stable_sort(punctuation_.begin(), punctuation_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  }

  // Returns false only when nothing but blanks and comments is left. A statement with an error is
  // still returned, holding the tokens read before the error and its end token.
  bool next(TokenizedStatement& current) {
    current = TokenizedStatement{};
    for (;;) {
      skip_blanks_and_comments(current);
      if (i_ >= s_.size()) break;
      Token t = start_token();
      // Tested before the error check, so that a semicolon also ends a statement whose remaining
      // text is being skipped.
      if (s_[i_] == ';') {
        ++i_;
        t.shape = TokenShape::kEndOfStatement;
        t.source = ";";
        current.tokens.push_back(t);
        // The tokens may stay for the whole step: without the room they grew into.
        current.tokens.shrink_to_fit();
        return true;
      }
      if (!current.error.empty()) {
        advance(1);  // the rest of a statement with an unreadable token is skipped
        continue;
      }
      std::string error = read_token(t);
      if (!error.empty()) {
        set_error(current, t, error);
        continue;
      }
      // The source spelling is whatever the reader consumed, so a reader must leave the cursor
      // just past its token.
      t.source = std::string(s_.substr(t.offset, i_ - t.offset));
      current.tokens.push_back(std::move(t));
    }
    if (current.tokens.empty() && current.error.empty()) return false;
    // The step's text ended without a semicolon: the statement ends there.
    Token end = start_token();
    end.shape = TokenShape::kEndOfStatement;
    end.source = ";";
    current.tokens.push_back(end);
    return true;
  }

 private:
  Token start_token() const {
    Token t;
    t.line = line_;
    // Columns count from 1: with line_start_ at 10 and the cursor at 14, the column is 5.
    t.column = static_cast<int>(i_ - line_start_) + 1;
    t.offset = i_;
    return t;
  }

  static void set_error(TokenizedStatement& statement, const Token& at, const std::string& what) {
    statement.error = what;
    statement.error_line = at.line;
    statement.error_column = at.column;
  }

  // Steps one character at a time so that newlines inside comments and quoted strings are counted
  // too.
  void advance(size_t n) {
    for (size_t k = 0; k < n && i_ < s_.size(); ++k, ++i_)
      if (s_[i_] == '\n') {
        ++line_;
        line_start_ = i_ + 1;
      }
  }

  // Past the end this gives a NUL, which passes none of the character tests, so callers can look
  // ahead without a bounds check.
  char at(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  void skip_blanks_and_comments(TokenizedStatement& current) {
    while (i_ < s_.size()) {
      if (std::isspace(static_cast<unsigned char>(s_[i_]))) {
        advance(1);
      } else if (s_[i_] == '/' && at(1) == '*') {
        size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) {
          // An earlier error is kept. The position is taken before the cursor moves, so it points
          // at the start of the comment.
          if (current.error.empty()) set_error(current, start_token(), "a comment is not closed");
          advance(s_.size() - i_);
        } else {
          advance(end + 2 - i_);
        }
      } else {
        return;
      }
    }
  }

  // The order of the tests matters: ".5" must be tried as a number and ".A" as a missing value
  // before the period can match as punctuation.
  std::string read_token(Token& t) {
    char c = s_[i_];
    if (c == '\'' || c == '"') return read_quoted(t);
    if (is_digit(c) || (c == '.' && is_digit(at(1)))) return read_number(t);
    // Just one letter or underscore may follow the period: ".a" gives ".A", while ".ab" falls
    // through to the punctuation.
    if (c == '.' && (is_name_start(at(1))) && !is_name_char(at(2))) {
      t.shape = TokenShape::kMissing;
      t.value = upper(s_.substr(i_, 2));
      advance(2);
      return "";
    }
    if (is_name_start(c)) return read_name(t);
    // The dollar sign starts a format only if a period follows the name, as in "$char8.";
    // otherwise it is left to the punctuation list.
    if (c == '$' && (is_name_char(at(1)))) {
      size_t j = i_ + 1;
      while (j < s_.size() && is_name_char(s_[j])) ++j;
      if (j < s_.size() && s_[j] == '.') return read_format(t, j);
    }
    // Entries are expected to be non-empty, since an empty one would match without moving the
    // cursor.
    for (const std::string& p : punctuation_)
      if (s_.compare(i_, p.size(), p) == 0) {
        t.shape = TokenShape::kPunctuation;
        t.value = p;
        advance(p.size());
        return "";
      }
    advance(1);
    return std::string("the character '") + (std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?") +
           "' cannot begin a word";
  }

  // A doubled quote stands for one: 'it''s' gives it's. The other kind of quote is ordinary text
  // inside.
  std::string read_quoted(Token& t) {
    char quote = s_[i_];
    size_t j = i_ + 1;
    std::string text;
    for (;;) {
      if (j >= s_.size()) {
        advance(s_.size() - i_);
        return "a quoted string is not closed";
      }
      if (s_[j] == quote) {
        if (j + 1 < s_.size() && s_[j + 1] == quote) {
          text += quote;
          j += 2;
          continue;
        }
        ++j;
        break;
      }
      text += s_[j++];
    }
    advance(j - i_);
    t.value = text;
    t.shape = TokenShape::kQuoted;
    // A suffix letter makes a name literal or a date, time or datetime.
    std::string suffix;
    // Up to three letters are gathered, one more than the longest suffix, so that "DTX" is not
    // taken for "DT". Letters that match no suffix are not consumed and start the next token.
    while (i_ + suffix.size() < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_ + suffix.size()])) &&
           suffix.size() < 3)
      suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_ + suffix.size()])));
    if (suffix == "N") t.shape = TokenShape::kNameLiteral;
    if (suffix == "D") t.shape = TokenShape::kDate;
    if (suffix == "T") t.shape = TokenShape::kTime;
    if (suffix == "DT") t.shape = TokenShape::kDateTime;
    if (t.shape != TokenShape::kQuoted) {
      // Catches what the letter loop stops at: in 'x'N1 the suffix is N, but the digit after it
      // makes the whole unreadable.
      if (is_name_char(at(suffix.size()))) return "unknown suffix after a quoted string";
      advance(suffix.size());
      if (t.shape == TokenShape::kNameLiteral && (text.empty() || text.size() > kMaxNameLength))
        return "a name literal must hold 1 to 32 characters";
    }
    return "";
  }

  // Signs are not part of a number here. "12" is integral, while "12." and "1e3" are real because
  // a period or an exponent clears the flag.
  std::string read_number(Token& t) {
    size_t j = i_;
    bool integral = true;
    while (j < s_.size() && is_digit(s_[j])) ++j;
    if (j < s_.size() && s_[j] == '.') {
      integral = false;
      ++j;
      while (j < s_.size() && is_digit(s_[j])) ++j;
    }
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      // The exponent counts only if it has a digit. In "1e" the number ends at 1, and the letter
      // left over is reported below.
      if (k < s_.size() && is_digit(s_[k])) {
        integral = false;
        j = k;
        while (j < s_.size() && is_digit(s_[j])) ++j;
      }
    }
    std::string text(s_.substr(i_, j - i_));
    advance(j - i_);
    if (is_name_char(at(0))) return "a number is followed by letters";
    errno = 0;
    t.number = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE) return "the number " + text + " is out of range";
    // Up to 2 to the power 53 a double holds every whole number exactly; longer digit strings
    // become real tokens.
    t.shape = integral && t.number <= 9007199254740992.0 ? TokenShape::kInteger : TokenShape::kReal;
    t.value = text;
    return "";
  }

  // What follows the name decides the shape: "a.b" is a compound, "date9." a format, and a name
  // without a period a word. Values are upper-cased, while the source keeps the spelling as
  // written.
  std::string read_name(Token& t) {
    size_t j = i_;
    while (j < s_.size() && is_name_char(s_[j])) ++j;
    if (j - i_ > kMaxNameLength) {
      advance(j - i_);
      return "a name is longer than 32 characters";
    }
    if (j < s_.size() && s_[j] == '.') {
      if (j + 1 < s_.size() && is_name_start(s_[j + 1])) {
        size_t k = j + 1;
        while (k < s_.size() && is_name_char(s_[k])) ++k;
        if (k - j - 1 > kMaxNameLength) {
          advance(k - i_);
          return "a name is longer than 32 characters";
        }
        t.shape = TokenShape::kCompound;
        t.value = upper(s_.substr(i_, k - i_));
        advance(k - i_);
        return "";
      }
      return read_format(t, j);
    }
    t.shape = TokenShape::kWord;
    t.value = upper(s_.substr(i_, j - i_));
    advance(j - i_);
    return "";
  }

  // A format: its name (or $ and its name) up to the period at `dot`, then
  // optional decimals.
  std::string read_format(Token& t, size_t dot) {
    // The digits after the period belong to the format, so "best12.3" is one token.
    size_t j = dot + 1;
    while (j < s_.size() && is_digit(s_[j])) ++j;
    t.shape = TokenShape::kFormat;
    t.value = upper(s_.substr(i_, j - i_));
    advance(j - i_);
    if (is_name_char(at(0))) return "a format is followed by letters";
    return "";
  }

  std::string_view s_;
  size_t i_ = 0;
  int line_;
  size_t line_start_ = 0;
  std::vector<std::string> punctuation_;
};

StatementTokenizer::StatementTokenizer(std::string_view text, int first_line,
                                       const std::vector<std::string>& punctuation)
    : scanner_(std::make_unique<Scanner>(text, first_line, punctuation)) {}

StatementTokenizer::~StatementTokenizer() = default;

bool StatementTokenizer::next(TokenizedStatement& statement) { return scanner_->next(statement); }

std::vector<TokenizedStatement> tokenize_step(std::string_view text, int first_line,
                                              const std::vector<std::string>& punctuation) {
  std::vector<TokenizedStatement> statements;
  StatementTokenizer tokenizer(text, first_line, punctuation);
  // next() resets the statement before filling it, so the moved-from object can be used again.
  for (TokenizedStatement statement; tokenizer.next(statement);) statements.push_back(std::move(statement));
  return statements;
}

}  // namespace rt
