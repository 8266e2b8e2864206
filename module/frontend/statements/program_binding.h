// The binding of the model's variables to the step's programming
// statements (see program_binding.cpp and the programming-statement fields
// of the ProcedureState).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Binds the numeric model variables and the statements' inputs through the
// compiled statements' symbol list (a ProgramSymbolList). Ends the step
// with 1012 for a model variable that neither the data set nor the
// statements give a value, and with 3000 for an array named freq, weight or
// class. Returns 0.
int32_t bind_program_variables(ProcedureState* state, void* symbols);

// The programs' numeric values in the order of `program_numeric_addresses`
// (the order an observation record stores them in): the statements' own
// numeric inputs, then the model variables read from the data set (the
// data-value block). The index of the first of those model variables.
inline int32_t data_read_model_slot(const PreparedData* data) {
  return data->program_numeric_count - data->data_value_block->count;
}
