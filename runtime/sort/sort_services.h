// The host sort (481/2) and its default record routines (481/5-9).
#pragma once

namespace rt {
class Host;
void install_sort_services(Host& host);
}  // namespace rt
