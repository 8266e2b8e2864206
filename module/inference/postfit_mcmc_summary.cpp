// The summaries of draws that the post-fit store of a Bayesian fit offers
// the post-fitting bridge (postfit_model_access.h): each call sizes a chain
// library summary for one row's draws, takes exp of each draw when asked
// (as the posterior hazard ratios do) and reads back the mean, standard
// deviation and the equal-tail and HPD intervals.
#include "bridge_objects.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/step_memory.h"
#include "inference/bridge_access.h"
#include "inference/combination_draw_summary.h"
#include "mcmc/mcmc_summary.h"
#include "postfit_model_access.h"

namespace {

// The rooms a summary reads: the step's pools and its settings.
struct SummaryRooms {
  StepLedger* ledger;
  StepSettings* settings;
};

int32_t summarize(void* context, const double* draws, int32_t count, double alpha, int32_t exponentiate,
                  const char* name, int32_t length, PostfitPosteriorSummary* out) {
  const auto* rooms = static_cast<const SummaryRooms*>(context);
  McmcSummary* summary = make_combination_summary(rooms->ledger, rooms->settings, alpha, count);
  if (summary == nullptr) return 1;
  for (int32_t k = 0; k < count; ++k) summary->draws[k] = exponentiate != 0 ? exp_of_draw(draws[k]) : draws[k];
  *summary->name = McmcParameterName{name, length};
  raise_completion_code(rooms->ledger, summarize_mcmc_parameter(summary));
  out->mean = summary->mean_sd->mean;
  out->std_dev = summary->mean_sd->sd;
  out->equal_tail[0] = summary->percentiles->intervals[0];
  out->equal_tail[1] = summary->percentiles->intervals[1];
  out->hpd[0] = summary->hpd->intervals[0];
  out->hpd[1] = summary->hpd->intervals[1];
  release_mcmc_summary(summary);
  return 0;
}

}  // namespace

PostfitMcmcSummary* make_postfit_mcmc_summary(StepLedger* ledger, StepSettings* settings) {
  auto* record = make_step_record<PostfitMcmcSummary>(ledger);
  auto* rooms = make_step_record<SummaryRooms>(ledger);
  *rooms = SummaryRooms{ledger, settings};
  record->context = rooms;
  record->summarize = &summarize;
  return record;
}
