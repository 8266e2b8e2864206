// A derivative block (derivative_block.h) filled by one pass of a
// likelihood: the Newton evaluators fill the state's own block, and the
// FIRTH members of the evaluator families a block of their own.
#pragma once

#include "likelihood/cox_likelihood.h"

struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct FitState;
struct BayesRun;

// The singularity scale of I_jj: this many times the size of its parts
// (EXACT takes the size of I_jj itself, a factor of 1).
inline constexpr double kSingularityScaleFactor = 1000.0;

// Clears the block of order rows.length() and *value, runs the pass with A
// into the information and B (the part that the singularity scales measure
// on its own, when the method keeps one) into the scratch region, then sets
// the scales to scale_factor (|A_jj| + B_jj) and the information to A + B.
void fill_likelihood_block(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                           FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                           LikelihoodPass pass, double* block, double* value, double scale_factor);
