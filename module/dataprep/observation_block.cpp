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
  const double block_bytes = data->record_bytes * count;
  if (!group_record_block_fits(settings, block_bytes)) return;
  // The sort's places (8 bytes a record) and the records' strata (4) are
  // taken before the record block. Each large block has its pages mapped by
  // threads of its own, and memory taken or a thread started while another
  // block's pages are being mapped waits on the system's lock of the
  // process's mappings until that mapping ends: taken after the block, the
  // arrays held the read back by up to half a second at ten million rows.
  // Records of 8 bytes or more fit a block, so 8 and 4 a record do.
  assert(data->record_bytes >= 8);
  const auto array = [&](size_t element_bytes) {
    return pool_alloc(ledger->group_pool, static_cast<int32_t>(element_bytes * count), kPoolMayFail);
  };
  data->held_places = static_cast<uint64_t*>(array(sizeof(uint64_t)));
  if (data->held_places != nullptr && settings->strata_var_count > 0)
    data->held_strata = static_cast<uint32_t*>(array(sizeof(uint32_t)));
  const bool arrays_taken =
      data->held_places != nullptr && (settings->strata_var_count == 0 || data->held_strata != nullptr);
  if (!arrays_taken || !take_group_record_block(ledger, settings, data, block_bytes)) {
    for (void* taken : {static_cast<void*>(data->held_places), static_cast<void*>(data->held_strata)})
      if (taken != nullptr) pool_free(ledger->group_pool, taken);
    data->held_places = nullptr;
    data->held_strata = nullptr;
    return;
  }
  data->observations_in_block = 1;
}

double* observation_in_block(const PreparedData* data, int64_t index) {
  return reinterpret_cast<double*>(static_cast<char*>(data->stratum_block) + index * data->record_bytes);
}
