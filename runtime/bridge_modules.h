// Loading bridge modules by their 8-character names (0/85) and asking a
// loaded module for its entry (0/81). The optimizer bridge "qaxvesko" is
// built into the runtime (runtime/optimizer); every other name answers "not
// present", and the module takes its path for a missing bridge.
#pragma once

namespace rt {
class Host;
void install_bridge_module_services(Host& host);
}  // namespace rt
