// The cumulative incidence of the EVENTCODE= cause for one covariate set x
// (with OFFSET value o) in one stratum, at each event time of the cause,
// from what the fit left of the stratum (survival/competing_stratum_terms.h):
//   F(t | x) = 1 - exp(-r Lambda0(t)),  r = exp(x'b + o),
//   Lambda0(t) = sum_{t_k <= t} d_k / S0_k.
// When its standard error or limits are asked for, they come from the
// influence of every risk-set record i on r Lambda0(t_j), resampled with
// standard normal multipliers. With w_i = exp(x_i'b + o_i), G the
// censoring survival, and the stratum's censoring times u (c(u) censored,
// n(u) at risk):
//   psi_i   = [event at T_i <= t_j] / S0(T_i)
//             - w_i sum_{e_i < t_k <= min(T_i, t_j)} d_k / S0_k^2
//             - [competing] (w_i / G(T_i)) sum_{T_i < t_k <= t_j} G_k d_k / S0_k^2
//   q(u)    = sum_{competing l, T_l < u} (f_l v_l w_l / G(T_l)) sum_{u <= t_k <= t_j} G_k d_k / S0_k^2
//   kappa_i = sum_{e_i < u <= T_i} q(u) c(u) / n(u)^2  -  [censored at T_i] q(T_i) / n(T_i)
//   I_i     = v_i (r (psi_i - kappa_i) + (V h_j)' U_i),  h_j = r (Lambda0(t_j) x - sum_{t_k <= t_j} E_k d_k / S0_k)
// (the last term the influence through the estimates: V the model-based
// covariance, U_i the record's score residual, E_k the risk set's mean row).
// Each record draws one multiplier per replicate (floor(f_i) of them, summed)
// for each of the n draws, D_b(t_j) = sum_i N_ib I_i(t_j), and with the
// transform's derivative a (LINEAR s = exp(-r Lambda0), LOG s / F, LOGLOG
// -s / (F log F)) the standard error on the transformed scale is
// sigma_j = |a| sqrt(sum_b D_b(t_j)^2 / n). A record keeps its multipliers
// over the event times of a curve: each D_b(t_j) is then still a sum of
// independent normal terms of variance sum_i f_i I_i(t_j)^2, and every
// term of I_i is a difference of prefix sums over the event or censoring
// times, so one draw costs a pass over the records and one over the
// times, not their product. Under COVS(AGGREGATE) a subject is the unit:
// its records' influences (times f_i) and its summed score residual share
// one multiplier per draw.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct CensoringTime;
struct CompetingStratumTerms;
struct RandomStream;

class CumulativeIncidence {
 public:
  CumulativeIncidence(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                      BayesRun* bayes_run)
      : ledger_(ledger), settings_(settings), design_(design), data_(data), fit_(fit), bayes_run_(bayes_run) {}
  CumulativeIncidence(const CumulativeIncidence&) = delete;
  CumulativeIncidence& operator=(const CumulativeIncidence&) = delete;
  ~CumulativeIncidence();

  // Settles whether limits are formed and takes the group's work, sized
  // for its largest stratum; false after an array could not be had (code
  // 116 raised).
  bool prepare();
  // The stratum's event times of the cause (0 for a stratum without them).
  static int32_t time_count(const StratumNode* stratum);
  // Starts the curve of x (p values, then its OFFSET value) in the
  // stratum, its standard errors resampled when limits are formed.
  void start(const StratumNode* stratum, const double* x);
  double time(int32_t k) const;
  // The CIF slots of the row (18 to 21) at event time k; called for k =
  // 0, 1, ... in order after start. Slots 19 to 21 stay missing without limits.
  void fill(int32_t k, double* row);

 private:
  bool allocate_limits();
  void load_records(const StratumNode* stratum);
  void build_censoring_sums();
  void prepare_curve_terms();
  void add_draw();
  double draw_multiplier(int32_t replicates);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  BayesRun* bayes_run_;
  int32_t p_ = 0;
  bool limits_ = false;
  const CompetingStratumTerms* terms_ = nullptr;
  const double* x_ = nullptr;
  double r_ = 0;
  double lambda0_ = 0;
  double* h_ = nullptr;          // p
  RandomStream* stream_ = nullptr;
  int32_t draws_ = 0;
  // Per event time of the curve: V h_j (p each), the transform's
  // derivative a_j, and the sum over the draws of (a_j D_b(t_j))^2.
  double* vh_ = nullptr;
  double* factor_ = nullptr;
  double* squares_ = nullptr;
  // The stratum's prefix sums over its event times (times + 1 each):
  // sum d/S0^2 and sum G d/S0^2.
  double* squared_ = nullptr;
  double* weighted_squared_ = nullptr;
  // Its censoring times: competing mass C(u) before u, the first event
  // time at or after u, and prefix sums of c C / n^2 and c C B(u) / n^2
  // with B(u) the weighted prefix sum before u.
  const CensoringTime* censoring_ = nullptr;
  int32_t censoring_count_ = 0;
  double* competing_mass_ = nullptr;
  int32_t* first_time_at_ = nullptr;
  double* mass_sums_ = nullptr;
  double* mass_time_sums_ = nullptr;
  int32_t* censorings_to_time_ = nullptr;  // per event time: censoring times up to it
  // Per record (stored order): its time, its weight v, freq f, risk w, censoring
  // weight G, event term 1/S0(T) (0 unless an event of the cause), the
  // indices of the event and censoring times up to its time and up to its
  // entry time, and of its own censoring time (-1 unless censored there).
  int32_t records_ = 0;
  double* exit_ = nullptr;
  double* weight_ = nullptr;
  double* freq_ = nullptr;
  double* risk_ = nullptr;
  double* censoring_weight_ = nullptr;
  double* event_term_ = nullptr;
  int32_t* kind_ = nullptr;
  int32_t* times_to_exit_ = nullptr;
  int32_t* times_to_entry_ = nullptr;
  int32_t* censorings_to_exit_ = nullptr;
  int32_t* censorings_to_entry_ = nullptr;
  int32_t* own_censoring_ = nullptr;
  double* record_multiplier_ = nullptr;  // per record: v times its summed multipliers of the draw
  double* subject_multiplier_ = nullptr;  // COVS(AGGREGATE): per subject
  double* estimates_term_ = nullptr;     // p: sum of the multiplied score residuals
  // One draw's sums by event time (times + 1) and by censoring time
  // (censorings + 1), each bucket the records whose index falls there.
  double* by_time_ = nullptr;
  double* by_censoring_ = nullptr;
};
