/*
 * Holds one error code per thread, which stays until that thread sets another, and maps codes to
 * fixed texts.
 */
#include "host/last_error.h"

namespace rt {
namespace {
thread_local int32_t the_last_error = kErrorNone;
}  // namespace

void set_last_error(int32_t code) { the_last_error = code; }
int32_t last_error() { return the_last_error; }

// Returns string literals, which the caller must not free; an unlisted code gets a general text.
const char* last_error_text(int32_t code) {
  switch (code) {
    case kErrorNone: return "no error";
    case kErrorOutOfMemory: return "the host ran out of memory";
    case kErrorInvalidSize: return "a negative size was asked of a memory pool";
    case kErrorUnknownPool: return "the pool is not one the host made";
    case kErrorUnknownBlock: return "the block does not belong to the pool";
  }
  return "unknown host error";
}

}  // namespace rt
