// Splits a step's text into statements and each statement into tokens:
// names, compound names (a.b), quoted strings, name literals ('a b'n),
// date, time and datetime constants, integers, numbers, missing values
// (. .A ._), formats (best12. $char8.) and punctuation. A statement ends
// at its semicolon, which becomes its last token.
#pragma once

#include <string>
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

// `punctuation` lists the punctuation symbols of the grammar (such as "<="
// or "**"); the longest one that matches is taken.
std::vector<TokenizedStatement> tokenize_step(const std::string& text, int first_line,
                                              const std::vector<std::string>& punctuation);

}  // namespace rt
