// The sort of a SortRequest: the request's first wrapped record routine
// (word 2) is called once, before anything else, with the request from its
// record-source word on; then the second (word 3) when there is one; then
// the records of the source are sorted by the key descriptors into the
// output file. When the request names no output file, the sort creates a
// utility file, leaves it rewound and returns its handle in the request;
// the caller closes it.
#include "sort/sort_services.h"

#include <cinttypes>
#include <vector>

#include "host/host.h"
#include "host/log.h"
#include "sort/record_sort.h"
#include "host/service_status.h"

namespace rt {
namespace {

// More keys than any record layout of the module needs.
constexpr int64_t kMostSortKeys = 256;

HostStatus refuse(const char* reason) {
  log_line(LogClass::kError, "sort refused: %s", reason);
  return kStatusInvalidArgument;
}

HostStatus call_record_routine(void* routine, SortRequest* request) {
  return reinterpret_cast<SortRecordFn>(routine)(&request->source, 0, 0, 0);
}

// The key descriptors as the engine takes them, or a refusal.
HostStatus read_keys(const SortRequest& request, int32_t record_length, std::vector<KeyField>& keys) {
  if (request.key_count < 0 || request.key_count > kMostSortKeys) return refuse("bad key count");
  if (request.key_count > 0 && request.keys == nullptr) return refuse("no key descriptors");
  for (int64_t k = 0; k < request.key_count; ++k) {
    const SortKey& key = request.keys[k];
    const bool placed = key.offset >= 0 && key.length > 0 && key.offset <= record_length - key.length;
    const bool kind_known = (key.kind == kSortKeyDouble && key.length == 8) || key.kind == kSortKeyBytes;
    const bool order_known = key.order == kSortAscending || key.order == kSortDescending;
    if (!placed || !kind_known || !order_known) {
      log_line(LogClass::kError,
               "sort refused: key %" PRId64 " (offset %d, length %d, kind %d, order %d) does not fit records "
               "of %d bytes",
               k + 1, key.offset, key.length, key.kind, key.order, record_length);
      return kStatusInvalidArgument;
    }
    keys.push_back(KeyField{key.offset, key.length, key.kind, key.order == kSortDescending});
  }
  return kStatusOk;
}

HostStatus run_sort(SortRequest* request) {
  if (request == nullptr || request->wrapped_trampoline == nullptr) return refuse("no request or no first routine");
  HostStatus status = call_record_routine(request->wrapped_trampoline, request);
  if (status < 0) return status;
  if (request->wrapped_routine_b != nullptr) {
    status = call_record_routine(request->wrapped_routine_b, request);
    if (status < 0) return status;
  }

  const SortSource* source = request->source;
  if (source == nullptr) return refuse("no record source");
  if (source->record_length <= 0) return refuse("record length is not positive");
  if (source->record_count < 0 || source->record_count > kLargestUtilityOffset / source->record_length)
    return refuse("bad record count");
  std::vector<KeyField> keys;
  status = read_keys(*request, source->record_length, keys);
  if (status != kStatusOk) return status;

  Host& host = current_host();
  const UtilityStream* input = host.utility_files().find(source->input);
  if (input == nullptr) return refuse("the record source is not an open utility file");
  const bool create_output = request->output == nullptr;
  if (create_output) {
    status = host.utility_files().open(&request->output);
    if (status != kStatusOk) return status;
  }
  UtilityStream* output = host.utility_files().find(request->output);
  if (output == nullptr) return refuse("the output is not an open utility file");

  status = sort_records(*input, source->record_count, source->record_length, RecordOrder(std::move(keys)), *output);
  if (status == kStatusOk && create_output) status = output->rewind();
  return status;
}

// The default first record routine: checks that the record source names an
// open utility file.
HostStatus default_record_source_check(void* request_tail, int64_t, int64_t, int64_t) {
  const SortSource* source = request_tail != nullptr ? *static_cast<SortSource* const*>(request_tail) : nullptr;
  if (source == nullptr || current_host().utility_files().find(source->input) == nullptr)
    return refuse("the record source is not an open utility file");
  return kStatusOk;
}

// The other default record routines have nothing to prepare.
HostStatus default_record_routine(void*, int64_t, int64_t, int64_t) { return kStatusOk; }

}  // namespace

void install_sort_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_run_sort>(&run_sort);
  t.install<host_service::host_sort_file_hook_a>(&default_record_source_check);
  t.install<host_service::host_sort_file_hook_b>(&default_record_routine);
  t.install<host_service::host_sort_file_hook_c>(&default_record_routine);
  t.install<host_service::host_sort_file_hook_d>(&default_record_routine);
  t.install<host_service::host_sort_file_hook_e>(&default_record_routine);
}

}  // namespace rt
