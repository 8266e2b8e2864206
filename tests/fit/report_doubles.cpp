// Doubles of the fit-results tables, which the fit calls after a fit: the
// tests of the fit check what the fit leaves in the state.
#include "fit/fit_routines.h"

int32_t print_fit_results(ProcedureState*, int32_t) { return 0; }
int32_t print_iteration_history(ProcedureState*) { return 0; }
