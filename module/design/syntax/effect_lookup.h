// Looking names up while effects are parsed: a variable of the input data
// set, an EFFECT name, an extra name or a factor name becomes a raw code;
// classification turns a variable number into its position in the step's
// variable lists, appending variables met for the first time.
#pragma once

#include <cstdint>

struct ParserToken;
struct OptionSlot;

// The raw code of a name: a variable number of the input data set, an
// extra-name code or a constructed-effect code (then *constructed is set);
// in FACTORS mode the factor position. -1 on failure (message written, parse
// completion code set).
int32_t lookup_effect_name_token(ParserToken* token, bool* constructed);
int32_t lookup_effect_name_text(const char* text, int32_t length, bool* constructed);

// The position of a response-effect member among the statement's response
// names (or, without them, among the CLASS variables); -1 on failure.
int32_t lookup_response_name(ParserToken* token);

// The member list type (kMemberContinuous, kMemberCrossed, kMemberExtraName
// or kMemberConstructed) and position of a raw code; a variable met for the
// first time is appended to variable list `list`.
int32_t classify_effect_variable(int32_t raw, int32_t list, int32_t* position, bool constructed);

// Appends one 32-bit item to a host list through the parser; a failure ends
// the step (2000 for a parse failure, 1016 without memory).
int32_t append_list_item(OptionSlot* list, int32_t value);

// The token's text (at most 32 characters) in a buffer of kTokenBufferSize
// bytes, as the host gives it in `mode`: kTokenTextPlain, or kTokenTextName
// for a name; its length.
inline constexpr int32_t kTokenBufferSize = 33;
inline constexpr int32_t kTokenTextPlain = 100;
inline constexpr int32_t kTokenTextName = 102;
int32_t token_text(ParserToken* token, char* buffer, int32_t mode);

// The text of a name with the quotes of a name literal ('x y'n) removed.
void strip_name_literal(const char** text, int32_t* length);

// True when the two names are equal, ignoring case and trailing blanks.
bool same_name(const char* a, int32_t length_a, const char* b, int32_t length_b);
