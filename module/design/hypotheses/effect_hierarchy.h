// The hierarchy of the model effects that effect selection keeps: for every
// effect the effects it contains and the effects that contain it.
//
// Unlike the containment of Type 3 tests and contrasts, the comparison here
// is symbolic only: continuous members as multisets (x is contained in
// x*z), CLASS members as sets, constructed members as multisets. In the
// CLASS-only mode effects without CLASS members are unrelated.
#pragma once

#include <cstdint>

struct DesignContext;
struct HostPool;

// Comparison modes.
enum HierarchyMode : int32_t {
  kHierarchyNoLists = 0,
  kHierarchyGeneral = 1,
  kHierarchyClassOnly = 2,
};
// A second mode word that asks for the general comparison in mode 0.
inline constexpr int32_t kHierarchyGeneralAlways = 3;

// Filled by the caller; the lists and counts are written here.
struct EffectHierarchyRequest {
  DesignContext* context;      // its design is the one compared
  HostPool* pool;              // the lists come from it
  int32_t mode;                // HierarchyMode
  int32_t second_mode;
  int32_t* containing_counts;  // per effect: how many effects contain it
  int32_t* contained_counts;   // per effect: how many effects it contains
  int32_t** containing_lists;  // per effect, ascending
  int32_t** contained_lists;   // per effect, ascending
};

// 0 done (also when the mode asks for no lists), -2 when the work pool
// cannot be made or the design has no effects. With an intercept (see
// design_has_intercept) effect 0 takes no part.
int32_t build_effect_hierarchy(EffectHierarchyRequest* request);
