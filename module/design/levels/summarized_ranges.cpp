#include "design/levels/summarized_ranges.h"

#include <algorithm>

#include "data_set.h"
#include "design/design_memory.h"
#include "design/levels/level_pass.h"
#include "host/host_entries.h"

namespace {

bool plain_continuous_variable(const ClassVariable& c) {
  return c.variable != nullptr && c.variable->number > 0 && c.variable->type == kVariableNumeric;
}

// Every continuous variable's range from its summary, when no variable has
// a missing value and there is an observation.
bool set_ranges(DesignModel* design, const NumericColumnSummary* summaries, int64_t observations) {
  const int32_t n = design->continuous_count;
  if (observations == 0) return false;
  for (int32_t k = 0; k < n; ++k)
    if (summaries[k].missing_count != 0) return false;
  for (int32_t k = 0; k < n; ++k) {
    ClassVariable& v = design->continuous[k];
    v.range_status = numeric_range_status(summaries[k].minimum, summaries[k].maximum, &v.midpoint, &v.half_range);
  }
  return true;
}

// What the pass leaves behind: a design without CLASS variables has no
// level keys; the pass restarted the input and read it through (on one
// thread: without CLASS variables there are no workers), reading the
// formatted read list, and the handle counted each observation delivered.
void leave_as_the_pass_does(DesignContext* context, int64_t observations) {
  DesignModel* design = context->design;
  design->level_key_length = 0;
  design->widest_level = 0;
  context->threaded = 0;
  context->read_formatted = 1;
  context->read_failed = 0;
  DataSetHandle* input = context->input->handle;
  if ((input->flags & kHandleReadThroughHost) == 0) input->observation_count += observations;
}

}  // namespace

bool design_needs_only_ranges(const DesignContext* context, bool default_reads) {
  const DesignModel* design = context->design;
  if (!default_reads || context->input == nullptr || context->input->handle == nullptr) return false;
  if (design->class_count > 0 || design->entry_count > 0 || design->lag_count > 0 || design->provider != nullptr)
    return false;
  if (context->observation_hook != nullptr || context->constructed_hook != nullptr) return false;
  if ((design->flags & kDesignAlternativeInput) != 0 || (design->pass_options & kPassKeepUnusable) != 0) return false;
  if (design->continuous_count == 0) return false;
  return std::all_of(design->continuous, design->continuous + design->continuous_count, plain_continuous_variable);
}

bool set_ranges_from_column_summaries(DesignContext* context) {
  DesignModel* design = context->design;
  const int32_t n = design->continuous_count;
  HostPool* pool = design_global_pool();
  auto* numbers = allocate_array<int32_t>(pool, n);
  auto* summaries = allocate_array<NumericColumnSummary>(pool, n);
  for (int32_t k = 0; k < n; ++k) numbers[k] = design->continuous[k].variable->number;
  int64_t observations = 0;
  // A refusal is no failure: the pass reads the observations instead.
  const bool set = host_summarize_numeric_columns(context->input->handle, numbers, n, summaries, &observations) >= 0 &&
                   set_ranges(design, summaries, observations);
  if (set) leave_as_the_pass_does(context, observations);
  pool_free(pool, summaries);
  pool_free(pool, numbers);
  return set;
}
