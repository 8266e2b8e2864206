// The effects of the fitted model level combination by level combination,
// for the scoring code of the post-fitting bridge (postfit_model_access.h).
#pragma once

#include <cstdint>

#include "postfit_model_access.h"

int32_t visit_postfit_effect_terms(void* context, PostfitTermVisitFn visit, void* sink);
