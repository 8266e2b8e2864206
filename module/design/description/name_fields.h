// Blank-padded text fields of the parameter names: copying into a field,
// appending to what a field holds, and growing a label by a part.
#pragma once

#include <cstdint>

// The field `width` bytes long := `text` (`length` bytes), cut or
// blank-padded.
void set_field(char* field, int32_t width, const char* text, int64_t length);

// Appends `text` after the field's content without trailing blanks; what
// does not fit within `width` is cut.
void append_to_field(char* field, int32_t width, const char* text, int64_t length);

// Grows a label field by a part: " * " between the two when both hold
// something, then the part without trailing blanks, cut at `width`.
void grow_label(char* label, int32_t width, const char* part, int64_t length);
