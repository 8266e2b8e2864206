// The library's access to host options: four small routines over the host's
// name-value store (UTF-16 names; a length of 0 or less reads the name up to
// its terminator). Each traces every lookup through the kernel logger while
// the option "OSENV.QAX_KQNR_DEBUG" is set, and turns every host failure into
// its default after reporting it.
#pragma once

#include <cstdint>

// Reads an option as text into `buffer` (at most capacity - 1 units, then a
// terminator). Returns the length read, 0 when the option is absent or
// cannot be read.
int64_t kqnrtget(const char16_t* name, int64_t length, char16_t* buffer, int64_t capacity);

// Reads an option as a double; the default when it is absent or unreadable.
double kqnrdget(const char16_t* name, int64_t length, double default_value);

// A countdown kept in the option itself: returns the count left after this
// use and stores it back. An option without a value starts at the default
// (returned unchanged on that first use); an unreadable one restarts at 100.
// The use that reaches 0 writes the limit notice; later uses return -1.
int64_t kqnrlimit(const char16_t* name, int64_t length, int64_t default_count);

// One keyword of a kqnrlook list (upper case); a null keyword ends the list.
struct OptionKeyword {
  const char16_t* keyword;
  int32_t value;
};
// The value paired with the keyword that the option's value equals (any case,
// trailing blanks ignored), or the default. A value that matches no keyword
// is reported once and erased.
int32_t kqnrlook(const char16_t* name, int64_t length, int32_t default_value, const OptionKeyword* keywords);
