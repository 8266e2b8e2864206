#include "host/memory_room.h"

#include "host/host_entries.h"
#include "host/status_check.h"

namespace {

// An analysis's work may take half of the run's memory, the share a data set
// held in memory may take: the other half is for the data, the optimizer and
// the host.
constexpr double kAnalysisShare = 0.5;

}  // namespace

MemoryRoom memory_room() {
  double run = 0;
  check_host_call(host_run_memory(&run));
  return {run, kAnalysisShare * run};
}
