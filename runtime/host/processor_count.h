// How many processors the host reports: the CPUs in the process's affinity
// mask, so that a run limited to some CPUs (taskset, a container's cpuset)
// starts only as many threads as it may run at once. The default CPUCOUNT
// (and CPUCOUNT=ACTUAL), the system query's processor count and the name
// value "host.cpucount" all take it from here.
#pragma once

#include <cstdint>

namespace rt {

// The CPUs the calling thread may run on (its affinity mask, sized for the
// machine); the processors online when the mask cannot be read. At least 1.
int64_t available_processors();

// The processors the machine has online, whatever the mask says. At least 1.
int64_t processors_online();

}  // namespace rt
