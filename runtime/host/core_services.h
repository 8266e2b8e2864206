// Installs the services of table 39 that the step's life needs: the end of
// a step and the termination handler.
#pragma once

namespace rt {
class Host;
void install_core_services(Host& host);
}  // namespace rt
