// The levelization of a design: from a description whose variables and
// effects are known to one whose columns are known. It reads the context's
// observation source for the levels of every CLASS variable and the range
// of every continuous variable (unless the design has them already), for
// the observed level combinations of every effect of a less-than-full-rank
// design, then counts every effect's columns and, unless the caller names
// the columns itself, lays out the levels behind every column and gives
// each column a unique name and a label.
#pragma once

#include <cstdint>

struct DesignContext;

enum LevelizeResult : int32_t {
  kLevelizeDone = 0,
  kLevelizeNoUsableObservations = 1,  // a CLASS variable without levels or a continuous one without values
  kLevelizeReferenceNotLevel = 2,     // a REF= text matched no level (message written)
  kLevelizeConstructedFailed = 6,     // the constructed-effect data pass failed (messages written)
  kLevelizeInputUnreadable = 7,       // the input could not be restarted or read to its end
};

// Levelizes the context's design. The per-observation arrays of the context
// (values, levels, formatted values, coding work, response level slots)
// are allocated again from the context's pool.
int32_t levelize_design(DesignContext* context);
