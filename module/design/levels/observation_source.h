// The default observation closures of a design context: reading the input
// data set (or the alternative source of a BY-group clone) from the start,
// observation by observation.
#pragma once

#include <cstdint>

struct DesignContext;

// 1 when an observation was made current, 0 at the end of the data or after
// a failed read; a failed read is reported by the host and remembered in the
// context (read_failed), so a pass never takes the previous observation for
// a new one.
int32_t fetch_next_observation(DesignContext* context, void* word1, void* word2);
int32_t fetch_next_observation_alt(DesignContext* context, void* word1, void* word2);

// Restarts the input: 1 when the host refused, else 0.
int32_t rewind_observation_input(DesignContext* context, void* word1, void* word2);
int32_t rewind_observation_input_alt(DesignContext* context, void* word1, void* word2);

// Installs the default closures into the empty slots: rewind and
// next_observation by the design's alternative-input flag, and set_values.
void install_default_closures(DesignContext* context);

// Points each response at the level index of the CLASS variable that is the
// same input variable, if any.
void link_response_levels(DesignContext* context);
