// A feature whose subsystem is not built yet: the step says so and ends as
// an unsupported feature, never silently and never with code 0.
#pragma once

// Writes message 405/9001 naming the feature and ends the step with 3000.
void end_step_feature_not_available(const char* feature);
