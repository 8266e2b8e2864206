// Arrays of one BY group, from its pool. An array that cannot be had (its
// size is above the largest block, or the pool refuses it) is named in a
// message and marks the group failed with completion code 116: the caller
// ends the group instead of using a null array.
#pragma once

#include <cstdint>

struct StepLedger;

class GroupArrays {
 public:
  explicit GroupArrays(StepLedger* ledger) : ledger_(ledger) {}

  // `count` zero-filled elements; null for a count of 0 or after a failure.
  // A null name writes no message: the caller writes its own.
  template <class Element>
  Element* make(double count, const char* name) {
    return static_cast<Element*>(allocate(count * static_cast<double>(sizeof(Element)), name));
  }
  bool failed() const { return failed_; }

 private:
  void* allocate(double bytes, const char* name);

  StepLedger* ledger_;
  bool failed_ = false;
};
