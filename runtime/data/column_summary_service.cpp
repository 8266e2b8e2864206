#include "data/column_summary_service.h"

#include <vector>

#include "data/data_set_services.h"
#include "data/data_set_store.h"
#include "data/input_data_set.h"
#include "host/host.h"

namespace rt {
namespace {

// The largest number of variables one call may ask about.
constexpr int32_t kMostSummarizedVariables = 1 << 20;

// A refusal is an answer, not a fault: the caller reads the observations
// instead, so nothing is written to the log.
HostStatus summarize_numeric_columns(DataSetHandle* handle, const int32_t* variables, int32_t count,
                                     NumericColumnSummary* summaries, int64_t* observations) {
  InputDataSet* input = current_host().data_sets().input(handle);
  if (input == nullptr || variables == nullptr || summaries == nullptr || observations == nullptr || count < 1 ||
      count > kMostSummarizedVariables || !input->reads_whole_table())
    return kStatusDataSetRequestRefused;
  const DataTable& table = input->table();
  std::vector<int> indices;
  indices.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t number = variables[k];
    if (number < 1 || number > static_cast<int32_t>(table.variables.size()) ||
        table.variables[number - 1].type != kVariableNumeric)
      return kStatusDataSetRequestRefused;
    indices.push_back(number - 1);
  }
  if (!input->column_summaries().summarize(table, indices, current_host().runtime_threads(), summaries))
    return kStatusDataSetRequestRefused;
  *observations = table.observation_count;
  return kStatusOk;
}

}  // namespace

void install_column_summary_service(Host& host) {
  host.tables().install<host_service::host_summarize_numeric_columns>(&summarize_numeric_columns);
}

}  // namespace rt
