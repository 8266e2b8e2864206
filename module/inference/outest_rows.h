// The OUTEST= rows of a BY group (outest_rows.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

// The estimates of the group's fit (with COVOUT their covariance).
void write_outest_rows(ProcedureState* state);
// Under BAYES, the OUTEST= rows of the maximum-likelihood estimates the
// analysis starts from: the BAYES record's interval parameters and
// coefficients (`mle`, `parm_mask`) and, with COVOUT, their covariance
// `covariance` (packed over them).
void write_outest_bayes_mle(ProcedureState* state, const double* covariance);
