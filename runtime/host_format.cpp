/*
 * Formats with vsnprintf into a fixed buffer, cutting the text at 4095 characters.
 */
#include "host_format.h"

#include <cstdio>

namespace rt {

FormattedText format_host_text(const char* format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return {buffer, LogClass::kNote};
}

}  // namespace rt
