// The ParmInfo table of a Bayesian analysis: for every design column its
// parameter name, its model effect and the level (or label) of each CLASS
// variable and constructed effect of the model that the column stands
// for, blank where the column's effect has no such member. A model of
// continuous covariates alone has no ParmInfo table.
#pragma once

#include "design/description/design_copies.h"
#include "design/description/design_model.h"
#include "frontend/ground/procedure_state.h"

// `names` holds one name per design column of `design`.
void write_parm_info_table(ProcedureState* state, const DesignModel* design, const ColumnNameRef* names);
