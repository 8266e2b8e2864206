#include "design/levels/design_levels.h"

#include <algorithm>
#include <cstring>

#include "data_set.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/class_level_tables.h"
#include "design/levels/design_context.h"
#include "design/levels/level_pass.h"
#include "design/levels/level_pass_input.h"
#include "design/levels/level_value_caches.h"
#include "design/levels/level_workers.h"
#include "design/levels/observation_source.h"
#include "design/levels/summarized_ranges.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/thread_options.h"

namespace {

// The component name of the levelization's test switch.
constexpr char kLevelizeComponent[] = "zlev";
constexpr int32_t kLevelizeComponentWidth = 4;

void resolve_by_name(DataSetHandle* input, VariableRef* ref) {
  if (ref == nullptr || ref->variable == nullptr || ref->variable->number < 0) return;
  // The names came from this input: one it cannot find is a failed call,
  // never a reference left at another data set's column.
  check_host_call(
      host_find_variable(input, ref->variable->name, ref->variable->name_length, &ref->variable->number, 0));
}

void resolve_references(DesignContext* context) {
  DataSetHandle* input = context->input != nullptr ? context->input->handle : nullptr;
  if (input == nullptr) return;
  for (int32_t i = 0; i < context->response_count; ++i) resolve_by_name(input, &context->responses[i]);
  for (int32_t i = 0; i < context->weight_count; ++i) resolve_by_name(input, &context->weights[i]);
  resolve_by_name(input, context->freq);
  resolve_by_name(input, context->extra_var);
  resolve_by_name(input, context->offset_var);
}

// A REF='text' must equal one level's text (trailing blanks ignored).
bool reference_text_found(LevelizationPass* pass, const ClassVariable& c, int32_t j) {
  int64_t length = 0;
  const char* wanted = prepare_reference_text(pass->pool, c, &length);
  char* text = allocate_array<char>(pass->pool, c.level_width);
  bool found = false;
  TreeNode* root = pass->level_trees[j];
  for (TreeNode* n = ZTREORD(root); n != nullptr; n = ZTREORD(root)) {
    const LevelNode* level = reinterpret_cast<LevelNode*>(n);
    std::memset(text, ' ', static_cast<size_t>(c.level_width));
    std::memcpy(text, level->formatted, static_cast<size_t>(level->formatted_length));
    justify_level_text(c, text, c.level_width);
    if (is_reference_text(text, c.level_width, wanted, length)) {
      found = true;
      break;
    }
  }
  release_tree_walk(root);  // a walk ended early
  return found;
}

}  // namespace

int32_t collect_design_levels(DesignContext* context) {
  DesignModel* design = context->design;
  for (int32_t j = 0; j < design->class_count; ++j) {
    ClassVariable& c = design->classes[j];
    if (c.missing_level != 0 && c.missing_ignored != 0) c.missing_ignored = 0;
  }
  if (context->freq != nullptr && design->freq == nullptr) design->freq = context->freq;
  normalize_weight_count(context);
  // Closures the caller installed before may read the input otherwise than
  // the default ones do.
  const bool default_reads =
      context->rewind == nullptr && context->next_observation == nullptr && context->set_values == nullptr;
  install_default_closures(context);
  resolve_references(context);

  const bool need_levels = design->class_count > 0 && design->classes[0].level_count == 0;
  const bool need_ranges = design->continuous_count > 0 && design->continuous[0].range_status == 0;
  if (!need_levels && !need_ranges) return kLevelsCollected;

  release_kept_caches(context);
  if (design_needs_only_ranges(context, default_reads) && set_ranges_from_column_summaries(context))
    return kLevelsCollected;
  DataSetHandle* input = context->input != nullptr ? context->input->handle : nullptr;
  LevelizationPass* pass = create_levelization_pass(input, design);
  read_pass_through_context(pass, context);
  for (int32_t j = 0; j < design->class_count; ++j) {
    const VariableEntry* v = design->classes[j].variable;
    if (input != nullptr && v != nullptr && v->number > 0)
      check_host_call(host_select_variables(input, kSelectVariablesForReading, &v->number, 1));
  }
  // The threaded pass runs under its test switch; its workers start last,
  // right before the pass that ends them.
  context->threaded = read_test_switch(kLevelizeComponent, kLevelizeComponentWidth) == 1 ? 1 : 0;
  read_levels_threaded(context, pass);
  // A source that cannot be restarted or read to its end gives no levels:
  // partial data never passes for the whole.
  const bool read = run_level_pass(input, pass, design) == 0 && context->read_failed == 0;
  // What the threaded pass kept for the level-combination pass.
  LevelWorkerSet* kept = pass->worker_set;
  if (!read) {
    if (kept != nullptr) release_level_workers(kept);
    release_levelization_pass(pass);
    return kLevelInputUnreadable;
  }

  // Every levelization starts from the reference selector the user gave.
  for (int32_t j = 0; j < design->class_count; ++j) {
    ClassVariable& c = design->classes[j];
    if (c.saved_reference != 0)
      c.reference = c.saved_reference;
    else
      c.saved_reference = c.reference;
  }
  for (int32_t j = 0; j < design->class_count; ++j) {
    ClassVariable& c = design->classes[j];
    if (c.reference != kReferenceText || pass->level_counts[j] == 0) continue;
    if (!reference_text_found(pass, c, j)) {
      host_write_message(kCatalogueDesignData, kMsgReferenceNotLevel, static_cast<int32_t>(c.variable->name_length),
                         c.variable->name);
      design->completion_code = std::max<int32_t>(design->completion_code, kCodeNumericalFailure);
      if (kept != nullptr) release_level_workers(kept);
      release_levelization_pass(pass);
      return kReferenceNotLevel;
    }
  }
  HostPool* pool = context->input->pool;
  for (int32_t j = 0; j < design->class_count; ++j)
    if (pass->level_counts[j] > 0)
      design->classes[j].level_count = build_class_level_tables(pool, pass, design, j, &design->classes[j].level_texts);
  for (int32_t k = 0; k < design->continuous_count; ++k) {
    ClassVariable& v = design->continuous[k];
    v.range_status = summarize_numeric_range(pool, pass, design, k, &v.midpoint, &v.half_range);
  }
  release_levelization_pass(pass);
  if (kept != nullptr && !index_value_caches(kept, design)) {
    release_level_workers(kept);
    kept = nullptr;
  }
  context->worker_set = kept;
  return kLevelsCollected;
}

void release_kept_caches(DesignContext* context) {
  if (context->worker_set == nullptr) return;
  release_level_workers(context->worker_set);
  context->worker_set = nullptr;
}
