/*
 * Keeps one process-wide callback and calls it afresh each time; an empty one restores the
 * single-thread default.
 */
#include "bridges/roc_threads.h"

#include <algorithm>
#include <utility>

namespace rt {
namespace {

std::function<int()> thread_source;

}  // namespace

void set_roc_thread_source(std::function<int()> source) { thread_source = std::move(source); }

int roc_threads() { return thread_source ? std::max(1, thread_source()) : 1; }

}  // namespace rt
