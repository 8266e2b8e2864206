/*
 * Turns the RANDOM variable's levels into consecutively numbered frailties, in three steps sharing
 * the effect's spec. Per-level arrays are made before the observations are read, each accepted
 * observation adds to its level, and numbering follows once the passes succeed. One array holds
 * record counts in its first half and event weights in its second.
 */
#include "dataprep/random_levels.h"

#include "dataprep/group_arrays.h"
#include "dataprep/pass_context.h"
#include "design/description/design_model.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"

namespace {

// Each level's events until the frailties are numbered: the second half of
// the per-level counts.
double* events_by_level(RandomEffectSpec* spec) { return spec->level_records + spec->level_count; }

}  // namespace

bool frailties_as_columns(const StepSettings* settings) {
  if (settings->random_spec == nullptr) return false;
  const bool structured_ties = settings->ties == kTiesBreslow || settings->ties == kTiesEfron;
  // Programming statements that read the time make the raw-value or the
  // expanded layout.
  const bool plain = settings->time_input_kind == kTimeSingle && settings->has_program_statements < 2;
  return !(structured_ties && plain);
}

// Sized by the design's columns, not the frailty count, so it holds before numbering and may
// exceed what the fit needs.
int32_t evaluation_row_width(const StepSettings* settings, const PreparedData* data) {
  if (!frailties_as_columns(settings)) return data->param_count;
  return data->param_count + settings->random_spec->group_design->column_count;
}

bool prepare_random_levels(StepLedger* ledger, StepSettings* settings) {
  RandomEffectSpec* spec = settings->random_spec;
  spec->level_count = spec->group_design->classes[spec->random_class].level_count;
  // Clears the previous group's numbering, so a group that stops early leaves none behind.
  spec->frailty_count = 0;
  spec->level_frailty_index = nullptr;
  spec->level_events = nullptr;
  GroupArrays arrays(ledger);
  // The factor is a double, so doubling the level count cannot overflow 32 bits.
  spec->level_records = arrays.make<double>(2.0 * spec->level_count, "the levels of the RANDOM variable");
  return !arrays.failed();
}

void count_random_level(StepSettings* settings, const AcceptedObservation& obs) {
  RandomEffectSpec* spec = settings->random_spec;
  if (spec == nullptr) return;
  // Indexes both halves directly, so it must lie from 0 to level_count - 1.
  const auto level = static_cast<int32_t>(obs.random_level);
  spec->level_records[level] += 1.0;
  if (obs.event) events_by_level(spec)[level] += obs.w;
}

bool number_frailties(StepLedger* ledger, StepSettings* settings) {
  RandomEffectSpec* spec = settings->random_spec;
  GroupArrays arrays(ledger);
  spec->level_frailty_index = arrays.make<int32_t>(spec->level_count, "the frailties of the RANDOM levels");
  spec->level_events = arrays.make<double>(spec->level_count, "the events of the RANDOM levels");
  if (arrays.failed()) return false;
  int32_t q = 0;
  for (int32_t level = 0; level < spec->level_count; ++level) {
    // Tests records, not events: a level with only censored records still gets a frailty, with
    // zero events. Record counts 3, 0, 2 give indices 0, -1, 1 and q = 2, so level 2's events move
    // to slot 1.
    if (spec->level_records[level] > 0) {
      spec->level_events[q] = events_by_level(spec)[level];
      spec->level_frailty_index[level] = q++;
    } else {
      spec->level_frailty_index[level] = -1;
    }
  }
  spec->frailty_count = q;
  return true;
}
