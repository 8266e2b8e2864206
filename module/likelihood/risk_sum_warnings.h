// The warnings a likelihood pass gives when its risk-set sums could not be
// kept to full precision, each written once a step.
#pragma once

struct ProcedureState;
struct StepLedger;
struct FitState;

// `floored`: a risk sum fell below kRiskSumFloor (it underflowed) and was
// raised to it; `merged`: the linear predictors of a stratum of the paired
// layout spanned more levels than are kept apart (leveled_risk_sums.h).
// Writes the warning of each that is set and not yet written in the step,
// and raises the step's code to 4.
void warn_of_risk_sum_precision(StepLedger* ledger, FitState* fit, bool floored, bool merged);
