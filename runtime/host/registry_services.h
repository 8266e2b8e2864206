// Installs the registry services: 39/296 open a key (0x8001b004 when it does
// not exist), 39/302 read a value (0x8001b009 when it does not exist) and
// 39/298 close a key.
#pragma once

namespace rt {
class Host;
void install_registry_services(Host& host);
}  // namespace rt
