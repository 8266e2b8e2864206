// What one run of the default risk-set pass shares between its parts: the
// stratum, the mode, and the observation it has just accepted.
#pragma once

#include <cstdint>

#include "dataprep/risk_set_records.h"

struct DesignRoom;
struct PreparedData;
struct ProcedureState;
struct OutputSetup;
struct StepLedger;
struct StepSettings;
struct StratumNode;

struct PassContext {
  StepLedger* ledger;
  StepSettings* settings;
  DesignRoom* design;
  PreparedData* data;
  StratumNode* node;
  int32_t mode;                  // M (risk_set_pass.h)
  int32_t flags;                 // PassFlag bits
  int32_t design_columns;        // d, the MODEL design's columns
  int32_t numeric_count;         // the design's numeric variables
  double freq_floor;             // the smallest usable FREQ
  bool numeric_means_wanted;
  bool rows_are_values;          // the design rows are the numeric values, checked before the row
  // No programming statements and rows that are the values: the times,
  // lead values and numeric values are tested for missing values at once.
  bool values_scanned_at_once;
  bool counts_rejections;        // the stratum's pass: the node counts the deleted and negative-time observations
  double* program_values;        // the model variables after a program run
  double* numeric_weight_sums;   // per numeric variable, when a program reads the time
  double largest_event_freq;
};

// One observation the pass accepted.
struct AcceptedObservation {
  double time;
  double entry_time;             // with entry times
  double freq;                   // floored unless NOTRUNCATE
  double weight;
  double w;                      // FREQ x WEIGHT
  double offset;                 // 0 without OFFSET=
  double random_level;           // the level index of the RANDOM variable (0 without RANDOM)
  const double* numeric;         // the numeric model values; kept when a later rule rejects the observation
  const int32_t* levels;         // one level index per CLASS variable
  const double* row;             // the d design values (valid until the next observation is read)
  bool row_missing;              // a program that reads the time left a design value missing
  bool event;
};

// The context of a per-stratum pass that accepts observations and sums the
// stratum's statistics. `work` holds stratum_pass_work_doubles() doubles
// (the program's values, the per-variable weight sums), or is null when
// they could not be had.
int32_t stratum_pass_work_doubles(const DesignRoom* design);
PassContext stratum_pass_context(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output, StratumNode* node, int32_t flags, double* work);

// False, after note 287 and code 108, when an event's FREQ is too large for
// the tie method to count the stratum's tied events.
bool tied_event_freqs_fit(const PassContext& pass);

// The validation of one observation record, rule by rule in a fixed order;
// the first rule that fails rejects it. True and `out` filled when the
// observation can be used. In a stratum's pass an observation that the
// programming statements deleted, or whose time is negative, is counted
// in the node.
bool accept_observation(PassContext& pass, double* record, AcceptedObservation* out);

// The lead values (the event status, FREQ, WEIGHT) and the times of an
// observation as accept_observation finds them, without running the
// programming statements or building the design row, so with no effect on
// anything: false when those alone reject the observation.
bool observation_times_usable(const PassContext& pass, const double* record, AcceptedObservation* out);

// The smallest FREQ an observation may have: 1, or under NOTRUNCATE the
// smallest positive value whose square still is a normal number.
double smallest_usable_freq(const StepSettings* settings);
// The factor by which the stratum's WEIGHT values are rescaled so that
// FREQ x WEIGHT sums to its FREQ sum (NORMALIZE), else 1.
double stratum_weight_factor(const StepSettings* settings, const StratumNode* node);
// What accept_observation needs to judge a stratum's observations again
// after the preparation (the passes that revisit every observation used by
// the fit): the same rules, without the statistics of the pass.
// `program_values` holds the design's numeric variables.
PassContext validation_context(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, StratumNode* node, double* program_values);

// The stratum's counts, means and column statistics.
void reset_stratum_statistics(PassContext& pass);
void add_observation_statistics(PassContext& pass, const AcceptedObservation& obs);
// What add_observation_statistics adds but the column statistics and the
// Zellner prior's X'X: for a pass that adds the column statistics of its
// records a run of them at a time.
void add_observation_sums(PassContext& pass, const AcceptedObservation& obs);
// The column statistics add_observation_statistics would add for `count`
// plain records (`layout`) made one after another from `records`, each of
// the design values and OFFSET of an observation of weight w[r], in order.
void add_records_column_statistics(PassContext& pass, const RiskSetRecord& layout, const double* records,
                                   const double* w, int32_t count);
// Means and standard deviations, the SIMPLE rows, the numeric means.
void finish_stratum_statistics(PassContext& pass);
