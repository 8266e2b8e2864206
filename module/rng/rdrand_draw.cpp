/*
 * Wraps the RDRAND intrinsics, passing a failed draw back to the caller without retrying.
 */
#include "rng/rdrand_draw.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// The target attribute enables the instruction for this function alone; callers must first know
// that the processor has it.
__attribute__((target("rdrnd"))) bool rdrand_draw32(uint32_t* value) {
  unsigned int drawn;
  if (_rdrand32_step(&drawn) == 0) return false;
  *value = drawn;
  return true;
}

#else

bool rdrand_draw32(uint32_t*) { return false; }

#endif

#if defined(__x86_64__)

__attribute__((target("rdrnd"))) bool rdrand_draw64(uint64_t* value) {
  unsigned long long drawn;
  if (_rdrand64_step(&drawn) == 0) return false;
  *value = drawn;
  return true;
}

#else

// Without a 64-bit instruction two 32-bit draws make the value.
bool rdrand_draw64(uint64_t* value) {
  uint32_t high;
  uint32_t low;
  // Either draw failing leaves `value` untouched.
  if (!rdrand_draw32(&high) || !rdrand_draw32(&low)) return false;
  *value = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

#endif
