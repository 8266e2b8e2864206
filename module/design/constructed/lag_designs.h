// The designs of LAG effects: for every combination of the WITHIN=
// variables (a row) and every period, the level the lagged variable had
// there; and the lookup of an observation's lagged level in them.
//
// A LAG with one WITHIN= variable and no DESIGNROLE= variable takes the
// within level as its row; the others keep the observed combinations in a
// tree of keys (one tree per design, a second design for the observations
// whose design-role value is 0).
#pragma once

#include <cstdint>

struct ConstructedEffectEntry;
struct DesignContext;
struct LagSpec;

// One pass over the input that finds the rows of every LAG that keeps a
// key tree, numbered in ascending key order. 0, or 1 when the input could
// not be read to its end.
int32_t collect_lag_rows(DesignContext* context);

// The columns of a LAG entry and its design (one more pass). 0, or 5 after
// a failure (message written).
int32_t build_lag_design(DesignContext* context, ConstructedEffectEntry* entry);

// The lagged level of the context's current observation: the lagged
// variable's level lag_count periods earlier in the same row,
// kLagBeforeFirstPeriod within the first lag_count periods, kLagNotFound
// when it cannot be found (a missing design-role value, a level that is
// not in the tables, a row or cell without an observation). Stored in the
// spec's current level too.
int32_t look_up_lagged_level(const DesignContext* context, LagSpec* lag);
