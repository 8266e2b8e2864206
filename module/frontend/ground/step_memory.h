// Records of the step from its pools. A pool that cannot give a block ends
// the step (memory exhausted at step level).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/ground/procedure_state.h"

// A zero-filled block of `bytes` from the step pool (null for 0 bytes).
void* allocate_step_record(StepLedger* ledger, size_t bytes);

// The bytes of `count` elements, checked against the largest block.
int32_t step_array_bytes(double count, size_t element_bytes);

template <class Record>
Record* make_step_record(StepLedger* ledger) {
  return static_cast<Record*>(allocate_step_record(ledger, sizeof(Record)));
}

// A zero-filled array of `count` elements from the step pool; a size above
// the largest block ends the step before anything is allocated.
template <class Element>
Element* make_step_array(StepLedger* ledger, double count) {
  return static_cast<Element*>(allocate_step_record(ledger, static_cast<size_t>(
                                                               step_array_bytes(count, sizeof(Element)))));
}
