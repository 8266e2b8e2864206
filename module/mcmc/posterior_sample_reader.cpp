/*
 * Reads a published posterior sample one draw at a time into the caller's row. The constructor
 * opens the data and binds its variables to addresses in that row, which must outlive the reading.
 * After that, rewind starts a pass and next fetches each draw.
 */
#include "mcmc/posterior_sample_reader.h"

#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/observation_reading.h"
#include "host/status_check.h"

PosteriorSampleReader::PosteriorSampleReader(HostObject* output_manager, const char* data_name,
                                             int32_t iteration_column, int32_t n, double* row, const int32_t* columns)
    : manager_(output_manager) {
  MethodArgument open[] = {text_argument(kKeyDataObjectName, data_name), address_argument(kKeyHandleSlot, &data_)};
  check_host_call(invoke_method(manager_, nullptr, kMethodOpenOutputData, 2, open));
  if (data_ == nullptr) check_status(kStatusNoSuchVariable);
  check_host_call(host_begin_variable_list(data_, n + 1, &binding_));
  for (int32_t k = 0; k <= n; ++k) {
    // With iteration_column 1 and k = 2, a null columns gives variable 3, otherwise columns[1]; k
    // = 0 is Iteration either way.
    const int32_t column = k == 0 || columns == nullptr ? iteration_column + k : columns[k - 1];
    check_host_call(host_define_variable(binding_, column, 0, &row[k], sizeof(double), kBindRaw, 0, 0));
  }
  check_host_call(host_end_variable_list(binding_));
}

// No destructor does this, so the owner must call it; a null handle makes it a no-op.
void PosteriorSampleReader::close() {
  if (data_ == nullptr) return;
  MethodArgument close[] = {address_argument(kKeyHandleSlot, &data_)};
  check_host_call(invoke_method(manager_, nullptr, kMethodCloseOutputData, 1, close));
}

void PosteriorSampleReader::rewind() { check_host_call(host_set_read_mode(data_, kReadModeByGroups, 0, 0)); }

bool PosteriorSampleReader::next() { return read_observation_into(data_, binding_, nullptr); }
