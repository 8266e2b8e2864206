// The processor record that system query 16 (flags 0x10200000) points to:
// what the processor's identification (CPUID) says about it. Its first
// word is 0 when the record holds the identification, nonzero when the
// processor gives none (no CPUID instruction, or no leaf 1); the word at
// byte 116 holds the feature bits of leaf 1 in register ECX, whose bit 30
// says that the processor has the RDRAND instruction.
#pragma once

#include <cstdint>

namespace rt {

struct ProcessorRecord {
  uint32_t words[32];
};

// What the record is filled from: whether the processor identified itself
// with a leaf 1 of CPUID, and that leaf's ECX feature bits.
struct ProcessorIdentification {
  bool has_leaf1 = false;
  uint32_t leaf1_ecx = 0;
};

inline constexpr int kProcessorStatusWord = 0;
inline constexpr int kProcessorFeatureWord = 116 / 4;
inline constexpr uint32_t kProcessorWithoutIdentification = 1;

ProcessorRecord processor_record_from(const ProcessorIdentification& identification);

// This machine's processor, as its CPUID instruction identifies it.
ProcessorIdentification this_processor();

// The record of this machine's processor, filled on first use.
const ProcessorRecord& machine_processor_record();

}  // namespace rt
