/*
 * Names the feature in a message before ending the step with the unsupported code.
 */
#include "frontend/feature_not_available.h"

#include "frontend/messages.h"
#include "host/host_entries.h"

void end_step_feature_not_available(const char* feature) {
  host_write_message(kCatalogueProcedure, kMessageNotYetAvailable, feature);
  host_end_step(kCodeUnsupported, 0);
}
