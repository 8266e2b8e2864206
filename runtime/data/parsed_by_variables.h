// The BY statement the parser read, handed to the DATA= data set when the
// procedure starts its BY-group iteration (read mode 70), or checks a
// secondary data set against it before: the host knows the BY variables
// of the step from its parse.
#pragma once

namespace rt {
class Host;
// Installs over the data-set services' read-mode and BY-check services;
// call after them.
void install_parsed_by_variables(Host& host);
}  // namespace rt
