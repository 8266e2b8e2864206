// The BASELINE curves under EVENTCODE=: the cumulative incidence of the
// cause (survival/cumulative_incidence.h) for every covariate set (each
// COVARIATES= observation, or each stratum's reference set) in every
// stratum with event times of the cause, written, drawn and laid out as
// the other BASELINE curves are (survival/baseline_output.h). Only after a
// converged fit: the estimates of any other fit describe no curve.
#include "survival/competing_baseline.h"

#include <algorithm>

#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "survival/baseline_output.h"
#include "survival/cumulative_incidence.h"

void run_baseline_cif(ProcedureState* state) {
  if (state->fit.fit_status != 0 || state->fit.swept_count < state->fit.global_score_df) return;
  int32_t strata = 0;
  for (const StratumNode* s = state->data.strata_list; s != nullptr; s = s->next()) ++strata;
  GroupArrays arrays(&state->ledger);
  auto* counts = arrays.make<StratumCurveRecords>(std::max(strata, 1), "the cumulative incidence curves");
  if (counts == nullptr) return;
  int32_t index = 0;
  for (const StratumNode* s = state->data.strata_list; s != nullptr; s = s->next(), ++index)
    counts[index] = StratumCurveRecords{0, CumulativeIncidence::time_count(s), nullptr};
  CumulativeIncidence incidence(&state->ledger, &state->settings, &state->design, &state->data, &state->fit,
                                &state->bayes_run);
  if (!incidence.prepare()) return;
  write_baseline_output(state, BaselineCurveSource{counts, state->fit.covariance, state->data.param_count, &incidence});
}
