#include "frontend/statements/feature_refusals.h"

#include <cstring>

#include "frontend/ground/messages.h"
#include "frontend/statements/statement_in_process.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "statement_node.h"

namespace {

// The note of a condition: its message and up to two texts.
struct Refusal {
  int32_t number;
  const char* first;
  const char* second;
};

void write_refusal(int32_t catalogue, const Refusal& r) {
  if (r.second != nullptr)
    host_write_message(catalogue, r.number, r.first, r.second);
  else if (r.first != nullptr)
    host_write_message(catalogue, r.number, r.first);
  else
    host_write_message(catalogue, r.number);
}

bool has_robust_covariance(const StepSettings* settings) { return (settings->cov_kind & kCovarianceRobust) != 0; }

bool has_notruncate_freq(const StepSettings* settings) { return settings->has_freq && settings->notruncate; }

// The first of the features that both the ROC analysis and the alternative
// engine rule out, in their common order. The numbers are the ROC notes;
// the engine maps them to its own.
bool first_shared_refusal(const StepSettings* settings, const StatementNode* first, bool roc, Refusal* out) {
  const int32_t feature = roc ? kMessageRocRefused : kMessageEngineRefused;
  const int32_t option = roc ? kMessageRocRefusedOption : kMessageEngineRefusedOption;
  const Refusal table[] = {
      {feature, "BAYES", nullptr},
      {feature, "RANDOM", nullptr},
      {feature, "WEIGHT", nullptr},
      {option, "COVS", "PROC TOLMA"},
      {option, "COVS(AGGREGATE)", "PROC TOLMA"},
      {option, "EVENTCODE", "MODEL"},
      {kMessageRocWithStartStop, nullptr, nullptr},
      {option, "ENTRYTIME=", "MODEL"},
      {option, "SELECTION=SCORE", "MODEL"},
      {option, "NOTRUNCATE", "FREQ"},
      {feature, "STRATA", nullptr},
      {roc ? kMessageRocWithProgram : kMessageEngineWithProgram, nullptr, nullptr},
  };
  const bool holds[] = {
      settings->bayes != nullptr,
      settings->random_spec != nullptr,
      settings->has_weight != 0,
      has_robust_covariance(settings),
      // Under EVENTCODE= COVS(AGGREGATE) leaves only the aggregation bit
      // (the subdistribution fit's covariance is robust by itself); the
      // engine's ordinary fits have no meaning for it, so the engine
      // refuses it as it refuses COVS.
      !roc && settings->competing_risks && (settings->cov_kind & kCovarianceAggregated) != 0,
      roc && settings->competing_risks,  // the engine serves EVENTCODE= itself
      roc && settings->time_input_kind == kTimeStartStop,
      settings->time_input_kind == kTimeEntryTime,
      settings->selection == kSelectionScore,
      has_notruncate_freq(settings),
      settings->strata_var_count != 0,
      has_programs_beyond_format(first),
  };
  for (size_t k = 0; k < sizeof holds / sizeof holds[0]; ++k) {
    if (holds[k]) {
      *out = table[k];
      return true;
    }
  }
  return false;
}

}  // namespace

bool has_programs_beyond_format(const StatementNode* first) {
  for (const StatementNode* node = first; node != nullptr; node = node->next)
    if (node->kind == kStatementProgram && std::strncmp(node->name, "FORMAT  ", 8) != 0) return true;
  return false;
}

void drop_incompatible_assess(StepLedger* ledger, StepSettings* settings, FitState* fit) {
  AssessRequest* request = settings->assess_request;
  if (request == nullptr) return;
  int32_t note = 0;
  if (fit->effects_in_model == 0)
    note = kMessageAssessWithoutEffects;
  else if (has_notruncate_freq(settings))
    note = kMessageAssessWithNotruncate;
  else if (settings->has_weight)
    note = kMessageAssessWithWeight;
  else if (settings->program_reads_time)
    note = kMessageAssessWithTimeProgram;
  else if (settings->time_input_kind == kTimeStartStop)
    note = kMessageAssessWithStartStop;
  else if (settings->time_input_kind == kTimeEntryTime)
    note = kMessageAssessWithEntryTime;
  if (note == 0) return;
  const StatementInProcess in_process(request->statement);
  host_write_message(kCatalogueProcedure, note);
  if (request->path_buffer != nullptr) pool_free(ledger->step_pool, request->path_buffer);
  pool_free(ledger->step_pool, request);
  settings->assess_request = nullptr;
}

bool refuse_roc_analysis(StepSettings* settings, const StatementNode* first) {
  Refusal refusal{};
  if (!first_shared_refusal(settings, first, true, &refusal)) return false;
  write_refusal(kCatalogueProcedure, refusal);
  return true;
}

void refuse_engine_features(StepSettings* settings, const StatementNode* first) {
  Refusal refusal{};
  if (!first_shared_refusal(settings, first, false, &refusal)) return;
  write_refusal(kCatalogueEngineChecks, refusal);
  host_end_step(kCodeUnsupported, 0);
}
