// The step's table definitions: the host's table-object sequence on the
// step's output manager.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "host/status_check.h"
#include "host/data_objects.h"
#include "host_object.h"

// Creates the table object on the step's output manager, stores it in
// `*slot` and returns it.
HostObject* create_table_object(OutputSetup* output, HostObject** slot, const char* name, TextObject* label,
                                int32_t table_option = kNoTableOption);

// One character column for each STRATA variable, named and labelled by the
// variable and bound to its part of the STRATA key buffer (template
// "GenericStrVar").
void add_strata_key_columns(StepSettings* settings, OutputSetup* output, HostObject* table);
