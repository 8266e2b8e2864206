// The output data sets of a step, each defined once before the first BY
// group: created with room for its variables, the variables defined in a
// fixed order and bound to the fields the writers fill, and opened. The
// writers (the OUTPUT statistics, the OUTEST= rows, the robust covariance)
// add the observations group by group.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// 0 when the data set was defined and opened; 1 when the host could not
// create it (the host's error code, when positive, has been reported).
//
// OUTPUT OUT=: every input variable, then the statistics of the OUTPUT
// statement bound to the slots of `statistic_row`.
int32_t define_output_data_set(ProcedureState* state);
// OUTEST=: the BY variables, _TIES_, _TYPE_, _STATUS_ and _NAME_ (bound to
// `outest_row`), one variable per parameter (bound by position in the row
// the writer supplies: the coefficients, then the OFFSET= value) and
// _LNLIKE_.
int32_t define_outest_data_set(ProcedureState* state);
// The score residuals of COVS (OUTSCORES=): the BY variables, Seq and the
// ID variables (bound to the observation record) and SR1 ... SRp (bound by
// position in the row the robust-covariance pass supplies).
int32_t define_score_residual_data_set(StepSettings* settings, DesignRoom* design, PreparedData* data,
                                       OutputSetup* output_setup);
// The DIRADJ survival differences of BASELINE (OUTDIFF=).
int32_t define_survival_difference_data_set(ProcedureState* state);
