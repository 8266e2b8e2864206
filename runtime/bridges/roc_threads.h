// How many threads the ROC bridge's analyses may use: the nearest-neighbour
// curves and Uno's resampled concordance both ask here, so one source (the
// host's THREADS and CPUCOUNT) governs them alike.
#pragma once

#include <functional>

namespace rt {

// Where the bridge asks for its thread count; without a source, or when it
// answers less than 1, one thread.
void set_roc_thread_source(std::function<int()> source);

// The thread count the source answers now (at least 1).
int roc_threads();

}  // namespace rt
