// Installs the kernel's text services: the locale service (case conversion
// of UTF-16 units by the C.UTF-8 locale's rules) and the transcoder (8-bit
// text to UTF-16, byte by byte).
#pragma once

namespace rt {
class Host;
void install_kernel_text_services(Host& host);
}  // namespace rt
