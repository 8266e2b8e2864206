// The host's formatting extension ("kqefmt"), loaded by name through the
// kernel services: format objects bound to one variable of an input data
// set, that turn a raw value of the variable into its formatted text as
// the data set delivers it at a given width. A format object keeps what it
// needs of the variable and may be called from any thread, by several at
// once.
#pragma once

#include <cstdint>

struct DataSetHandle;

struct LevelFormat {
  // Formats `value` (a double for a numeric variable; `length` bytes of
  // text for a character variable) into exactly `width` bytes of `output`:
  // the formatted text left-aligned and blank-padded, as the data set's
  // formatted value of that width. Returns the bytes written, or 0 when the
  // width is not within 1 .. capacity or the value cannot be formatted.
  int64_t (*format)(const LevelFormat* format, const void* value, int64_t length, int32_t width, char* output,
                    int64_t capacity);
};

struct LevelFormatExtension {
  void* word0;
  void* word1;
  void (*release)(LevelFormatExtension* extension);
  // A format object for variable `variable` (1-based) of the input data
  // set, or null when there is no such variable.
  LevelFormat* (*bind)(LevelFormatExtension* extension, DataSetHandle* input, int32_t variable);
  // Ends a format object that `bind` gave.
  void (*unbind)(LevelFormatExtension* extension, LevelFormat* format);
};
static_assert(sizeof(void*) == 8 && __builtin_offsetof(LevelFormatExtension, release) == 16);
