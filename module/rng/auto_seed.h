// Automatic seeds, the check of seeds given as doubles, and the processor's
// hardware random-number instruction.
#pragma once

#include <cstdint>

// A 64-bit automatic seed: the debug option "kqbug.RNGSEED" when set, else
// RDRAND, else the host clock mixed with process information. Below 2^53
// unless the debug option sets it, and never 0.
uint64_t rng_auto_seed64();

// A 32-bit automatic seed from 1 to 2,147,483,646 (the debug option's low 32
// bits when they are not 0).
uint32_t rng_auto_seed32();

// A seed given as a double: 0 when missing or not positive, the value itself
// when it is a whole number from 1 to `largest`, otherwise a whole number
// taken from its mantissa, normally from 1 to min(largest, 2^53) - 2.
double rng_validate_seed(double x, uint64_t largest);

// 1 when the host reports a processor with the RDRAND instruction, else 0;
// asked of the host on every call.
int32_t rdrand_available();
// 32 or 64 bits from RDRAND, asked again a bounded number of times while the
// processor has no value ready; 0 when it never had one (the automatic seeds
// then take the clock).
uint32_t rdrand32();
uint64_t rdrand64();
