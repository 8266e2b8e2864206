// Loading bridge modules by their 8-character names (0/85) and asking a
// loaded module for its entry (0/81). The optimizer bridge "qaxvesko"
// (runtime/optimizer) and the ROC bridge "qaxrulon" (runtime/bridges) are
// built into the runtime; every other name answers "not present", and the
// module takes its path for a missing bridge.
#pragma once

namespace rt {
class Host;
void install_bridge_module_services(Host& host);
}  // namespace rt
