// The fitted BY group as the ASSESS checks read it: every risk-set record
// of the strata that took part in the fit, held in memory with its risk
// weight, and one risk summary per tied group (event time of a stratum).
//
// Records keep the order of the risk-set record file: strata in list order,
// descending time within a stratum. The risk set of a tied group is every
// record of its stratum up to and including the group's closing record, so
// running sums over the records give each group's sums. Records after a
// stratum's last group (censored below its smallest event time) are in no
// risk set; they still count among the covariate values of the grids.
//
// The normal multipliers of a resampling draw are one array of M values, M
// the sum over event records of FREQ taken down to a whole number; stratum
// after stratum, and by ascending time within a stratum, each event record
// takes the next f of them (f its truncated FREQ). Both checks assign them
// this way, so a draw gives an event record the same multipliers in each.
#pragma once

#include <cmath>
#include <cstdint>

struct ProcedureState;
struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct FitState;
struct BayesRun;
struct StepLedger;

struct AssessSample {
  int32_t p = 0;
  int32_t stratum_count = 0;   // strata that took part in the fit
  int32_t record_count = 0;
  int32_t group_count = 0;
  int32_t event_count = 0;     // event records, N
  int64_t multiplier_count = 0;  // M

  // Per record (record_count, in record-file order).
  double* z = nullptr;          // p centred design values; columns not estimated are 0
  double* risk = nullptr;       // F x W x exp(eta), eta with the OFFSET
  double* freq = nullptr;       // F
  int32_t* stratum = nullptr;   // index among the sample's strata
  uint8_t* event = nullptr;     // 1 for an event record

  // Per tied group (group_count, strata in order, descending time within each).
  double* group_time = nullptr;
  int32_t* group_end = nullptr;     // records of its stratum's risk set end before this record
  double* inverse_s0 = nullptr;     // 1 / S0, floored
  double* mean = nullptr;           // p per group: E = S1 / S0
  double* information = nullptr;    // packed p(p+1)/2 per group: S2 / S0 - E E' (when asked for)
  double* event_weight = nullptr;   // sum of F x W over its event records

  // Per event record (event_count), in multiplier order: strata in order,
  // ascending time within each.
  int32_t* event_record = nullptr;
  int32_t* event_group = nullptr;
  int64_t* first_multiplier = nullptr;
  int32_t* multiplier_run = nullptr;  // f: how many multipliers it takes
  double* residual = nullptr;         // p per event record: a_e = z - E(t) at its time

  // Per stratum (stratum_count).
  double* centring = nullptr;        // p: its design means (raw value = z + centring)
  int32_t* first_group = nullptr;    // stratum_count + 1 entries
  int32_t* first_record = nullptr;   // stratum_count + 1 entries
};

// a_ec = z_kc - E_c(t_k) of event record e (record k).
inline double event_residual(const AssessSample& s, int32_t e, int32_t c) {
  return s.residual[static_cast<int64_t>(e) * s.p + c];
}

// Reads the group's records and forms the risk summaries (with the
// per-group information matrices when `with_information`). Returns false
// when the group's pool refused memory (405/184 written, code at least 116).
bool load_assess_sample(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, bool with_information, AssessSample* sample);

// Zeroed doubles (at least one) from the group's pool, or null after
// writing 405/184 and raising the completion code to at least 116.
double* assess_doubles(StepLedger* ledger, double count);
// `count` zeroed elements, as assess_doubles gives them.
template <typename T>
T* assess_array(StepLedger* ledger, double count) {
  return reinterpret_cast<T*>(assess_doubles(ledger, std::ceil(count * static_cast<double>(sizeof(T)) / 8.0)));
}
// Writes 405/184, raises the completion code to at least 116; false.
bool assess_memory_refused(StepLedger* ledger);
