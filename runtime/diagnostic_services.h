// Table 206: internal errors of the module's shared libraries and of its
// thread pool, written to the log as errors.
#pragma once

namespace rt {
class Host;
void install_diagnostic_services(Host& host);
}  // namespace rt
