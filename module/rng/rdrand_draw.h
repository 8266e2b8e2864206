// One draw of the processor's hardware random-number instruction (RDRAND).
// The draw lives alone in its source file so that a test binary can put a
// scripted draw in its place.
#pragma once

#include <cstdint>

// The instruction exists only on x86 processors; elsewhere every draw fails
// and the processor is never taken to have it.
#if defined(__x86_64__) || defined(__i386__)
inline constexpr bool kRdrandInstructionBuilt = true;
#else
inline constexpr bool kRdrandInstructionBuilt = false;
#endif

// True with `value` set when the processor delivered a value; false when it
// had none ready (the caller may ask again, a bounded number of times).
bool rdrand_draw32(uint32_t* value);
bool rdrand_draw64(uint64_t* value);
