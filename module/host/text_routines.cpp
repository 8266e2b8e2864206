/*
 * Text helpers for byte strings and UTF-16 units with explicit lengths: trimming, justifying,
 * padding, comparing, searching and number formatting. The comparisons treat a shorter text as if
 * blanks followed it, and share difference_at and compare_tail so that their result gives both the
 * order and the position of the first difference. Upcasing and name comparison go to the host when
 * a locale collation is active, and otherwise use the host vector's table. The UTF-16 case
 * functions share map_case.
 */
#include "host/text_routines.h"

#include <cstring>

#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/utf16_case_tables.h"

namespace {

constexpr unsigned char kBlank = ' ';
constexpr uint64_t kEightBlanks = 0x2020202020202020ull;

// Copying through memcpy allows a load from any alignment. The callers only test for equality, so
// byte order does not matter.
uint64_t load8(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The mapping of one unit by a delta table and its exception list.
char16_t map_case(char16_t unit, const int8_t* deltas, const CaseException* exceptions) {
  // The page index gives where the unit's page starts in the delta table; a negative entry means
  // that no unit of the page changes.
  const int16_t offset = kCasePageIndex[unit / kCasePageSize];
  if (offset < 0) return unit;
  const int8_t delta = deltas[offset + unit % kCasePageSize];
  // A delta is one signed byte, so one value is set aside to send the unit to the exception list
  // instead.
  if (delta != kCaseExceptionDelta) return static_cast<char16_t>(unit + delta);
  // An entry with from equal to 0 ends the list; a unit not found in it stays as it is.
  for (const CaseException* e = exceptions; e->from != 0; ++e)
    if (e->from == unit) return static_cast<char16_t>(e->to);
  return unit;
}

// Result of a comparison at 1-based position i: -i when a's byte is the
// smaller.
int64_t difference_at(int64_t i, unsigned a, unsigned b) { return a < b ? -i : i; }

// Where the shorter text runs out, it counts as blanks: the first non-blank
// byte of the longer one decides.
int64_t compare_tail(const unsigned char* longer, int64_t from, int64_t to, bool a_is_longer,
                     const uint8_t* upper) {
  // Comparing "ab" with "abc" starts here at index 2: 'c' is above a blank and b is the longer, so
  // the result is -3.
  for (int64_t i = from; i < to; ++i) {
    const unsigned c = upper != nullptr ? upper[longer[i]] : longer[i];
    if (c != kBlank) return a_is_longer ? difference_at(i + 1, c, kBlank) : difference_at(i + 1, kBlank, c);
  }
  return 0;
}

}  // namespace

// Drops trailing blanks eight at a time while a whole block is blank, then singly. Ten blanks take
// one block step and two single steps.
int64_t trimmed_length(const char* text, int64_t length) {
  if (text == nullptr || length <= 0) return 0;
  int64_t end = length;
  while (end >= 8 && load8(text + end - 8) == kEightBlanks) end -= 8;
  while (end > 0 && text[end - 1] == ' ') --end;
  return end;
}

int64_t trimmed_length_utf16(const char16_t* text, int64_t count) {
  if (text == nullptr) return 0;
  while (count > 0 && text[count - 1] == u' ') --count;
  // A negative count skips the loop and is answered with 0.
  return count > 0 ? count : 0;
}

// Moves the text of a blank-padded field to the left, centre or right in place, and reports its
// length and new start. Another mode moves nothing but still reports both.
void justify_field(char* field, int32_t length, char mode, int32_t* content_length, int32_t* start) {
  int32_t leading = 0;
  while (leading < length && field[leading] == ' ') ++leading;
  const int32_t b = length - leading;
  // An empty or wholly blank field has nothing to move, so length and start are both 0.
  if (b <= 0) {
    if (content_length != nullptr) *content_length = 0;
    if (start != nullptr) *start = 0;
    return;
  }
  int32_t p = b;
  while (p > 0 && field[leading + p - 1] == ' ') --p;
  int32_t d = 0;
  // In a field of 7 with "ab" at index 2, b is 5 and p is 2. Centring gives d = 5 - 10 / 2 = 0,
  // left gives 5 - 7 = -2 and right gives 5 - 2 = 3, so the text starts at 2, 0 or 5. When the
  // blanks are odd in number, centring leaves the extra one on the right.
  switch (mode) {
    case 'C':
    case 'c': d = b - (length + p + 1) / 2; break;
    case 'L':
    case 'l': d = b - length; break;
    case 'R':
    case 'r': d = b - p; break;
    default: break;
  }
  const int32_t from = leading;
  const int32_t to = leading + d;
  if (d != 0) {
    // The old and new ranges may overlap, which memmove allows and memcpy would not.
    std::memmove(field + to, field + from, static_cast<size_t>(p));
    // Blank what the move uncovered: the old range less the new one.
    for (int32_t i = from; i < from + p; ++i)
      if (i < to || i >= to + p) field[i] = ' ';
  }
  if (content_length != nullptr) *content_length = p;
  if (start != nullptr) *start = to;
}

int32_t copy_padded(const char* source, int32_t source_length, char* destination, int32_t width) {
  const bool nul_mode = width < 0;
  // A negative width asks for NUL-terminated output in -width bytes: -9 leaves room for 8
  // characters and the NUL. Otherwise the field is filled with blanks and has no terminator.
  const int32_t room = nul_mode ? -width - 1 : width;
  if (source == nullptr) {
    if (nul_mode) {
      destination[0] = '\0';
    } else {
      std::memset(destination, ' ', static_cast<size_t>(room));
    }
    return 0;
  }
  const int32_t n = source_length < 0 ? 0 : (source_length < room ? source_length : room);
  std::memmove(destination, source, static_cast<size_t>(n));
  if (nul_mode) {
    destination[n] = '\0';
  } else {
    std::memset(destination + n, ' ', static_cast<size_t>(room - n));
  }
  // The count covers the copied bytes only, without padding or NUL, so a result below
  // source_length means the text was cut.
  return n;
}

// An empty range answers 1, since no byte in it differs.
int32_t is_all_byte(int32_t value, const void* data, int64_t n) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto wanted = static_cast<unsigned char>(value);
  for (int64_t i = 0; i < n; ++i)
    if (bytes[i] != wanted) return 0;
  return 1;
}

int32_t is_all_char(char character, const char* text, int64_t n) { return is_all_byte(character, text, n); }

void replace_byte(char* buffer, int64_t length, char new_byte, char old_byte) {
  for (int64_t i = 0; i < length; ++i)
    if (buffer[i] == old_byte) buffer[i] = new_byte;
}

int32_t compare_names_upcased(const char* a, int32_t length_a, const char* b, int32_t length_b,
                              int32_t option) {
  const HostVector* vector = module_globals().host_vector;
  const LocaleRecord* locale = vector->locale;
  // An active collation hands the whole comparison to the host; option is used only on that path.
  if (locale != nullptr && locale->collation != nullptr && locale->collation->activity > 0)
    return host_compare_names_locale(a, length_a, b, length_b, option);
  const uint8_t* upper = vector->upper_case_table;
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  const int32_t common = length_a < length_b ? length_a : length_b;
  for (int32_t i = 0; i < common; ++i) {
    const unsigned ca = upper[ua[i]];
    const unsigned cb = upper[ub[i]];
    // The first difference decides, with its position counted from 1: "X1" against "X2" gives -2.
    if (ca != cb) return static_cast<int32_t>(difference_at(i + 1, ca, cb));
  }
  if (length_a < length_b) return static_cast<int32_t>(compare_tail(ub, common, length_b, false, upper));
  if (length_b < length_a) return static_cast<int32_t>(compare_tail(ua, common, length_a, true, upper));
  return 0;
}

// Upcases in place byte by byte, so the length stays the same on the table path.
void upcase_text(char* text, int32_t length) {
  const HostVector* vector = module_globals().host_vector;
  const LocaleRecord* locale = vector->locale;
  if (locale != nullptr && locale->collation != nullptr && locale->collation->activity > 0) {
    host_upcase_text(text, length);
    return;
  }
  for (int32_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(vector->upper_case_table[static_cast<unsigned char>(text[i])]);
}

// Compares bytes without case mapping, blanks standing in for the shorter text's missing end. A
// null text counts as empty, and so equals a text of blanks.
int64_t compare_padded(const char* a, int64_t length_a, const char* b, int64_t length_b) {
  if (a == nullptr || length_a < 0) length_a = 0;
  if (b == nullptr || length_b < 0) length_b = 0;
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  const int64_t common = length_a < length_b ? length_a : length_b;
  int64_t i = 0;
  while (i + 8 <= common && load8(ua + i) == load8(ub + i)) i += 8;
  // The eight-byte loop stops at a block that differs without saying where, so the bytes are
  // looked at singly to find the position and the order.
  for (; i < common; ++i)
    if (ua[i] != ub[i]) return difference_at(i + 1, ua[i], ub[i]);
  if (length_a < length_b) return compare_tail(ub, common, length_b, false, nullptr);
  if (length_b < length_a) return compare_tail(ua, common, length_a, true, nullptr);
  return 0;
}

// Gives the index from 0 of the first match, or -1 when there is none or nothing to search.
int64_t find_byte(const void* data, int64_t n, int32_t byte) {
  if (data == nullptr || n <= 0) return -1;
  const void* hit = std::memchr(data, static_cast<unsigned char>(byte), static_cast<size_t>(n));
  return hit == nullptr ? -1 : static_cast<const unsigned char*>(hit) - static_cast<const unsigned char*>(data);
}

int64_t find_first_not_in_set(const char* text, int64_t length, const char* set, int64_t set_length) {
  if (text == nullptr || length <= 0) return -1;
  // With an empty set the very first character is already outside it.
  if (set == nullptr || set_length <= 0) return 0;
  for (int64_t i = 0; i < length; ++i)
    if (std::memchr(set, static_cast<unsigned char>(text[i]), static_cast<size_t>(set_length)) == nullptr)
      return i;
  return -1;
}

int64_t find_text(const char* text, int64_t length, const char* pattern, int64_t pattern_length) {
  // An empty pattern is found at 0 even in a null text, so this test comes before the one on text.
  if (pattern_length == 0 || (pattern == nullptr && pattern_length <= 0)) return 0;
  if (pattern == nullptr) return -1;
  // A negative pattern length means the pattern is NUL-terminated and is measured here.
  if (pattern_length < 0) pattern_length = static_cast<int64_t>(std::strlen(pattern));
  if (pattern_length == 0) return 0;
  if (text == nullptr || length <= 0) return -1;
  for (int64_t i = 0; i + pattern_length <= length; ++i)
    if (std::memcmp(text + i, pattern, static_cast<size_t>(pattern_length)) == 0) return i;
  return -1;
}

int32_t format_integer_field(int32_t value, char* buffer, int32_t width) {
  // Digits from the last byte backwards; 64 bits so that the most negative
  // value has a magnitude.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  // The longest value, -2147483648, takes 11 characters.
  char digits[16];
  int32_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The digits are stored last one first, so the sign goes in at the end: -42 is held as "24-" and
  // comes out as "  -42" in a width of 5.
  if (value < 0) digits[n++] = '-';
  // Without a positive width the buffer is left untouched; a number that is merely too long fills
  // it with asterisks below.
  if (width <= 0) return kStatusNumberTooWide;
  if (n > width) {
    std::memset(buffer, '*', static_cast<size_t>(width));
    return kStatusNumberTooWide;
  }
  std::memset(buffer, ' ', static_cast<size_t>(width - n));
  for (int32_t i = 0; i < n; ++i) buffer[width - 1 - i] = digits[i];
  return 0;
}

// Cuts one run of bytes into consecutive pieces. The source must hold the sum of the lengths, and
// a piece must not overlap its destination.
void scatter_pieces(const char* source, char* const* destinations, int32_t count, const uint16_t* lengths) {
  for (int32_t i = 0; i < count; ++i) {
    std::memcpy(destinations[i], source, lengths[i]);
    source += lengths[i];
  }
}

int64_t safe_strlen(const char* text) { return text == nullptr ? 0 : static_cast<int64_t>(std::strlen(text)); }

int64_t safe_wcslen(const char16_t* text) {
  if (text == nullptr) return 0;
  int64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void fold_case_utf16(char16_t* text, int64_t count) {
  HostLocaleService* locale = module_globals().kernel_services != nullptr
                                  ? module_globals().kernel_services->locale_service
                                  : nullptr;
  for (int64_t i = 0; i < count; ++i) {
    // Units up to 127 use the built-in tables even when a locale service exists. Units are
    // converted one for one, so the count never changes.
    if (locale != nullptr && text[i] > 127) {
      text[i] = static_cast<char16_t>(locale->convert_case(locale, text[i], 1));
    } else {
      text[i] = map_case(text[i], kUpperCaseDeltas, kUpperCaseExceptions);
    }
  }
}

// Compares through the lower-case tables, without asking the locale service. Unlike the padded
// comparisons, texts of different lengths are never equal, even if only blanks follow.
bool equal_ignore_case_utf16(const char16_t* a, int64_t count_a, const char16_t* b, int64_t count_b) {
  if (count_a != count_b) return false;
  for (int64_t i = 0; i < count_a; ++i)
    if (map_case(a[i], kLowerCaseDeltas, kLowerCaseExceptions) !=
        map_case(b[i], kLowerCaseDeltas, kLowerCaseExceptions))
      return false;
  return true;
}
