// The log partial likelihood of the Cox model over the sorted risk-set
// records of a BY group (one record per observation in descending time, or
// the paired layout with its entry records), with its gradient and
// information, by Breslow's, Efron's, the discrete or the exact handling of
// tied event times. The
// Newton evaluators of the fit and the value, subset and random-effect
// members of the evaluator families are all this one computation with
// different rows and outputs.
//
// Per stratum, each tied group g (closed by the record whose status is
// above 0) with events D_g, event weight d_g = sum of w over D_g and risk
// set R_g (every record read so far in the stratum, less the observations
// whose entry record was read) adds, under BRESLOW,
//   log L += sum_{D_g} w eta - d_g ln S0
//   U     += sum_{D_g} w z   - d_g S1 / S0
//   I     += d_g (S2 / S0 - S1 S1' / S0^2)
// with the risk-set sums of risk_set_sums.h. w is FREQ x WEIGHT (FREQ alone
// for the unweighted value member); z is the record's row (record_rows.h).
#pragma once

#include <cstdint>

#include "dataprep/stratum_reader.h"
#include "likelihood/record_rows.h"
#include "frontend/ground/procedure_state.h"

// Where the results go; each is added to. The order of the evaluation is 2
// with an information matrix, 1 with a gradient only, else 0.
struct LikelihoodTargets {
  double* value;
  double* gradient;     // k doubles, or null
  double* information;  // packed k(k+1)/2, or null
  // The S2/S0 part of the information, kept apart when given (the Newton
  // evaluators take their singularity scales from the two parts); when null
  // it goes into `information`.
  double* between;
};

// Which FREQ and WEIGHT values weigh a record.
enum RecordWeighting : int32_t {
  kWeightFreqOnly = 0,
  kWeightFreqTimesWeight = 1,
};

// The w of a record of FREQ value `freq`: FREQ x WEIGHT, or FREQ alone.
inline double record_term_weight(const RiskSetRecord& layout, const double* record, RecordWeighting weighting,
                                 double freq) {
  return weighting == kWeightFreqTimesWeight ? freq * record_weight(layout, record) : freq;
}

// Whether the rows of a stratum's records stay where they are while the
// stratum is read: records handed out from the stratum held in memory, each
// row read in place.
inline bool rows_stay_in_place(const StratumReader& reader, const RecordRows& rows) {
  return reader.first_in_block != nullptr && rows.in_place();
}

// The signature of the two passes below.
using LikelihoodPass = void (*)(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                                RecordWeighting weighting, const LikelihoodTargets& targets);

void add_breslow_likelihood(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                            FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                            RecordWeighting weighting, const LikelihoodTargets& targets);
void add_efron_likelihood(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                          FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                          RecordWeighting weighting, const LikelihoodTargets& targets);

// The same over per-event risk sets (time-dependent covariates, and
// counting-process input outside the paired layout): every event time's
// risk set is summed afresh. `rows` are built on the group's record layout.
void add_breslow_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                               FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                               RecordWeighting weighting, const LikelihoodTargets& targets);
void add_efron_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                             RecordWeighting weighting, const LikelihoodTargets& targets);

// The DISCRETE likelihood (discrete_recursion.h) in logarithms, and in the
// direct arithmetic that the Newton evaluator may be asked for (which
// needs `between`); the EXACT likelihood (exact_tied_group.h). These
// methods have no WEIGHT (the MODEL statement refuses it): records count
// by FREQ alone, whatever `weighting` says.
void add_discrete_likelihood(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                             RecordWeighting weighting, const LikelihoodTargets& targets);
void add_discrete_likelihood_direct(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                    FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                                    RecordWeighting weighting, const LikelihoodTargets& targets);
void add_exact_likelihood(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                          FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                          RecordWeighting weighting, const LikelihoodTargets& targets);
// The same three over per-event risk sets: every event time's risk set
// builds its sums afresh.
void add_discrete_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                                RecordWeighting weighting, const LikelihoodTargets& targets);
void add_discrete_likelihood_direct_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                       PreparedData* data, FitState* fit, BayesRun* bayes_run, RecordRows& rows,
                                       const double* point, RecordWeighting weighting,
                                       const LikelihoodTargets& targets);
void add_exact_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                             RecordWeighting weighting, const LikelihoodTargets& targets);
