// Sorting records through the host's sort engine.
#pragma once

#include "sort_request.h"

HostStatus run_host_sort(SortRequest* request);
HostStatus sort_callback_trampoline(void* request_tail, int64_t a, int64_t b, int64_t c);

// A request to sort `source` by the keys with the host's default record
// routines; its `output` is null (the sort makes one and hands it back)
// until the caller names one.
SortRequest default_sort_request(SortSource* source, const SortKey* keys, int64_t key_count);

// Sorts `count` records of `record_length` bytes of `input` (rewound) into
// `output` by the keys, with the host's default record routines; `buffer`
// is the caller's work space or null.
HostStatus sort_utility_file(UtilityHandle input, UtilityHandle output, int32_t record_length, int64_t count,
                             const SortKey* keys, int64_t key_count, void* buffer);
