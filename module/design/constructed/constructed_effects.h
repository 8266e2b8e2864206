// The constructed effects of a step: every EFFECT statement becomes one or
// more ConstructedEffectEntry records of the design (a SPLINE split per
// variable, scale or column, a POLYNOMIAL per term), built from the
// statement alone; the data pass completes them later.
#pragma once

#include <cstdint>

struct DataSetHandle;
struct DesignModel;
struct EffectEntryRange;

// The name of an EFFECT statement's effect, as message arguments take it.
struct EffectName {
  const char* text;
  int32_t length;
};

// Builds the entries of every EFFECT statement of the step into the design
// and the EffectEntryRange array into `ranges`. 0 on success (also without
// EFFECT statements), with the design's built flag set; nonzero after a
// failure, its messages written (the last naming the statement's line) and
// the design's completion code raised.
int32_t build_constructed_effects(DesignModel* design, DataSetHandle* input, EffectEntryRange** ranges);

// The index of the ClassVariable of a host variable number, or -1.
int32_t find_class_variable(const DesignModel* design, int32_t number);
// 1 when any of the numbers has a ClassVariable, else 0.
int32_t any_class_variable(const DesignModel* design, int32_t count, const int32_t* numbers);
// Makes sure the variable has a ClassVariable (a new one gets the design's
// defaults and its level-text width); returns its index.
int32_t add_class_variable(DataSetHandle* input, DesignModel* design, int32_t number);
// Writes the numeric-variable index of every positive number of the list
// into `indices` (new records are appended to the design) and sets each
// handled number to 0. 1 when a listed variable is not numeric: its index
// is then not valid and the caller refuses the statement.
int32_t register_numeric_variables(DataSetHandle* input, DesignModel* design, int32_t count, int32_t* numbers,
                                   int32_t* indices);
// Moves the distinct numbers to the front in order of first occurrence
// (dropping -1) and returns their count.
int32_t remove_duplicate_numbers(int32_t* numbers, int32_t count);
