#include "frontend/step_driver.h"

#include "frontend/messages.h"
#include "host/host_entries.h"

void run_procedure_step() {
  // The statement walk and the BY-group loop are not built yet: say so and
  // end the step as an unsupported feature.
  host_write_message(kCatalogueProcedure, kMessageNotYetAvailable, "the procedure step");
  host_end_step(kCodeUnsupported, 0);
}
