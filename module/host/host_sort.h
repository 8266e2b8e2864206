// Sorting records through the host's sort engine.
#pragma once

#include "sort_request.h"

HostStatus run_host_sort(SortRequest* request);
HostStatus sort_callback_trampoline(void* request_tail, int64_t a, int64_t b, int64_t c);
