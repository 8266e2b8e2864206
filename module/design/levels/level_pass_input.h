// The closures through which a level pass reads its observations from a
// design context, so that the pass sees exactly what the context's own
// closures deliver.
#pragma once

#include <cstdint>

#include "design/levels/design_context.h"
#include "design/levels/level_pass.h"

// Restarts the context's source; the single-threaded pass reads formatted
// values.
int32_t rewind_level_input(LevelizationPass* pass, DesignModel* design);
int32_t next_level_observation(LevelizationPass* pass, DesignModel* design);
// The continuous values, formatted values (single-threaded), raw CLASS
// values and the frequency value of the current observation.
int32_t send_level_values(LevelizationPass* pass, DesignModel* design);

// What a level pass asks the value setter for. The continuous values are
// read where the setter holds them, and the FREQ value comes in the same
// call, so that the observation is copied once. A pass asks only for the
// values its design has: without CLASS variables no CLASS values, without
// FREQ no frequency; with CLASS variables the formatted values when the
// context reads them.
enum class LevelValueRequest : uint8_t { kContinuous, kContinuousAndFrequency, kFormattedClass, kRawClass };
LevelValueRequest choose_level_value_request(const DesignContext* context, const DesignModel* design);

// One observation's values through the context's value setter.
inline int32_t request_level_values(ContextSetValuesFn set_values, DesignContext* context, LevelizationPass* pass,
                                    DesignModel* design, LevelValueRequest request) {
  const double** observed = &pass->observed;
  if (request == LevelValueRequest::kContinuous) return set_values(context, "v", observed);
  double* frequency = design->freq != nullptr ? &design->current_freq : nullptr;
  switch (request) {
    case LevelValueRequest::kContinuous: break;
    case LevelValueRequest::kContinuousAndFrequency: return set_values(context, "vf", observed, frequency);
    case LevelValueRequest::kFormattedClass:
      return set_values(context, "vcubf", observed, pass->formatted, pass->raw_numbers, pass->raw_texts, frequency);
    case LevelValueRequest::kRawClass:
      return set_values(context, "vubf", observed, pass->raw_numbers, pass->raw_texts, frequency);
  }
  return 0;
}
int32_t call_observation_hook(LevelizationPass* pass);

// Replaces a pass's default closures by these, the pass reading from
// `context`.
void read_pass_through_context(LevelizationPass* pass, DesignContext* context);
