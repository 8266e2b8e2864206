// The serial level pass of a design through its design context: the levels
// of every CLASS variable (with their order, reference level and coding
// matrix) and the range of every continuous variable, read once from the
// context's observation source.
#pragma once

#include <cstdint>

struct DesignContext;

enum DesignLevelResult : int32_t {
  kLevelsCollected = 0,
  kReferenceNotLevel = 2,   // a REF= text matched no level (message 172/394 written)
  kLevelInputUnreadable = 7,  // the input could not be restarted or read to its end
};

// Installs the context's default closures into its empty slots, resolves
// the variable references by name and, unless the design already has its
// levels and ranges, runs the level pass and builds the level tables. A
// threaded pass that kept its workers' raw-value caches for the
// level-combination pass leaves them, indexed, in the context's worker set.
int32_t collect_design_levels(DesignContext* context);

// Ends the caches a level pass left in the context, if any.
void release_kept_caches(DesignContext* context);
