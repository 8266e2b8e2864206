/*
 * Writes a byte count in the largest unit, by powers of 1024, that it reaches.
 */
#include "host/size_text.h"

#include "host/host_entries.h"

namespace {

constexpr double kKilobyte = 1024.0;

}  // namespace

void write_size(double bytes, char* text) {
  // The unit is chosen before rounding: 149,504 bytes divide to 146 KB, and 1,048,576 is the first
  // size shown in MB.
  if (bytes < kKilobyte)
    host_format_text(text, kSizeTextBytes, "%.0f bytes", bytes);
  else if (bytes < kKilobyte * kKilobyte)
    host_format_text(text, kSizeTextBytes, "%.0f KB", bytes / kKilobyte);
  else if (bytes < kKilobyte * kKilobyte * kKilobyte)
    host_format_text(text, kSizeTextBytes, "%.1f MB", bytes / (kKilobyte * kKilobyte));
  else
    host_format_text(text, kSizeTextBytes, "%.1f GB", bytes / (kKilobyte * kKilobyte * kKilobyte));
}
