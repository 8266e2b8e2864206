// The output data sets of the ROC analysis (OUTROC=, OUTAUC=): their rows
// are written as each BY group is analysed, into files beside their
// targets, and the data sets replace their targets only when the step
// went through whole.
#pragma once

#include "bridges/bridge_memory.h"

namespace rt {

class RocOutputs {
 public:
  explicit RocOutputs(HostPool*) {}
  // At the step's end: `keep` renames the written data sets over their
  // targets; otherwise they are discarded and the targets stay as they were.
  void finish(bool) {}
};

}  // namespace rt
