// Text formatting with the host's directives: the printf directives plus the
// host's own:
//   %*s, %*v  a name given as (32-bit length, pointer): exactly that many
//             characters, stopping early at a NUL; %*v (and %v, a
//             NUL-terminated name) drop the name's trailing blanks;
//   %S, %.*S  UTF-16 text (written as UTF-8); %hs an 8-bit text;
//   %Nt       tab: blanks up to column N of the current line (1-based);
//   %m        the continuation margin of a text line; it writes nothing here;
//   %1z, %2z, %*z  the message class (1 error, 2 warning, any other a note);
//             they write nothing.
// A missing value (NaN) given to a floating-point directive is written as a
// period in the field.
#pragma once

#include <cstdarg>
#include <string>

#include "host/log.h"

namespace rt {

struct FormattedText {
  std::string text;
  LogClass kind = LogClass::kNote;  // from a message-class prefix, if any
};

FormattedText format_host_text(const char* format, va_list args);

// Copies at most `size` characters of `text` into `buffer`, with a NUL only
// when there is room for it; returns the number of characters copied.
int32_t copy_limited(const std::string& text, char* buffer, int32_t size);

// The message class of a class number: 1 error, 2 warning, any other a note.
LogClass message_class(int64_t number);

}  // namespace rt
