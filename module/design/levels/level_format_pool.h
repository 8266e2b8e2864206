// The format pool of the threaded level pass: for every worker and every
// CLASS variable a format object of the host's formatting extension bound
// to the variable, and per worker a slot through which the worker hands a
// raw value in and takes its formatted level text out. Each worker uses
// only its own slot, so the workers format side by side.
#pragma once

#include <cstdint>

struct DataSetHandle;
struct HostPool;
struct LevelFormat;
struct LevelFormatExtension;
struct FormatPool;

struct FormatSlot {
  char* output;            // the formatted text
  int64_t output_length;   // bytes of it; 0 after a failure
  double raw_number;       // the input of a numeric variable
  const char* raw_text;    // the input of a character variable, where the worker holds it
  int32_t raw_length;
  LevelFormat** formats;   // this worker's format object per variable
  FormatPool* pool;
};

struct FormatPool {
  int32_t worker_count;
  int32_t variable_count;
  int32_t maximum_width;       // of the level texts
  int32_t* types;              // per variable: 1 numeric, 2 character
  int32_t* level_widths;       // per variable: the width of its level texts
  int32_t* variable_numbers;
  DataSetHandle* input;
  HostPool* pool;
  LevelFormatExtension* extension;
  FormatSlot* slots;           // one per worker
};

enum FormatPoolError : int32_t {
  kFormatPoolDone = 0,
  kFormatPoolUnavailable = 1,   // a pool, buffer, extension or format object could not be made
  kFormatPoolBadArguments = 2,  // no variables, or no workers
};

enum FormatValueResult : int32_t {
  kFormatDone = 0,
  kFormatNoPool = 1,
  kFormatBadIndex = 2,          // the output is left as it was
  kFormatNoText = 3,            // the format gave no text: output length 0
};

// A pool for `count` variables of `input` (their numbers, types and level
// widths) and `workers` slots, or null with the error code.
FormatPool* create_format_pool(DataSetHandle* input, const int32_t* numbers, const int32_t* types,
                               const int32_t* level_widths, int32_t count, int32_t workers, int32_t* error);

// Releases every format object, the extension and the pool; sets the
// pointer to null. A null pool does nothing.
void release_format_pool(FormatPool** pool);

// Formats the slot's raw value of variable `variable` at its level width.
int32_t format_level_value(FormatSlot* slot, int32_t variable);
