// How much of the system's free memory lies in blocks of a large page or
// more, which a fault in a block advised onto large pages takes without
// first compacting memory or reclaiming the file cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rt {

// From the text of the system's count of its free blocks by order, zone by
// zone (/proc/buddyinfo: "Node 0, zone Normal" then one count per order,
// a block of order k holding 2^k small pages): the bytes in free blocks of
// `large_page_bytes` or more, on pages of `small_page_bytes`.
int64_t free_large_page_bytes(std::string_view buddyinfo, size_t small_page_bytes, size_t large_page_bytes);

// The same of this system now; none when the count cannot be read.
std::optional<int64_t> system_free_large_page_bytes(size_t large_page_bytes);

}  // namespace rt
