#include "dataprep/observation_block.h"

#include <cassert>
#include <initializer_list>

#include "dataprep/risk_set_pass.h"
#include "dataprep/stratum_passes.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "host/pools.h"

namespace {

// The passes after the fit that read the group's observation records again.
bool observations_read_after_fit(const StepSettings* settings, const OutputSetup* output,
                                 const InferenceResults* inference) {
  return output->output_data != nullptr || (pass_flags(settings, output) & kPassGroupSizes) != 0 ||
         (settings->cov_kind & kCovarianceRobust) != 0 || settings->diradj_request != nullptr ||
         settings->ev_request != nullptr || settings->zph_request != nullptr || settings->assess_request != nullptr ||
         inference->postfit_bridge != nullptr || inference->roc_bridge != nullptr;
}

}  // namespace

bool observations_read_once(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                            const OutputSetup* output, const InferenceResults* inference) {
  const int32_t mode = pass_mode(settings, data);
  const bool default_plain_pass = settings->bayes == nullptr && settings->random_spec == nullptr &&
                                  !settings->competing_risks && data->paired_records == 0 && (mode == 0 || mode == 1);
  if (!default_plain_pass || settings->by_var_count > 0) return false;
  if (observations_read_after_fit(settings, output, inference)) return false;
  return 8 * pass_record_layout(settings, design, data, mode).length <= data->record_bytes;
}

void make_observation_block(StepLedger* ledger, StepSettings* settings, PreparedData* data, int64_t observations) {
  const double count = static_cast<double>(observations);
  if (!take_group_record_block(ledger, settings, data, data->record_bytes * count)) return;
  // A block of 8 bytes or more a record was had: 8 and 4 a record fit a block.
  assert(data->record_bytes >= 8);
  const auto array = [&](size_t element_bytes) {
    return pool_alloc(ledger->group_pool, static_cast<int32_t>(element_bytes * count), kPoolMayFail);
  };
  data->held_places = static_cast<uint64_t*>(array(sizeof(uint64_t)));
  if (data->held_places != nullptr && settings->strata_var_count > 0)
    data->held_strata = static_cast<uint32_t*>(array(sizeof(uint32_t)));
  if (data->held_places == nullptr || (settings->strata_var_count > 0 && data->held_strata == nullptr)) {
    for (void* taken : {static_cast<void*>(data->held_places), data->stratum_block})
      if (taken != nullptr) pool_free(ledger->group_pool, taken);
    data->held_places = nullptr;
    data->stratum_block = nullptr;
    data->stratum_block_bytes = 0;
    return;
  }
  data->observations_in_block = 1;
}

double* observation_in_block(const PreparedData* data, int64_t index) {
  return reinterpret_cast<double*>(static_cast<char*>(data->stratum_block) + index * data->record_bytes);
}
