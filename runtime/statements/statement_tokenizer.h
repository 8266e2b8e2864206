// Splits a step's text into statements and each statement into tokens:
// names, compound names (a.b), quoted strings, name literals ('a b'n),
// date, time and datetime constants, integers, numbers, missing values
// (. .A ._), formats (best12. $char8.) and punctuation. A statement ends
// at its semicolon, which becomes its last token.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

enum class TokenShape {
  kWord,
  kCompound,
  kQuoted,
  kNameLiteral,
  kDate,
  kTime,
  kDateTime,
  kInteger,
  kReal,
  kMissing,
  kFormat,
  kPunctuation,
  kEndOfStatement,
};

struct Token {
  TokenShape shape;
  std::string source;  // the token as written
  std::string value;   // quoted strings: the text between the quotes; words: upper case
  double number = 0;   // integers and numbers
  int line = 0;
  int column = 0;
  size_t offset = 0;   // byte offset of the token in the step's text
};

struct TokenizedStatement {
  std::vector<Token> tokens;  // ends with the kEndOfStatement token
  std::string error;          // a token that could not be read: what
  int error_line = 0;         // and where
  int error_column = 0;
};

// Names are at most this long.
inline constexpr size_t kMaxNameLength = 32;

// Reads the statements of a text one at a time, so that a caller done with
// a statement's tokens need not hold them while it reads the next. The text
// must outlive the tokenizer. `punctuation` lists the punctuation symbols of
// the grammar (such as "<=" or "**"); the longest one that matches is taken.
class StatementTokenizer {
 public:
  StatementTokenizer(std::string_view text, int first_line, const std::vector<std::string>& punctuation);
  ~StatementTokenizer();
  StatementTokenizer(const StatementTokenizer&) = delete;
  StatementTokenizer& operator=(const StatementTokenizer&) = delete;

  // The next statement; false after the last one.
  bool next(TokenizedStatement& statement);

 private:
  class Scanner;
  std::unique_ptr<Scanner> scanner_;
};

// Every statement of the text at once.
std::vector<TokenizedStatement> tokenize_step(std::string_view text, int first_line,
                                              const std::vector<std::string>& punctuation);

}  // namespace rt
