// The bound on the work of the best-subset search, as the user sees it: a
// note with the number of subsets SELECTION=SCORE ranks, the number of
// subsets the search evaluates at most, and the note when that limit may
// be reached. The search stops at its limit (best_subset_search.h) and the
// driver then prints no table.
#pragma once

#include <cstdint>

#include "selection/subset_search_state.h"

// The subsets the search evaluates (its include steps) at most for m
// candidates. Each step costs a sweep of the scaled matrix of order m + 1,
// so the limit holds the work, not the count, fixed: 10^10 / (m + 1)^2
// steps, about 5.9 million at 40 candidates, some twenty seconds.
double subset_search_node_limit(int32_t candidates);

// Writes the note of how many subsets the search ranks (sizes START= to
// STOP= that hold the forced candidates and at least one other) and, when
// the subsets it may visit on the way outnumber its node limit, the note that
// it stops there. The search's `node_limit` is set.
void note_subset_search_size(const SubsetSearchState& search);
