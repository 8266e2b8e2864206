// The host's data-set services (table 212, the variable entries of table 48
// and the variable selection of table 39) over the step's DataSetStore.
#pragma once

#include "data_set.h"
#include "host_status.h"

namespace rt {
class Host;

void install_data_set_services(Host& host);

// The routine tables of input and output handles.
DataSetRoutines* input_handle_routines();
DataSetRoutines* output_handle_routines();

// Failure statuses of the data-set services: a request the data set cannot
// serve (bad arguments, wrong state), and a failed write of an output file.
inline constexpr HostStatus kStatusDataSetRequestRefused = make_status(true, 0x3f, 0x2e);
inline constexpr HostStatus kStatusDataSetWriteFailed = make_status(true, 0x3f, 0x30);
}  // namespace rt
