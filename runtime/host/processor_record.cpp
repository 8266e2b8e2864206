/*
 * Turns the processor's CPUID answer into the fixed-layout record: this_processor reads leaf 1,
 * processor_record_from lays it out, and machine_processor_record keeps the result for the
 * process.
 */
#include "host/processor_record.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace rt {

ProcessorRecord processor_record_from(const ProcessorIdentification& identification) {
  // Zeroes all words, so the status word already reads as success.
  ProcessorRecord record{};
  if (!identification.has_leaf1) {
    record.words[kProcessorStatusWord] = kProcessorWithoutIdentification;
    return record;
  }
  record.words[kProcessorFeatureWord] = identification.leaf1_ecx;
  return record;
}

ProcessorIdentification this_processor() {
  ProcessorIdentification identification;
#if defined(__x86_64__) || defined(__i386__)
  // __get_cpuid answers 0 when the processor has no CPUID instruction or
  // its highest leaf is below 1.
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    identification.has_leaf1 = true;
    identification.leaf1_ecx = ecx;
  }
#endif
  return identification;
}

const ProcessorRecord& machine_processor_record() {
  // A function-local static is initialised once even when threads race here, and the returned
  // reference stays valid.
  static const ProcessorRecord record = processor_record_from(this_processor());
  return record;
}

}  // namespace rt
