// The control block of the host's block sampler for one run of the frailty
// analysis (interface/block_sampler.h, the parameter vector of
// frailty_analysis.h):
//   - block 0 the p + q coefficients and frailties through the log joint
//     density, updated in sub-blocks of BLOCKSIZE= parameters (each call
//     first looks at the run's progress clock);
//   - block 1 theta: through its log conditional density with GAMMA
//     frailties, or with LOGNORMAL ones under a GAMMA dispersion prior; by
//     the inverse-gamma draw of its conditional otherwise;
//   - the names: the coefficients' parameter names, each frailty's the
//     name of its level's column in the RANDOM design (named as a CLASS
//     variable's columns are: "id12"), and "Theta", every entry with its
//     length;
//   - bounds of +-1e15, theta at least 1e-8;
//   - NBI=, NMC=, THIN=, and ten tuning phases of the burn-in.
#include <algorithm>

#include "bayes/analysis/bayes_data_set.h"
#include "bayes/models/frailty/frailty_analysis.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "frontend/ground/statement_requests.h"
#include "mcmc/sampling_progress.h"

namespace {

constexpr double kFarthestValue = 1e15;
constexpr double kSmallestTheta = 1e-8;
constexpr int32_t kTuningPhases = 10;
constexpr char kThetaName[] = "Theta";

const ColumnNameRef* group_parameter_names(const DesignRoom* design) {
  return design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
}

// The frailties' names: those of their levels' columns in the group's
// RANDOM design.
void name_frailties(const StepSettings* settings, FrailtySamplerRun* run) {
  const RandomEffectSpec* random = settings->random_spec;
  const DesignModel& design = *random->group_design;
  for (int32_t level = 0; level < random->level_count; ++level) {
    const int32_t j = random->level_frailty_index[level];
    if (j >= 0) run->name_refs[run->p + j] = frailty_name(design, level);
  }
}

// Block 0's callback: the log joint, after a look at the progress clock,
// which the sampler's count of its iterations tells how far the run is.
double sample_frailty_log_joint(double* x, SamplerControl* control) {
  auto* state = static_cast<ProcedureState*>(control->procedure_state);
  note_sampling_progress(&state->ledger.analysis_clock, static_cast<double>(control->iterations_done),
                         static_cast<double>(control->nbi) + control->nmc);
  return evaluate_frailty_log_joint(x, control);
}

}  // namespace

int32_t fill_frailty_sampler_control(ProcedureState* state, FrailtySamplerRun* run) {
  const BayesSettings* bayes = state->settings.bayes;
  const RandomEffectSpec* random = state->settings.random_spec;
  const int32_t p = run->p, q = run->q, g = run->g;
  GroupArrays arrays(&state->ledger);
  run->names = arrays.make<ParameterNameEntry>(g, "the sampler's parameter names");
  run->name_refs = arrays.make<ColumnNameRef>(g, "the sampler's parameter names");
  run->initial_values = arrays.make<double>(g, "the chain's initial values");
  // The state vector: the parameters, the log joint's value after them and
  // room the sampler may use.
  double* vector = arrays.make<double>(g + 5.0, "the sampler's state vector");
  double* lower = arrays.make<double>(g, "the sampler's bounds");
  double* upper = arrays.make<double>(g, "the sampler's bounds");
  if (arrays.failed()) return 1;
  name_frailties(&state->settings, run);
  const ColumnNameRef* names = group_parameter_names(&state->design);
  for (int32_t k = 0; k < p; ++k)
    run->name_refs[k] = names[random->fixed_subset != nullptr ? random->fixed_subset->indices[k] : k];
  run->name_refs[g - 1] = ColumnNameRef{static_cast<int32_t>(sizeof kThetaName - 1), kThetaName};
  for (int32_t j = 0; j < g; ++j)
    run->names[j] = ParameterNameEntry{nullptr, run->name_refs[j].length, run->name_refs[j].text};
  std::fill_n(lower, g, -kFarthestValue);
  std::fill_n(upper, g, kFarthestValue);
  lower[g - 1] = kSmallestTheta;
  std::fill_n(vector, g + 5, 0.0);

  SamplerControl& c = run->control;
  const bool theta_by_density =
      random->distribution == kFrailtyGamma || bayes->dispersion_prior->kind == kDispersionGamma;
  c.group0_count = 0;
  c.block_count = p + q;
  c.last_by_draw = theta_by_density ? 0 : 1;
  c.last_by_density = theta_by_density ? 1 : 0;
  c.reserved20 = c.reserved24 = -1;
  c.nbi = bayes->nbi;
  c.block_table_count = 2;
  c.state = vector;
  c.names = run->names;
  run->blocks[0] = SamplerBlock{&c, &sample_frailty_log_joint};
  run->blocks[1] = SamplerBlock{&c, theta_by_density ? &evaluate_gamma_dispersion_logcond : &draw_lognormal_dispersion};
  c.blocks = run->blocks;
  c.sub_block_size = std::max(1, std::min(bayes->block_size, p + q));
  c.nmc = bayes->nmc;
  c.thin = bayes->thin;
  c.adaptation_phases = kTuningPhases;
  c.lower_bounds = lower;
  c.upper_bounds = upper;
  c.keep_draws = 1;
  c.extra_values = 1;
  c.procedure_state = state;
  c.result = &run->result;
  return 0;
}
