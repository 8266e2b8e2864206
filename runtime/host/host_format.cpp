/*
 * Turns a printf-like format and its argument list into a string, picking up a message class on
 * the way. The loop in format_host_text copies plain characters and hands whatever follows a '%'
 * to parse_directive; the resulting Directive decides which arguments are taken and how they are
 * rendered. Numbers go through a conversion rebuilt for snprintf, while names, UTF-16 text and
 * characters are converted and padded here. Arguments must be taken in the order and with the
 * types the format implies, because a va_list cannot check them.
 */
#include "host/host_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rt {
namespace {

// One parsed directive: everything between '%' and the conversion.
struct Directive {
  std::string flags;
  bool star_width = false;
  // Stays -1 when no width is written or a star stands for it; format_host_text then reads the
  // starred value itself.
  int width = -1;
  bool has_precision = false;
  bool star_precision = false;
  int precision = -1;
  std::string length;  // hh, h, l, ll, z, j, t, L
  char conversion = 0;
};

// Counts bytes after the last newline: "ab\ncd" gives 5 - 2 - 1 = 2.
size_t column_of(const std::string& out) {
  size_t line_start = out.rfind('\n');
  return line_start == std::string::npos ? out.size() : out.size() - line_start - 1;
}

// Each continuation byte carries six bits: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The limit counts 16-bit units, not bytes; a negative one means the text ends at its NUL.
std::string utf16_to_utf8(const char16_t* text, int64_t limit) {
  std::string out;
  if (text == nullptr) return out;
  for (int64_t i = 0; limit < 0 || i < limit; ++i) {
    uint32_t unit = text[i];
    if (unit == 0) break;
    // A pair is joined only if its second half also lies within the limit: D83D DE00 gives 0x10000
    // + 0xF400 + 0x200 = U+1F600. A lone surrogate is encoded as it stands.
    if (unit >= 0xD800 && unit < 0xDC00 && (limit < 0 || i + 1 < limit) && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, unit);
  }
  return out;
}

std::string bounded_text(const char* text, int64_t limit) {
  if (text == nullptr) return "(null)";
  if (limit < 0) return text;
  // strnlen never looks past the limit, so a counted name needs no terminator.
  return std::string(text, strnlen(text, static_cast<size_t>(limit)));
}

std::string trim_trailing_blanks(std::string s) {
  size_t end = s.find_last_not_of(' ');
  // A string of blanks alone has no last non-blank and becomes empty.
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// Pads a piece to the directive's width ('-' flag: on the right).
std::string pad(const std::string& piece, const Directive& d, int width) {
  // Width is measured in bytes, and a piece that already fills it is returned uncut.
  if (width <= 0 || static_cast<int>(piece.size()) >= width) return piece;
  std::string blanks(static_cast<size_t>(width) - piece.size(), ' ');
  return d.flags.find('-') != std::string::npos ? piece + blanks : blanks + piece;
}

// Rebuilds the directive with its stars resolved, such as "%-8.2f", leaving out a negative width
// or precision. T must be the type that d.length and the conversion call for, since snprintf
// trusts the text.
template <class T>
std::string printf_piece(const Directive& d, int width, int precision, T value) {
  std::string conversion_text = "%" + d.flags;
  if (width >= 0) conversion_text += std::to_string(width);
  if (precision >= 0) {
    conversion_text += '.';
    conversion_text += std::to_string(precision);
  }
  conversion_text += d.length;
  conversion_text += d.conversion;
  int n = std::snprintf(nullptr, 0, conversion_text.c_str(), value);
  if (n <= 0) return {};
  // The extra byte takes snprintf's terminator and is cut off again below.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), conversion_text.c_str(), value);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns the position after the conversion, or the NUL itself when the format ends early, so the
// caller's loop stops there.
const char* parse_directive(const char* p, Directive& d) {
  while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr) d.flags += *p++;
  if (*p == '*') {
    d.star_width = true;
    ++p;
  } else {
    int w = 0;
    bool any = false;
    while (*p >= '0' && *p <= '9') {
      // Further digits are consumed but ignored, which keeps the number at 999999 or less and the
      // int from overflowing.
      if (w < 100000) w = w * 10 + (*p - '0');
      any = true;
      ++p;
    }
    if (any) d.width = w;
  }
  if (*p == '.') {
    d.has_precision = true;
    ++p;
    if (*p == '*') {
      d.star_precision = true;
      ++p;
    } else {
      int q = 0;
      while (*p >= '0' && *p <= '9') {
        if (q < 100000) q = q * 10 + (*p - '0');
        ++p;
      }
      // A period without digits means precision 0, as in printf.
      d.precision = q;
    }
  }
  // 'z' and 't' are length modifiers only before an integer conversion;
  // otherwise they are the host's class and tab directives.
  while (*p != 0 && std::strchr("hlzjtL", *p) != nullptr) {
    if ((*p == 'z' || *p == 't') && (p[1] == 0 || std::strchr("diouxXn", p[1]) == nullptr)) break;
    d.length += *p++;
  }
  d.conversion = *p;
  return *p != 0 ? p + 1 : p;
}

}  // namespace

LogClass message_class(int64_t number) {
  if (number == 1) return LogClass::kError;
  if (number == 2) return LogClass::kWarning;
  return LogClass::kNote;
}

FormattedText format_host_text(const char* format, va_list args) {
  FormattedText result;
  if (format == nullptr) return result;
  std::string& out = result.text;
  va_list ap;
  // Reading from a copy leaves the caller's list where it was.
  va_copy(ap, args);
  for (const char* p = format; *p != 0;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p;
    Directive d;
    p = parse_directive(p + 1, d);
    // Starred values come before the argument they govern, width first.
    int width = d.star_width ? va_arg(ap, int) : d.width;
    int precision = d.star_precision ? va_arg(ap, int) : d.precision;
    switch (d.conversion) {
      case '%':
        out += '%';
        break;
      case 'z':
        result.kind = message_class(width);
        break;
      case 't':
        // With "ab" on the line and width 5, two blanks are added and the next character lands in
        // column 5. A line already past the column is left alone.
        if (width > 0)
          while (column_of(out) + 1 < static_cast<size_t>(width)) out += ' ';
        break;
      case 'm':
        break;
      case 'v': {
        const char* name = va_arg(ap, const char*);
        const int64_t limit = d.star_width ? (width > 0 ? width : 0) : -1;
        out += trim_trailing_blanks(bounded_text(name, limit));
        break;
      }
      case 's':
      case 'S': {
        const bool wide = d.conversion == 'S' || d.length == "l";
        const void* text = va_arg(ap, const void*);
        // A starred width without a precision is the host's (length, name)
        // pair; otherwise width and precision keep their printf meaning.
        int64_t limit = -1;
        int field = width;
        if (d.has_precision) {
          limit = precision >= 0 ? precision : -1;
        } else if (d.star_width) {
          limit = width > 0 ? width : 0;
          // The starred number has served as the length, so it must not pad as well.
          field = -1;
        }
        std::string piece = wide ? utf16_to_utf8(static_cast<const char16_t*>(text), limit)
                                 : bounded_text(static_cast<const char*>(text), limit);
        // utf16_to_utf8 gives an empty string for null, so the marker is set here.
        if (wide && text == nullptr) piece = "(null)";
        out += pad(piece, d, field);
        break;
      }
      case 'c':
        if (d.length == "l") {
          std::string piece;
          append_utf8(piece, static_cast<uint32_t>(va_arg(ap, int)));
          out += pad(piece, d, width);
        } else {
          out += pad(std::string(1, static_cast<char>(va_arg(ap, int))), d, width);
        }
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        // Shorter types arrive promoted to int, so "h" and "hh" fall to the last branch.
        if (d.length == "ll" || d.length == "j") {
          out += printf_piece(d, width, precision, va_arg(ap, long long));
        } else if (d.length == "l" || d.length == "z" || d.length == "t") {
          out += printf_piece(d, width, precision, va_arg(ap, long));
        } else {
          out += printf_piece(d, width, precision, va_arg(ap, int));
        }
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const double value = d.length == "L" ? static_cast<double>(va_arg(ap, long double))
                                             : va_arg(ap, double);
        if (std::isnan(value)) {
          out += pad(".", d, width);
        } else {
          // The value is a double by now; an "L" left in place would make snprintf expect a long
          // double.
          Directive plain = d;
          plain.length.clear();
          out += printf_piece(plain, width, precision, value);
        }
        break;
      }
      case 'p':
        out += printf_piece(d, width, -1, va_arg(ap, void*));
        break;
      case 'n':
        // With a count (%2n) the host's line skip, which a text of one
        // line has no room for: it writes nothing and takes no argument.
        // Without one, writing through the argument pointer is never done
        // for a caller.
        if (d.width < 0 && !d.star_width) (void)va_arg(ap, void*);
        break;
      default:
        // Not a directive: written as it stands.
        out.append(start, static_cast<size_t>(p - start));
        break;
    }
  }
  va_end(ap);
  return result;
}

int32_t copy_limited(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Sizes are compared as size_t before narrowing, so a very long text cannot wrap.
  const int32_t n = text.size() < static_cast<size_t>(size) ? static_cast<int32_t>(text.size()) : size;
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  if (n < size) buffer[n] = '\0';
  return n;
}

}  // namespace rt
