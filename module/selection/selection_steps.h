// The steps of effect selection (FORWARD, BACKWARD, STEPWISE): the forward
// step enters the most significant effect by its score chi-square at the
// current fit, the backward step removes the least significant one by its
// Wald chi-square; both keep the effect and parameter status characters,
// the step counter and the list of steps in the state. The driver refits
// after every step that returns 0. The steps never refit: they sweep copies
// of the bordered matrices that the fit and the evaluator leave.
//
// Status characters of `effect_status` and `param_status`: '0' an INCLUDE=
// effect (in the model, never removed by a test), '1' in the model, '2'
// out of it; '*' (forward, no estimable column in this step) and '9'
// (entered or removed together with the chosen effect) exist only inside a
// step.
#pragma once

#include <cstdint>

#include "frontend/ground/output_rows.h"
#include "frontend/ground/procedure_state.h"

// One entry or removal, chained in step order from `selection_steps[0]`.
struct SelectionStep {
  SelectionStep* next;
  SelectionStep* previous;
  uint8_t multiple;           // other effects entered or left with the chosen one
  int32_t effect;             // the chosen effect
  int32_t df;                 // columns in the step's test
  const EffectName* entered;  // null for a removal
  const EffectName* removed;  // null for an entry
  double step_number;
  double effects_in_model;    // after the step
  double score_chi_square;    // missing (kind 0xD2) for a removal
  double wald_chi_square;     // missing (kind 0xD2) for an entry
  double p_value;
  uint8_t* model_bitmap;      // STEPWISE: bit (7 - e % 8) of byte e / 8 set when effect e is in the model
};

// The Wald test of one effect's columns at the last fit.
struct EffectWaldTest {
  int32_t df;
  double chi_square;
  double p_value;
};

// The steps' work areas of one BY group (group pool), p = `param_count`.
struct SelectionStepWork {
  double* base_matrix;          // (p+1)(p+2)/2: the bordered matrix with the model's pivots swept
  double* trial_matrix;         // (p+1)(p+2)/2: a copy swept for one test
  double* pivot_reference;      // p: the tolerance base of each pivot
  uint8_t* column_mask;         // p: 1 tested, 2 provisional
  char* base_marks;             // p + 1: the sweep marks of the base matrix
  int32_t* wald_pivots;         // p: the pivots of one Wald test
  double* wald_tolerances;      // p: and their tolerances
  EffectWaldTest* effect_wald;  // one per model effect
  HostObject* step_group;       // the open output group of the current step
  int32_t effect_count;
  double residual_p_value;      // of the last residual chi-square
};

// Stop reasons of the steps (0 is an entry or a removal).
enum SelectionStopReason : int32_t {
  kStopModelEmptied = -1,      // a removal left no effect in the model
  kStopAllEffectsIn = 1,
  kStopNoEffectIn = 2,
  kStopOnlyIncludedLeft = 3,
  kStopCountReached = 4,       // STOP=
  kStopNoneEnters = 5,         // nothing significant at SLENTRY= (or eligible)
  kStopNoneLeaves = 6,         // nothing above SLSTAY= (or removable)
  kStopRemovedReenters = 8,    // the best candidate left in the step before
  kStopNextNotSignificant = 9, // SEQUENTIAL
  kStopLastNotRemovable = 10,  // SEQUENTIAL
  kStopStepLimit = 11,         // MAXSTEP=
  kStopNextNotEligible = 12,   // SEQUENTIAL
  kStopCycle = 0,              // STEPWISE came back to a model it had visited
};

// The work areas for the group (group pool); false when they could not be
// had (the group's arrays report it).
bool allocate_selection_step_work(StepLedger* ledger, DesignRoom* design, PreparedData* data, FitState* fit);

int32_t perform_forward_step(ProcedureState* state, LoglikNewtonFn evaluator);
int32_t perform_backward_step(ProcedureState* state);
// The joint score test of the effects out of the model at the current
// coefficients, into the selection's residual row. Returns 0.
int32_t compute_residual_chisq(ProcedureState* state, LoglikNewtonFn evaluator, ChiSquareRow* row);
SelectionStep* allocate_selection_step(StepLedger* ledger);
