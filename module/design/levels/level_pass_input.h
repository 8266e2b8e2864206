// The closures through which a level pass reads its observations from a
// design context, so that the pass sees exactly what the context's own
// closures deliver.
#pragma once

#include <cstdint>

struct LevelizationPass;
struct DesignModel;

// Restarts the context's source; the single-threaded pass reads formatted
// values.
int32_t rewind_level_input(LevelizationPass* pass, DesignModel* design);
int32_t next_level_observation(LevelizationPass* pass, DesignModel* design);
// The continuous values, formatted values (single-threaded), raw CLASS
// values and the frequency value of the current observation.
int32_t send_level_values(LevelizationPass* pass, DesignModel* design);
int32_t call_observation_hook(LevelizationPass* pass);

// Replaces a pass's default closures by these, the pass reading from
// `context`.
void read_pass_through_context(LevelizationPass* pass, struct DesignContext* context);
