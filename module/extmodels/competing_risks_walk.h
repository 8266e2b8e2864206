// The log partial likelihood of the subdistribution hazard of the cause
// named by EVENTCODE=, over the records of the competing-risks pass
// (dataprep/competing_risk_set_pass.cpp).
//
// The risk set of an event time t holds every record whose time is not
// below t (with entry times, whose entry time lies below t), each with its
// risk w exp(eta), and besides them every record j with a competing event
// at an earlier time T_j < t, with the risk w_j (G(t) / G(T_j)) exp(eta_j),
// G the stratum's censoring survival. Tied events count the BRESLOW way.
// With the risk-set sums S' over that set (risk_set_sums.h) each event
// time adds
//   log L += sum_{D_t} w eta - d_t ln S'0
//   U     += sum_{D_t} w x   - d_t S'1 / S'0
//   I     += d_t (S'2 / S'0 - S'1 S'1' / S'0^2)
// so that without competing events this is Breslow's likelihood.
//
// Records fixed in time: the ordinary sums grow record by record in
// descending time, and the competing part C(t) = sum_{T_j < t} (w_j / G_j)
// exp(eta_j) (1, x_j, x_j x_j') grows record by record in ascending time;
// S' = S + G(t) C(t). Each part is a plain running sum under its own shift
// (no sum is ever formed as the difference of two others), so the
// competing parts of the event times are taken on an ascending walk and
// kept, in blocks of event times when they do not all fit: the first
// ascending walk keeps a checkpoint at each block's earliest event time,
// and each block is walked again from its checkpoint before the
// descending walk reads it. The work grows with the records and the event
// times, not with their product.
//
// Covariates computed from the time by programming statements, and entry
// times: every event time's risk set is summed afresh from the records
// (their design rows computed at t), its competing part from the later
// records.
#pragma once

#include <cstdint>

#include "likelihood/cox_likelihood.h"
#include "likelihood/risk_set_sums.h"

struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct FitState;
struct BayesRun;

struct StratumNode;

// The work of the walks, per BY group (group pool): the competing sums and
// the blocks of event times' competing parts.
struct CompetingRisksWork {
  int32_t area_doubles;  // W + p + 1: one set of risk-set sums
  int32_t block_times;   // event times per block
  int32_t block_count;   // room for this many blocks' checkpoints
  double* competing;     // the running competing sums
  double* parts;         // per event time of a block: its shift, then its sums
  double* checkpoints;   // per block: its shift, its record index, then its sums
  double* row;           // p doubles: a design row computed at an event time
  double* values;        // the design's numeric values after a program run
};

// Told each event time's risk set as it is closed. `group` counts the
// stratum's event times from its latest (0); `sums` are S' relative to
// exp(shift), settled.
class CompetingEventTimes {
 public:
  virtual void close_time(const StratumNode* stratum, int32_t group, double time, double events, double censoring,
                          const RiskSums& sums, double shift) = 0;

 protected:
  ~CompetingEventTimes() = default;
};

// Adds the likelihood at `point` to the targets, telling `times` (when not
// null) each event time's risk set.
void walk_competing_risks(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, const double* point, const LikelihoodTargets& targets,
                          CompetingEventTimes* times);

// The likelihood's work for the BY group, after its strata are prepared: 0,
// or 116 after a message.
int32_t allocate_competing_risks_work(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                      PreparedData* data, FitState* fit);
// The Newton evaluator of the subdistribution hazard.
void compute_competing_risks_loglik(ProcedureState* state, double* coefficients);
