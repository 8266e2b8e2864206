// What the ROC bridge reads of the procedure beyond the records the bridge
// objects name: the model effects that the effects of a ROC statement
// became, the facts of the BY group's fit, and the observations that the
// fit used. The procedure makes one record per step (the result record's
// `model_access`); every routine takes the record's `context` back, runs on
// the step's thread and answers for the BY group being analysed.
#pragma once

#include <cstddef>
#include <cstdint>

struct EffectNode;

// One observation as the fit used it.
struct RocObservation {
  double time;          // the event or censoring time
  double freq;          // its frequency weight (1 without FREQ)
  double offset;        // the OFFSET= value, 0 without one
  const double* row;    // the p design values; valid during the visit only
  int32_t event;        // 1 an event, 0 censored
  int32_t reserved;
};
static_assert(sizeof(RocObservation) == 40);

// Called once per observation; a nonzero answer stops the walk.
using RocObservationVisitFn = int32_t (*)(void* sink, const RocObservation* observation);

// The BY group's fit as the bridge needs to know it.
struct RocGroupFacts {
  int32_t parameter_count;    // p: the design columns, the length of a row
  int32_t fit_converged;      // 1 when the main fit converged (never under NOFIT)
  double observation_bound;   // at most this many observations are visited
};
static_assert(sizeof(RocGroupFacts) == 16);

struct RocModelAccess {
  void* context;
  // The design effects (their indices, increasing) that `node`, an effect
  // of a ROC statement's list, became: at most `capacity` are written, and
  // their number is returned; 0 when the node is no effect of the model.
  int32_t (*find_effects)(void* context, const EffectNode* node, int32_t* indices, int32_t capacity);
  // The number of the design's effects (an upper bound for find_effects).
  int32_t (*effect_count)(void* context);
  void (*describe_group)(void* context, RocGroupFacts* facts);
  // Visits the observations of the group that the fit used, in the order
  // the fit read them; 0 when every one was visited, else the visit's
  // nonzero answer. A failed read ends the step as every failed host call
  // does.
  int32_t (*visit_observations)(void* context, RocObservationVisitFn visit, void* sink);
};
static_assert(offsetof(RocModelAccess, visit_observations) == 32);
