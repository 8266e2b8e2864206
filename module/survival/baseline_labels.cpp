#include "survival/baseline_labels.h"

#include <cstdio>
#include <cstring>

#include "dataprep/risk_set_records.h"
#include "frontend/summary_instances.h"
#include "host/host_entries.h"

namespace {

// More STRATA variables than this are named by the stratum's position.
constexpr int32_t kMostNamedStrataVariables = 2;
constexpr char kLabelStart[] = "At ";
constexpr int32_t kLabelStartLength = 3;

int32_t stratum_position(const ProcedureState* state, const StratumNode* stratum) {
  int32_t position = 1;
  for (const StratumNode* node = state->strata_list; node != nullptr && node != stratum; node = node->next())
    ++position;
  return position;
}

}  // namespace

TextObject* format_stratum_label(ProcedureState* state, StratumNode* stratum) {
  if (state->strata_var_count == 0) return nullptr;
  char label[kStratumLabelLength + 1];
  if (state->strata_var_count > kMostNamedStrataVariables) {
    const int n = std::snprintf(label, sizeof label, "At Stratum %d", stratum_position(state, stratum));
    return host_text_from_literal(label, n);
  }
  std::memcpy(label, kLabelStart, kLabelStartLength);
  // One character more than fits tells a label that must be cut.
  int32_t length =
      kLabelStartLength + stratum_text(state, stratum, 1, label + kLabelStartLength,
                                       kStratumLabelLength + 1 - kLabelStartLength);
  if (length > kStratumLabelLength) {
    std::memcpy(label + kStratumLabelLength - 3, "...", 3);
    length = kStratumLabelLength;
  }
  return host_text_from_literal(label, length);
}
