// The full conditional of one coordinate of the Gibbs sweep, evaluated
// from what the coordinate's update leaves fixed instead of by a walk of the
// whole likelihood at every abscissa.
//
// Cox model (TIES=BRESLOW or EFRON over the sorted records of single-time
// input): while coefficient b_j is drawn the linear predictor is
// eta_i = c_i + b_j x_ij with c_i fixed, so the update caches c_i, its
// largest value c_max, the event sums of w_i c_i and w_i x_ij and the
// scaled risks a_i = w_i exp(c_i - c_max); each abscissa b then takes the
// exponentials e_i = exp(b x_ij - m), m = max_i b x_ij, and one pass over
// the records in risk-set order,
//   S_g(b) = sum over the risk set of a_i e_i   (T_g: over the group's events)
//   BRESLOW: log L(b) = sum_events w (c + b x) - sum_g d_g (c_max + m + ln S_g)
//   EFRON:   log L(b) = sum_events w (c + b x)
//                       - sum_g (W_g / F_g) sum_{r < trunc F_g} (c_max + m + ln(S_g - r/F_g T_g)),
// every product at most w_i. The exponentials of the sampler's standing
// abscissae (the starting abscissae of every draw of the coordinate) are
// kept from one update to the next, so that those abscissae cost no
// exponential at all. Where x_ij takes few distinct values v the update
// keeps instead, per tied group, the risk set's (and the group's events')
// sums of a_i per value, and an abscissa costs one exponential per value and
// O(values) per tied group.
//
// Piecewise-exponential model: the hazards' conditional needs only the
// intervals' exposures E_j = sum_i w_i exp(eta_i) t_ij and the events'
// sum of w eta, formed once per state of the coefficients, so that a
// hazard's abscissa costs O(intervals). A coefficient's abscissa (single-
// time input) is one pass over the records with the same a_i and e_i as
// the Cox model's and each record's interval and exposure in it
// precomputed, the exposures scaled back by exp(c_max + m); the exposures
// of its last evaluation serve the next hazards while the coefficients
// stay at its point. With entry times a coefficient is evaluated by the
// whole likelihood.
//
// Any other model, and an abscissa whose risk sums run so small that they
// could lose digits, is evaluated by the whole likelihood as before. The
// value is log L - penalties, as evaluate_log_posterior_at gives it, and
// log L is left in the fit's `log_likelihood`.
//
// The records' work of an update and of an abscissa (the scaled risks, the
// exponentials and each tied group's or interval's sums) goes by a fixed
// division of the groups or intervals into chunks, which the fit's threads
// share (conditional_segment_sums.h); only the cumulation of the sums over
// the groups and their logs stay on the calling thread. A chunk holds at
// least kRecordsPerChunk records, so that a data set of fewer records is
// done on one thread, whose dispatch would cost more than its share.
//
// Work: the group pool (records' copies, a few arrays of the records'
// count, the standing exponentials when they fit kMostStandingExponentials).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

enum ConditionalForm : int32_t {
  kConditionalWholeLikelihood = 0,
  kConditionalCoxBreslow = 1,
  kConditionalPiecewise = 2,
  kConditionalCoxEfron = 3,
};

// The most distinct values of a covariate for which the Cox update keeps
// its risk sums by value.
inline constexpr int32_t kMostConditionalLevels = 4;
// The fewest records of a chunk of the sums' fixed division (its
// exponentials and sums take some 100 microseconds).
inline constexpr int32_t kRecordsPerChunk = 16384;
// The most doubles the standing abscissae's exponentials may take (32 MB);
// beyond, every abscissa forms its own.
inline constexpr double kMostStandingExponentials = 4194304;

// What the records give of one design column.
struct DesignColumn {
  double min, max;
  double event_sum;  // over events of w x
  int32_t level_count;  // its distinct values, or 0 when there are more
  double levels[kMostConditionalLevels];
};

struct CoordinateConditional {
  ProcedureState* state;
  int32_t form;         // ConditionalForm
  int32_t record_count;
  int32_t p;            // coefficients
  int32_t k;            // interval parameters
  // The records in walk order: design columns (p x record_count), OFFSET,
  // FREQ x WEIGHT (and the same for events, 0 for other records), and per
  // record its status code.
  double* design;
  double* offset;
  double* weight;
  double* event_weight;
  int32_t* code;
  // Cox: where each stratum's records start (strata + 1 entries), and per
  // tied group the record after its closing record, its event weight and
  // (EFRON) its events' FREQ total, from each event's FREQ (`event_freq`).
  int32_t strata;
  int32_t* stratum_start;
  int32_t* group_end;
  double* group_events;
  double* group_freq;
  double* event_freq;
  int32_t group_count;
  // Piecewise: each record's time at risk in its own interval; the
  // intervals' exposures at `cached_coefficients`.
  double* own_exposure;
  double* exposures;
  double* cached_coefficients;
  double cached_event_eta_sum;
  bool exposures_valid;
  bool coefficients_by_records;
  // The coordinate being drawn and what its update leaves fixed.
  int32_t coordinate;
  bool by_records;      // the abscissae are evaluated from the caches
  double* fixed_eta;    // c_i
  double* scaled_risk;  // a_i
  double* scaled_event_risk;  // EFRON: a_i of the events, 0 for other records
  double* scaled_timed_risk;  // piecewise: a_i t_i, t_i the record's own exposure
  const double* x;      // x_ij, the design's column j
  double* work;         // per record, for an abscissa's exponentials
  // The coefficients at the update's caches, and which of them is drawn
  // (-1 before the first coefficient's update).
  double* fixed_coefficients;
  int32_t fixed_coefficient;
  // The standing abscissae of each coefficient (p x standing_count) and
  // their exponentials e_i (p x standing_count x record_count); no standing
  // abscissae when they would not fit.
  int32_t standing_count;
  double* standing_abscissae;
  double* standing_exponentials;
  // The record ranges whose sums an abscissa needs (Cox: the tied groups,
  // each from the record after the previous group's closing record or its
  // stratum's first record; piecewise: the intervals from the last down),
  // and their fixed division into chunks of at least kRecordsPerChunk
  // records (chunk_first: each chunk's first segment, chunk_count + 1
  // entries), which the fit's threads claim: each segment's sums are the
  // same whichever thread forms them.
  int32_t segment_count;
  int32_t* segment_start;
  int32_t* segment_end;
  int32_t chunk_count;
  int32_t* chunk_first;
  // Per segment the sums of a_i e_i and of second_risk_i e_i (EFRON: the
  // events' a_i, piecewise: a_i t_i; none for BRESLOW) at an abscissa: the
  // standing abscissae's formed with the update (standing_count x
  // segment_count each), another abscissa's in `sums` and `second_sums`.
  const double* second_risk;
  double* standing_sums;
  double* standing_second_sums;
  double* sums;
  double* second_sums;
  double fixed_event_sum;  // sum over events of w c
  double fixed_max;        // c_max
  DesignColumn* columns;   // p
  const DesignColumn* column;  // the coordinate's
  // Cox with few values of x_ij: per tied group, the risk set's a-sums per
  // value, and (EFRON) the group's events' (group_count x
  // kMostConditionalLevels each).
  double* level_sums;
  double* level_event_sums;
};

// Prepares the conditionals of the group's sweep: false (after a message
// and completion code 116) when its arrays cannot be had.
bool start_coordinate_conditionals(ProcedureState* state, CoordinateConditional* conditional);
// Caches what drawing coordinate j of `parameters` leaves fixed; `standing`
// holds the `count` abscissae every draw of the coordinate starts from.
void prepare_coordinate(CoordinateConditional* conditional, const double* parameters, int32_t j,
                        const double* standing, int32_t count);
// log L - penalties at `parameters` with coordinate j (the prepared one)
// set to `value`; `parameters` is left holding it.
double conditional_log_posterior(CoordinateConditional* conditional, double* parameters, double value);
// log L - penalties at `parameters` after the prepared coordinate's draw
// (only it changed since the preparation; no coordinate prepared yet: by
// the whole likelihood).
double current_log_posterior(CoordinateConditional* conditional, double* parameters);
