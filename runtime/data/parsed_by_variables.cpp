#include "data/parsed_by_variables.h"

#include <cstdlib>

#include "data/data_set_store.h"
#include "host/host.h"
#include "host/log.h"
#include "parse_record.h"

namespace rt {
namespace {

constexpr HostStatus kStatusByVariablesRefused = make_status(true, 0x12, 2);
// The BY variables arrive in slot 0 of the PROC statement's record.
constexpr int kProcBySlot = 0;

using ReadModeFn = host_service::host_set_read_mode::type;
ReadModeFn* data_layer_read_mode = nullptr;
using ByCheckFn = host_service::host_data_set_request_47::type;
ByCheckFn* data_layer_by_check = nullptr;

// The BY variables of the step's BY statement, by name, and which of them
// are DESCENDING (the parser negates their numbers); empty without one.
struct ParsedByVariables {
  std::vector<std::string> names;
  std::vector<bool> descending;
};

ParsedByVariables parsed_by_variables(InputDataSet& input) {
  ParsedByVariables by;
  const ParseRecord* record = current_host().step_context().parse_record;
  if (record == nullptr) return by;
  const StatementNode* proc = record->statements;
  if (proc == nullptr || proc->options == nullptr) return by;
  const OptionSlot& slot = proc->options->slot[kProcBySlot];
  if (slot.present != kSlotList || slot.kind != kSlotKindIntegers) return by;
  const auto* numbers = static_cast<const int32_t*>(slot.pointer);
  const auto& variables = input.table().variables;
  for (int32_t k = 0; k < slot.value.list.count; ++k) {
    const int64_t number = std::abs(static_cast<int64_t>(numbers[k]));
    if (number < 1 || number > static_cast<int64_t>(variables.size())) continue;
    by.names.push_back(variables[static_cast<size_t>(number - 1)].name);
    by.descending.push_back(numbers[k] < 0);
  }
  return by;
}

// Starting the BY-group iteration of the DATA= data set: the host knows the
// BY statement it parsed and sets the BY variables first.
HostStatus set_read_mode(DataSetHandle* handle, int32_t mode, int64_t w2, int64_t w3) {
  if (mode == kReadModeByGroups) {
    if (InputDataSet* input = current_host().data_sets().input(handle)) {
      const ParsedByVariables by = parsed_by_variables(*input);
      if (!by.names.empty()) {
        const std::string why = input->set_by_variables(by.names, by.descending);
        if (!why.empty()) {
          log_line(LogClass::kError, "%s", why.c_str());
          return kStatusByVariablesRefused;
        }
      }
    }
  }
  return data_layer_read_mode(handle, mode, w2, w3);
}

// A secondary data set is checked against the BY variables of the step's
// BY statement, also before the DATA= data set's BY-group reading starts
// (the step's set-up binds its secondary data sets first).
int32_t check_secondary_by_variables(DataSetHandle* input_handle, DataSetHandle* secondary_handle) {
  if (InputDataSet* input = current_host().data_sets().input(input_handle)) {
    const ParsedByVariables by = parsed_by_variables(*input);
    if (!by.names.empty() && input->by_variables().empty() && !input->set_by_variables(by.names, by.descending).empty())
      return kByVariablesMismatch;
  }
  return data_layer_by_check(input_handle, secondary_handle);
}

}  // namespace

void install_parsed_by_variables(Host& host) {
  using Service = host_service::host_set_read_mode;
  data_layer_read_mode = host.tables().installed<Service>();
  host.tables().install<Service>(&set_read_mode);
  using ByCheck = host_service::host_data_set_request_47;
  data_layer_by_check = host.tables().installed<ByCheck>();
  host.tables().install<ByCheck>(&check_secondary_by_variables);
}

}  // namespace rt
