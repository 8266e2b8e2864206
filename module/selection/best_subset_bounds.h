// The bound on the work of the best-subset search, as the user sees it: a
// note with the number of subsets SELECTION=SCORE ranks and, when the
// search may need more, the note of the work after which it stops. The
// bound is a count of units of work (subset_search_state.h), the same for
// a problem on any machine; the search stops there (best_subset_search.h)
// and the driver then prints no table.
#pragma once

#include <cstdint>

#include "selection/subset_search_state.h"

// The units of work the search does at most: 2 x 10^10, about twenty
// seconds of sweeps, some 5.6 million subsets of 40 candidates.
inline constexpr double kSubsetSearchWork = 2e10;

// Writes the note of how many subsets the search ranks (sizes START= to
// STOP= that hold the forced candidates and at least one other) and, when
// the subsets it may visit on the way would take more than its work limit,
// the note that it stops there, with the number of subsets that limit
// holds. The search's `work_limit` and `best_count` are set.
void note_subset_search_size(const SubsetSearchState& search);
