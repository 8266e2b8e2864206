// Installs the option and name services: system options (39/56 text, 39/57
// numeric, 39/41 text by NUL-terminated name), the maximum name length
// (39/450, 32), the name check under VALIDVARNAME (39/193), field formatting
// (39/63 doubles, 39/65 and 39/67 integers), upper-casing (0/331) and name
// comparison (1/44, and 4/65 under the host's collation).
#pragma once

#include <cstdint>

namespace rt {

class Host;

inline constexpr int32_t kMaxNameLength = 32;

void install_option_services(Host& host);

}  // namespace rt
