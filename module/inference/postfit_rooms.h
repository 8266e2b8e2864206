// The rooms the post-fitting bridge's calls read of a BY group, kept as
// the context of its model access (postfit_model_access.cpp) and read back
// by each call.
#pragma once

#include "frontend/ground/procedure_state.h"

struct PostfitRooms {
  StepLedger* ledger;
  StepSettings* settings;
  DesignRoom* design;
  PreparedData* data;
  FitState* fit;
  InferenceResults* inference;
};

inline PostfitRooms* rooms_of(void* context) { return static_cast<PostfitRooms*>(context); }
