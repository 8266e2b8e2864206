// The functions that programming statements may call: each with its name,
// the kinds of its arguments and how long a text it gives can be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programs/program_code.h"

namespace rt {

// How an argument reaches the function.
enum class ArgumentKind : char {
  kNumber = 'n',
  kText = 't',
  kEither = 'e',      // a number or a text, as written
  kShownText = 'c',   // a text; a number is shown as a text first
  kMissingFlag = 'm', // a number or a text; the function sees 1 when it is missing, else 0
  kFormat = 'f',      // a format, written as such (8.2, BEST12., $10.)
};

struct FunctionEntry {
  const char* name;
  ProgramFunction function;
  ProgramFunctionFamily family;
  const char* arguments;  // one ArgumentKind per argument; the last one repeats
  int least;
  int most;
};

// A call's argument count travels in one byte.
inline constexpr int kMaxCallArguments = 255;

// The entry of an upper-case function name, or null.
const FunctionEntry* find_function(const std::string& key);

ArgumentKind argument_kind(const FunctionEntry& f, int position);

// "LOG takes 1 argument", "MIN takes at least 2 arguments", ...
std::string argument_count_text(const FunctionEntry& f);

// The longest text that a call of a text function can give, from the
// lengths of its text arguments (numbers shown as texts count as theirs)
// and the width of its format.
int32_t text_result_length(ProgramFunction function, const std::vector<int32_t>& text_lengths, int32_t format_width);

}  // namespace rt
