// The host's copy of a range of an input data set's observations through a
// variable list (host_copy_observation_range), which lets the module read
// the observations of a plain pass on several threads at once, each a
// range of its own, and move the read past them when they are all read.
#pragma once

namespace rt {
class Host;

void install_observation_range_service(Host& host);
}  // namespace rt
