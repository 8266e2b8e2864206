/*
 * Reads the kernel's free block counts and adds up those of large enough orders; the parsing takes
 * plain text, apart from the file access.
 */
#include "memory/free_large_pages.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace rt {

int64_t free_large_page_bytes(std::string_view buddyinfo, size_t small_page_bytes, size_t large_page_bytes) {
  // The smallest order that holds a large page: 9 for 4 KiB and 2 MiB pages, as 4096 << 9 is 2
  // MiB.
  int large_order = 0;
  while (large_order < 30 && (small_page_bytes << large_order) < large_page_bytes) ++large_order;
  int64_t bytes = 0;
  std::istringstream lines{std::string(buddyinfo)};
  for (std::string line; std::getline(lines, line);) {
    // The counts follow the zone's name, the fourth word.
    std::istringstream words(line);
    std::string skipped;
    for (int k = 0; k < 4 && words >> skipped; ++k) {
    }
    int order = 0;
    // Reading stops at the line's end; a count of 3 at order 10 adds 3 * 4 MiB = 12 MiB.
    for (int64_t count; words >> count; ++order)
      if (order >= large_order && count > 0) bytes += count * static_cast<int64_t>(small_page_bytes << order);
  }
  return bytes;
}

std::optional<int64_t> system_free_large_page_bytes(size_t large_page_bytes) {
  std::ifstream file("/proc/buddyinfo");
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.empty()) return std::nullopt;
  return free_large_page_bytes(text, static_cast<size_t>(sysconf(_SC_PAGESIZE)), large_page_bytes);
}

}  // namespace rt
