// The words that split a program into steps where they begin a statement:
// PROC begins a step, RUN or QUIT ends it. Upper-case words.
#pragma once

#include <string_view>

namespace rt {

inline bool begins_step(std::string_view upper_word) { return upper_word == "PROC"; }
inline bool ends_step(std::string_view upper_word) { return upper_word == "RUN" || upper_word == "QUIT"; }

}  // namespace rt
