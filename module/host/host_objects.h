// Method calls on host objects.
#pragma once

#include <cstdint>

#include "host_object.h"

// Looks the method up along the object's chain of method tables (starting at
// `table`, or at the object's first table when null) and calls it; answers
// kStatusNoSuchMethod when no table of the chain holds the method.
HostStatus invoke_method(HostObject* object, MethodTable* table, int32_t method, int32_t count,
                         MethodArgument* arguments);

// Calls the object's completion routine (operation 4) straight through its
// first method table, without the method search: it ends an output group
// or a data object, and on the output manager it closes whatever the step
// left open. An object without one answers success.
HostStatus complete_host_object(HostObject* object);
