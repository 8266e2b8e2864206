// The current observation in the form the design uses: continuous values
// (rescaled unless the design keeps them as read), CLASS level indices,
// each effect's continuous product and level-combination index, and a
// verdict on whether the observation can be used, as a validity mask.
#pragma once

#include <cstdint>

struct DesignContext;
struct LevelWorkerSet;

enum ValidityBit : int32_t {
  kMaskUnusableWeight = 0x01,  // weight or frequency missing or not above 0
  kMaskNoDesignRow = 0x02,     // the observation cannot give a design row
  kMaskResponseMissing = 0x04, // a response, censoring or extra value missing
  kMaskLevelAbsent = 0x08,     // a CLASS value is not a level (with 0x02)
  kMaskNumericMissing = 0x10,  // a continuous value missing (with 0x02)
  kMaskEffectProblem = 0x20,   // a missing continuous product, an absent combination
  kMaskEmptyMember = 0x40,     // a MULTIMEMBER member without levels was accepted
};

// Delivers the current observation through the context's value setter
// ("zcywf") and judges it. The response buffer receives response_count
// doubles, the weight and frequency slots one double each (written only
// when the context has WEIGHT or FREQ variables); any of them may be null.
// Writes no message.
int32_t load_observation_values(DesignContext* context, double* responses, double* weight, double* frequency);

// The same with each CLASS level found by the observation's raw value in the
// kept, indexed caches of a threaded level pass (level_value_caches.h); the
// observation's values are then read formatted only when the caches do not
// hold one of its raw values. The levels, and so the verdict, are those of
// load_observation_values.
int32_t load_observation_values_from_caches(DesignContext* context, LevelWorkerSet* caches, double* responses,
                                            double* weight, double* frequency);
