// The fit of a ROC statement's sub-model (roc_submodel_fit.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct RocModelNode;

void fit_roc_model(ProcedureState* state, RocModelNode* node, int32_t ordinal);
