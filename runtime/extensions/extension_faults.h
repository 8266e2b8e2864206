// The host extensions' status calls in the failure injection
// (host/fault_injection.h): each such call asks here first, so that a
// test can make any of them fail in turn.
#pragma once

namespace rt {

// Whether this call is planned to fail; a call planned to run out of the
// host's memory throws std::bad_alloc here, which the extension's memory
// guard turns into the end of the step.
bool extension_call_fails();

}  // namespace rt
