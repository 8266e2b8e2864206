// The best-subset search of SELECTION=SCORE over a state made by
// create_subset_search: every subset of the candidates that holds the
// forced ones and at least one other is ranked by its score chi-square,
// and the kept lists receive the BEST= best of each size. Subsets in
// which some member's tolerance (1 - R^2 with the other members) falls
// below the search tolerance are left out.
#pragma once

#include <cstdint>

#include "selection/subset_search_state.h"
#include "host_object.h"

// Results of the search.
enum SubsetSearchResult : int32_t {
  kSubsetSearchDone = 0,
  kSubsetBadCandidates = 4,       // an index out of range or repeated, a blank or repeated name
  kSubsetTooManyCandidates = 6,
  kSubsetNoneWellConditioned = 7, // no free candidate passes the tolerance
  kSubsetWorkLimit = 11,          // the state's work limit is reached; the kept lists are partial
  kSubsetNoInformation = 12,      // a candidate without positive information
};

// `print`: the notes may be written (through `manager` and the log),
// among them the progress notes of a long search (host/progress_clock.h).
int32_t search_best_subsets(int32_t print, SubsetSearchState* state, HostObject* manager);
