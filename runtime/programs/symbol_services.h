// Installs the symbol services: 40/277 hands out the symbol handle, 49/29
// reads a test switch and 49/31 sets a macro variable.
#pragma once

namespace rt {
class Host;
void install_symbol_services(Host& host);
}  // namespace rt
