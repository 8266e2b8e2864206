// The per-stratum passes of the special layouts, and the pass that replaces
// the per-stratum loop for the piecewise-exponential BAYES model. Each takes
// (state, cell pool, stratum, byte offset of the stratum's observation
// records in `sorted_obs_file`, pass flags) and returns 0 or nonzero.
#pragma once

#include <cstdint>

#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"

struct AcceptedObservation;
struct HostPool;
struct ProcedureState;
struct PreparedData;
struct StepLedger;
struct StepSettings;
struct RiskSetRecord;
struct StratumNode;

// EVENTCODE=: censoring-weighted risk sets of the competing-risks model.
int32_t run_competing_risk_set_pass(ProcedureState* state, HostPool* cells, StratumNode* node, double offset,
                                    int32_t flags);
// The class of an observation under EVENTCODE= from its status value: an
// event of the cause (its status is the EVENTCODE= value, or no censoring
// values were given), censored (a censoring value) or a competing event.
inline constexpr double kCompetingClassEvent = 1;
inline constexpr double kCompetingClassCensored = 0;
inline constexpr double kCompetingClassCompeting = -3;
double competing_status_class(const StepSettings* settings, double status);
// After the strata: the BY group's competing values, ascending, into
// `competing_value_list`. False (code 116) when the list cannot be had.
bool list_competing_values(StepLedger* ledger, PreparedData* data);
// Counting-process input written as entry and exit records.
int32_t run_paired_record_pass(ProcedureState* state, HostPool* cells, StratumNode* node, double offset,
                               int32_t flags);
// The record of a BAYES model's pass, one per accepted observation: its
// times, its event status (1 or 0), FREQ, WEIGHT, OFFSET and design row, at
// their places in `layout`.
void fill_model_record(const RiskSetRecord& layout, const AcceptedObservation& obs, double* record);
// A BY group without the events its BAYES model needs (every observation
// censored, fewer events than the piecewise model's parameters or the
// spline's intervals, fewer distinct event times than intervals or knots)
// is not analysed: its message is a warning and the completion code 4, as
// for a group without events under the Cox model. Returns the pass's
// result for it (1).
template <class... Arguments>
int32_t skip_group_short_of_events(StepLedger* ledger, int32_t message, Arguments... arguments) {
  host_write_message(kCatalogueProcedure, message, arguments...);
  raise_completion_code(ledger, kCodeWarning);
  return 1;
}
// The spline-baseline BAYES model's knots.
int32_t run_knot_selection_pass(ProcedureState* state, HostPool* cells, StratumNode* node, double offset,
                                int32_t flags);
// The piecewise-exponential BAYES model: 0, or a positive result that ends
// the group.
int32_t run_piecewise_data_pass(ProcedureState* state);
