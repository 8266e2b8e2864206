// Copies of the constructed effects for another design (the untouched copy
// of a BY-group design and each group's clone): every record the data pass
// writes into is the copy's own, so that levelizing one design never
// changes another; what only the statement fixes stays shared.
#pragma once

struct DesignModel;
struct HostPool;

// The design's entries were just copied from another design's: gives them
// their own kind records, level maps, knot slots, polynomial values, LAG
// designs and moment sums, from `pool`.
void own_constructed_records(HostPool* pool, DesignModel* design);
