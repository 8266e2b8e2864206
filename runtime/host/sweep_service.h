// Installs the host's one-pivot sweep service (table 11).
#pragma once

namespace rt {
class Host;
void install_sweep_services(Host& host);
}  // namespace rt
