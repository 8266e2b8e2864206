// Sizes in bytes written for the log.
#pragma once

#include <cstdint>

// Room for a size written by write_size.
inline constexpr int32_t kSizeTextBytes = 32;

// A size in bytes as a reader takes it in: "780 bytes", "146 KB", "12.4 MB",
// "110.3 GB"; `text` holds kSizeTextBytes.
void write_size(double bytes, char* text);
