// Installs the kernel logger object: its format routine (fifth word) writes
// a formatted text into a UTF-16 buffer, its printf routine (sixth word)
// writes a formatted line to the log, its status routine (eighth word)
// writes the text of a status word. Formats are 8-bit texts with the host's
// directives (%S and %.*S for UTF-16 arguments). Levels: 4 failure (error),
// 3 warning, 2 note, 1 trace and 0 state dump (debug lines).
#pragma once

namespace rt {
class Host;
void install_kernel_logger(Host& host);
}  // namespace rt
