// The step's side of the threaded level pass: reading the observations
// into batches, handing the batches to the workers in turn, and merging the
// workers' level trees into the pass's (and, when the set keeps them, their
// raw-value caches into worker 0's) once every worker is idle.
#include <algorithm>
#include <cstring>

#include "design/levels/balanced_tree.h"
#include "design/levels/level_pass.h"
#include "design/levels/level_value_caches.h"
#include "design/levels/level_workers.h"
#include "host/module_globals.h"
#include "kernel_services.h"
#include "host/text_routines.h"

namespace {

// The current observation into the batch: its number, its FREQ value and
// the raw value of every CLASS variable (and its include flags).
void append_record(LevelWorkerSet* set, LevelBatch* batch, const LevelizationPass* pass, const DesignModel* design) {
  uint8_t* record = batch->records + static_cast<int64_t>(batch->record_count) * set->record_size;
  const auto observation = static_cast<int64_t>(set->observation_counter);
  std::memcpy(record, &observation, sizeof observation);
  if (set->has_frequency != 0) std::memcpy(record + 8, &design->current_freq, sizeof design->current_freq);
  for (int32_t j = 0, ni = 0, ci = 0; j < set->class_count; ++j) {
    uint8_t* raw = record + set->record_offsets[j];
    if (design->classes[j].variable->type == kVariableNumeric)
      std::memcpy(raw, &pass->raw_numbers[ni++], sizeof(double));
    else
      std::memcpy(raw, pass->raw_texts[ci++].buffer, static_cast<size_t>(set->record_lengths[j]));
  }
  if (set->has_hook != 0) {
    uint8_t* include = batch->include + static_cast<int64_t>(batch->record_count) * set->class_count;
    for (int32_t j = 0; j < set->class_count; ++j) include[j] = pass->include[j] != 0 ? 1 : 0;
  }
  ++batch->record_count;
}

// Reads the input into the batches, worker after worker. False when a
// worker failed.
bool read_into_batches(DataSetHandle* input, LevelizationPass* pass, DesignModel* design) {
  LevelWorkerSet* set = pass->worker_set;
  int32_t current = 0;
  if (!wait_until_idle(set, &set->workers[current])) return false;
  while (reinterpret_cast<PassNextFn>(pass->next_observation)(pass, design) != 0) {
    fetch_level_values(input, pass, design);
    ++set->observation_counter;
    if (pass->hook != nullptr && reinterpret_cast<PassHookFn>(pass->hook)(pass) == 0) continue;
    if (!take_usable_observation(pass, design)) continue;
    LevelBatch* batch = &set->workers[current].batch;
    append_record(set, batch, pass, design);
    if (!post_when_full(set, &current)) return false;
  }
  return post_last_and_wait_all(set, current);
}

// One worker's level into the pass's tree of variable j: a new level takes
// the worker's raw value, weight and first observation; a level already
// there adds the weight, keeps the earlier first observation and the
// smaller raw value, as the single-threaded pass would have.
void merge_level(LevelizationPass* pass, DesignModel* design, int32_t j, const LevelNode* from) {
  TreeNode** root = &pass->level_trees[j];
  auto* level = reinterpret_cast<LevelNode*>(find_tree_node(root, from, 0, 0, compare_level_nodes));
  const bool numeric = design->classes[j].variable->type == kVariableNumeric;
  const RawTextSlot raw_text{numeric ? nullptr : from->raw.text, from->raw_length};
  if (level == nullptr) {
    level = new_level_node(pass, from->formatted_length);
    level->formatted_length = from->formatted_length;
    std::memcpy(level->formatted, from->formatted, static_cast<size_t>(from->formatted_length));
    if (ztrebld(root, &level->header, 0, 0, compare_level_nodes) != &level->header) return;
    if (numeric)
      level->raw.number = from->raw.number;
    else
      keep_raw_text(pass, level, raw_text);
    level->weight_count = from->weight_count;
    level->first_key = from->first_key;
    ++pass->level_counts[j];
    return;
  }
  add_level_weight(level, from->weight_count);
  level->first_key = std::min(level->first_key, from->first_key);
  if (numeric)
    keep_smaller_raw_number(&level->raw.number, from->raw.number);
  else if (compare_padded(from->raw.text, from->raw_length, level->raw.text, level->raw_length) < 0)
    keep_raw_text(pass, level, raw_text);
}

void merge_worker_trees(LevelizationPass* pass, DesignModel* design) {
  const LevelWorkerSet* set = pass->worker_set;
  for (int32_t j = 0; j < set->class_count; ++j) {
    pass->level_counts[j] = 0;
    for (int32_t w = 0; w < set->worker_count; ++w) {
      TreeNode* root = set->workers[w].level_trees[j];
      for (TreeNode* n = ZTREORD(root); n != nullptr; n = ZTREORD(root))
        merge_level(pass, design, j, reinterpret_cast<const LevelNode*>(n));
    }
  }
}

}  // namespace

bool run_threaded_level_loop(DataSetHandle* input, LevelizationPass* pass, DesignModel* design, int32_t* status) {
  LevelWorkerSet* set = pass->worker_set;
  WorkersOnUnwind guard(set);
  set->observation_counter = 0;
  pass->single_thread = 0;
  *status = reinterpret_cast<PassRewindFn>(pass->rewind)(pass, design);
  const bool done = *status != 0 || read_into_batches(input, pass, design);
  const bool read_whole = done && *status == 0;
  if (read_whole) merge_worker_trees(pass, design);
  if (set->keep_caches != 0 && !(read_whole && merge_value_caches(set))) set->keep_caches = 0;
  guard.dismiss();
  pass->worker_set = finish_level_workers(set, design) ? set : nullptr;
  return done;
}
