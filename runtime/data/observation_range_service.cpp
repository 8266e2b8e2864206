#include "data/observation_range_service.h"

#include "data/data_set_services.h"
#include "data/data_set_store.h"
#include "data/input_data_set.h"
#include "data/variable_binding.h"
#include "host/host.h"
#include "memory/page_recipient.h"
#include "memory/pool_registry.h"

namespace rt {
namespace {

// A refusal is an answer, not a fault: the caller reads the observations
// one at a time instead, so nothing is written to the log. Every check
// comes before the first byte is written or the read moves; nothing here
// allocates, so that calls from several threads never meet in the heap.
HostStatus copy_observation_range(DataSetHandle* handle, VariableList* list, int64_t first, int64_t count,
                                  void* records, int64_t stride, int64_t room_bytes, int64_t read_before) {
  DataSetStore& store = current_host().data_sets();
  InputDataSet* input = store.input(handle);
  const VariableListBinding* binding = list != nullptr ? store.list(list) : nullptr;
  if (input == nullptr || binding == nullptr || binding->owner() != input) return kStatusDataSetRequestRefused;
  if (!input->holds_observations(first, count) || !binding->copies_rows_of(stride)) return kStatusDataSetRequestRefused;
  if (count > 0 && (records == nullptr || room_bytes < 0 || stride <= 0 || count > room_bytes / stride))
    return kStatusDataSetRequestRefused;
  const bool moves = read_before > input->read_position();
  if (moves && !input->holds_observations(read_before, 0)) return kStatusDataSetRequestRefused;
  binding->copy_rows(first, count, static_cast<char*>(records), stride);
  if (!moves) return kStatusOk;
  // A move that names the caller's memory still to be written takes the
  // pages it hands back there, when that memory is a pool block's own
  // mapping.
  if (count == 0 && records != nullptr && room_bytes > 0 &&
      current_host().pools().in_mapped_block(records, room_bytes)) {
    PageRecipient recipient(records, static_cast<size_t>(room_bytes));
    input->move_read_to(read_before, &recipient);
  } else {
    input->move_read_to(read_before);
  }
  handle->observation_available = read_before < input->table().observation_count ? 1 : 0;
  return kStatusOk;
}

}  // namespace

void install_observation_range_service(Host& host) {
  host.tables().install<host_service::host_copy_observation_range>(&copy_observation_range);
}

}  // namespace rt
