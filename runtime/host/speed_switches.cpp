/*
 * Keeps one table of on/off states, filled from the environment on the first call and indexed by
 * the enum's value, so later calls only read an array.
 */
#include "host/speed_switches.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace rt {
namespace {

// In the order of SpeedTrick.
constexpr const char* kSwitchNames[] = {"TOLMA_NO_LARGE_PAGES",      "TOLMA_NO_PAGE_FILLING",
                                        "TOLMA_NO_KEPT_MAPPING",     "TOLMA_NO_FILE_GROWTH_HINT",
                                        "TOLMA_NO_TRIM_AFTER_LOAD",  "TOLMA_NO_BLAS_ONE_THREAD",
                                        "TOLMA_NO_MEMORY_STREAMS",   "TOLMA_NO_PAGE_MOVING"};
// This checks the count, not the order: two names swapped would still compile.
static_assert(std::size(kSwitchNames) == static_cast<size_t>(SpeedTrick::kPageMoving) + 1);

bool switched_off(const char* name) {
  const char* value = std::getenv(name);
  // An empty value or "00" turns the trick off too, since just the exact text "0" is let through.
  return value != nullptr && std::strcmp(value, "0") != 0;
}

}  // namespace

bool speed_trick_on(SpeedTrick trick) {
  static const bool* const on = [] {
    static bool states[std::size(kSwitchNames)];
    for (size_t k = 0; k < std::size(kSwitchNames); ++k) states[k] = !switched_off(kSwitchNames[k]);
    return states;
  }();
  return on[static_cast<size_t>(trick)];
}

}  // namespace rt
