// Blank-padded names and texts: measuring, justifying, copying, comparing,
// searching and converting fields with explicit lengths.
#pragma once

#include <cstdint>

int64_t trimmed_length(const char* text, int64_t length);
int64_t trimmed_length_utf16(const char16_t* text, int64_t count);
void justify_field(char* field, int32_t length, char mode, int32_t* content_length, int32_t* start);
int32_t copy_padded(const char* source, int32_t source_length, char* destination, int32_t width);
int32_t is_all_byte(int32_t value, const void* data, int64_t n);
int32_t is_all_char(char character, const char* text, int64_t n);
void replace_byte(char* buffer, int64_t length, char new_byte, char old_byte);
int32_t compare_names_upcased(const char* a, int32_t length_a, const char* b, int32_t length_b,
                              int32_t option);
// Upper-cases a text in place: through the host's locale when a collation
// is active, else through the host's upper-case table (as the names are
// compared above).
void upcase_text(char* text, int32_t length);
int64_t compare_padded(const char* a, int64_t length_a, const char* b, int64_t length_b);
int64_t find_byte(const void* data, int64_t n, int32_t byte);
int64_t find_first_not_in_set(const char* text, int64_t length, const char* set, int64_t set_length);
int64_t find_text(const char* text, int64_t length, const char* pattern, int64_t pattern_length);
int32_t format_integer_field(int32_t value, char* buffer, int32_t width);
void scatter_pieces(const char* source, char* const* destinations, int32_t count,
                    const uint16_t* lengths);
int64_t safe_strlen(const char* text);
int64_t safe_wcslen(const char16_t* text);
void fold_case_utf16(char16_t* text, int64_t count);
bool equal_ignore_case_utf16(const char16_t* a, int64_t count_a, const char16_t* b, int64_t count_b);
