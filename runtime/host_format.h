// Text formatting with the host's directives: the printf directives plus the
// host's own (%t, %m, %*v and the message-class prefixes %1z, %2z, %*z).
#pragma once

#include <cstdarg>
#include <string>

#include "log.h"

namespace rt {

struct FormattedText {
  std::string text;
  LogClass kind = LogClass::kNote;  // from a message-class prefix, if any
};

FormattedText format_host_text(const char* format, va_list args);

}  // namespace rt
