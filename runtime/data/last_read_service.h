// The service by which the module says that the read it starts is its last
// of an input data set in the step (host_read_input_last_time): the
// data set's memory then goes back to the system behind the read, for the
// records the step builds from it to take in its place.
#pragma once

namespace rt {
class Host;

void install_last_read_service(Host& host);
}  // namespace rt
