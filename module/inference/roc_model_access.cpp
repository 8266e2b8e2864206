// The ROC bridge's view of the procedure (roc_model_access.h): the design
// effects of a ROC statement's effect nodes, the facts of the BY group's
// fit and a walk over the observations the fit used. The ROC analysis is
// refused with programming statements, strata and counting-process input,
// so an observation is one subject with one time.
#include "roc_model_access.h"

#include "design/description/design_model.h"
#include "frontend/ground/step_memory.h"
#include "inference/bridge_access.h"
#include "inference/group_observations.h"

namespace {

// The rooms the bridge's calls read.
struct RocRooms {
  StepLedger* ledger;
  StepSettings* settings;
  DesignRoom* design;
  PreparedData* data;
  FitState* fit;
};

RocRooms* rooms_of(void* context) { return static_cast<RocRooms*>(context); }

int32_t find_effects(void* context, const EffectNode* node, int32_t* indices, int32_t capacity) {
  const DesignModel* design = rooms_of(context)->design->model.design;
  int32_t found = 0;
  for (int32_t e = 0; e < design->effect_count && found < capacity; ++e)
    if (design->effects[e].source == node) indices[found++] = e;
  return found;
}

int32_t effect_count(void* context) { return rooms_of(context)->design->model.design->effect_count; }

void describe_group(void* context, RocGroupFacts* facts) {
  const RocRooms* rooms = rooms_of(context);
  facts->parameter_count = rooms->data->param_count;
  facts->fit_converged = rooms->settings->nofit == 0 && rooms->fit->fit_status == 0 ? 1 : 0;
  facts->observation_bound = accepted_observation_bound(rooms->data);
}

int32_t visit_observations(void* context, RocObservationVisitFn visit, void* sink) {
  RocRooms* rooms = rooms_of(context);
  double* program_values = group_doubles(rooms->ledger, rooms->design->model_design->continuous_count + 1.0);
  int32_t answer = 0;
  for_each_accepted(rooms->ledger, rooms->settings, rooms->design, rooms->data, program_values,
                    [&](StratumNode*, int32_t, const AcceptedObservation& obs) {
                      if (answer != 0) return;
                      const RocObservation observation{obs.time, obs.freq, obs.offset, obs.row, obs.event ? 1 : 0, 0};
                      answer = visit(sink, &observation);
                    });
  return answer;
}

}  // namespace

RocModelAccess* make_roc_model_access(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                      PreparedData* data, FitState* fit) {
  auto* access = make_step_record<RocModelAccess>(ledger);
  auto* rooms = make_step_record<RocRooms>(ledger);
  *rooms = RocRooms{ledger, settings, design, data, fit};
  access->context = rooms;
  access->find_effects = &find_effects;
  access->effect_count = &effect_count;
  access->describe_group = &describe_group;
  access->visit_observations = &visit_observations;
  return access;
}
