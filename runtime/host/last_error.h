// The host's last error, as host_last_error (39/30) answers it: a positive
// code when the request just made failed, 0 after one that succeeded. Kept
// per thread, because the workers of a threaded pass allocate from shared
// pools at the same time as the step's thread.
#pragma once

#include <cstdint>

namespace rt {

// Codes of the host's own errors.
enum HostErrorCode : int32_t {
  kErrorNone = 0,
  kErrorOutOfMemory = 1,
  kErrorInvalidSize = 2,
  kErrorUnknownPool = 3,
  kErrorUnknownBlock = 4,
};

void set_last_error(int32_t code);
int32_t last_error();

// The text of one of the codes above, for host_report_error_code.
const char* last_error_text(int32_t code);

}  // namespace rt
