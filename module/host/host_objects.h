// Method calls on host objects.
#pragma once

#include <cstdint>

#include "host_object.h"

// Looks the method up along the object's chain of method tables (starting at
// `table`, or at the object's first table when null) and calls it; answers
// kStatusNoSuchMethod when no table of the chain holds the method.
HostStatus invoke_method(HostObject* object, MethodTable* table, int32_t method, int32_t count,
                         MethodArgument* arguments);

// Ends an output group or a table of label-value pairs through the
// completion routine its first method table carries; a failure ends the
// step.
void release_output_object(HostObject* object);
