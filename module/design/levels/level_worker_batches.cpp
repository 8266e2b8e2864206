// The workers of the threaded level pass: each waits for a batch of raw
// CLASS values, adds them to its own level trees and waits again.
//
// Formatting is the costly step, so a worker keeps, per variable, a cache
// of the raw values it has formatted: a raw value met again goes straight
// to its level node, where its weight is added. Every node is carved from
// the worker's own chunks; a node carved for a lookup that found its key
// already there is handed back at once.
#include <cstring>

#include "design/design_memory.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/level_combination_pass.h"
#include "design/levels/level_format_pool.h"
#include "design/levels/level_pass.h"
#include "design/levels/level_value_caches.h"
#include "design/levels/level_workers.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/text_routines.h"
#include "design/rows/tree_keys.h"
#include "kernel_services.h"
#include "missing_values.h"

namespace {

// Nodes are carved from chunks of this many bytes (or one node's size,
// when that is larger).
constexpr int64_t kChunkBytes = 65536;

constexpr int64_t kLevelTextOffset = offsetof(LevelNode, formatted);

int64_t aligned(int64_t bytes) { return (bytes + 7) / 8 * 8; }

// The level node of a raw value the worker has not formatted before: found
// by its formatted text, or new. Null when a node or the text could not be
// had.
LevelNode* format_new_value(LevelWorker* w, int32_t j, const uint8_t* raw, int32_t length, bool numeric,
                            int64_t observation) {
  FormatSlot* slot = w->slot;
  if (numeric) {
    std::memcpy(&slot->raw_number, raw, sizeof slot->raw_number);
  } else {
    slot->raw_text = reinterpret_cast<const char*>(raw);
    slot->raw_length = length;
  }
  if (format_level_value(slot, j) != kFormatDone) return nullptr;
  // Trailing blanks go before the node is sized: a text of 4 characters in an 8-byte output takes
  // 4 bytes plus 1 for the NUL.
  const auto text_length = static_cast<int32_t>(trimmed_length(slot->output, slot->output_length));
  const int64_t node_bytes = kLevelTextOffset + text_length + 1;
  auto* node = static_cast<LevelNode*>(carve_worker_block(w, node_bytes));
  if (node == nullptr) return nullptr;
  node->formatted_length = text_length;
  std::memcpy(node->formatted, slot->output, static_cast<size_t>(text_length));
  // A new text links this very node, which is then returned; otherwise the node already there
  // comes back. Length and offset are 0 because compare_level_nodes takes the texts from the nodes
  // themselves.
  TreeNode* found = ztrebld(&w->level_trees[j], &node->header, 0, 0, compare_level_nodes);
  if (found == nullptr) return nullptr;
  const int32_t raw_text_length = numeric ? 0 : static_cast<int32_t>(trimmed_length(slot->raw_text, length));
  if (found != &node->header) {
    // The node has to go back before a raw text is carved below, since only the last block carved
    // can be returned.
    uncarve_worker_block(w, node_bytes);
    auto* level = reinterpret_cast<LevelNode*>(found);
    if (numeric) {
      keep_smaller_raw_number(&level->raw.number, slot->raw_number);
    } else if (compare_padded(slot->raw_text, raw_text_length, level->raw.text, level->raw_length) < 0) {
      // A text no longer than the kept one overwrites it in place, and raw_length then shrinks
      // with it: after a 2-byte text replaces a 5-byte one, a smaller 4-byte text gets a new
      // block. The replaced block stays in its chunk.
      char* text = raw_text_length > level->raw_length ? static_cast<char*>(carve_worker_block(w, raw_text_length))
                                                       : level->raw.text;
      if (text == nullptr) return nullptr;
      std::memcpy(text, slot->raw_text, static_cast<size_t>(raw_text_length));
      level->raw.text = text;
      level->raw_length = raw_text_length;
    }
    return level;
  }
  node->first_key = observation;
  if (numeric) {
    node->raw.number = slot->raw_number;
  } else {
    // An all-blank text keeps a null pointer with length 0, so null means a failed block only when
    // the length is above 0.
    node->raw.text = raw_text_length > 0 ? static_cast<char*>(carve_worker_block(w, raw_text_length)) : nullptr;
    if (raw_text_length > 0 && node->raw.text == nullptr) return nullptr;
    if (raw_text_length > 0) std::memcpy(node->raw.text, slot->raw_text, static_cast<size_t>(raw_text_length));
    node->raw_length = raw_text_length;
  }
  return node;
}

// The level node of a raw value: through the cache when the worker has
// formatted the value before.
LevelNode* level_of_value(LevelWorker* w, int32_t j, const uint8_t* raw, int32_t length, bool numeric,
                          int64_t observation) {
  const int64_t cache_bytes = kCacheKeyOffset + static_cast<int64_t>(length);
  auto* cache = static_cast<CacheNode*>(carve_worker_block(w, cache_bytes));
  if (cache == nullptr) return nullptr;
  std::memcpy(cache->key, raw, static_cast<size_t>(length));
  TreeNode* hit = ztrebld(&w->caches[j], &cache->header, length, kCacheKeyOffset, nullptr);
  if (hit == nullptr) return nullptr;
  if (hit != &cache->header) {
    // A hit skips the raw-value update too: the same value was already weighed against the level
    // when it was first formatted.
    uncarve_worker_block(w, cache_bytes);
    return reinterpret_cast<CacheNode*>(hit)->level;
  }
  // The cache node is in the tree before its level is known. When formatting fails it stays there
  // with a null level, and the null returned ends the batch.
  cache->level = format_new_value(w, j, raw, length, numeric, observation);
  return cache->level;
}

}  // namespace

void* carve_worker_block(LevelWorker* w, int64_t bytes) {
  bytes = aligned(bytes);
  // What is left of the old chunk is given up: with 65520 of 65536 bytes used, a request for 20
  // bytes rounds to 24 and opens a new chunk.
  if (w->chunk == nullptr || w->chunk_used + bytes > w->chunk_size) {
    const int64_t size = bytes > kChunkBytes ? bytes : kChunkBytes;
    if (size > kLargestAllocation) return nullptr;
    w->chunk = static_cast<uint8_t*>(pool_alloc(w->pool, static_cast<int32_t>(size), kPoolTested));
    if (w->chunk == nullptr) return nullptr;
    w->chunk_size = size;
    w->chunk_used = 0;
  }
  void* block = w->chunk + w->chunk_used;
  w->chunk_used += bytes;
  // Cleared on each carve because a handed-back block may hold old bytes, and nodes count on zeros
  // for the NUL after the text, the weight and the pointers.
  std::memset(block, 0, static_cast<size_t>(bytes));
  return block;
}

// Valid only for the last block carved, with the same byte count; a chunk which that carve opened
// stays current, with nothing used.
void uncarve_worker_block(LevelWorker* w, int64_t bytes) { w->chunk_used -= aligned(bytes); }

int32_t process_level_batch(LevelWorker* worker) {
  const LevelWorkerSet* set = worker->set;
  const DesignModel* design = set->design;
  const LevelBatch& batch = worker->batch;
  for (int32_t r = 0; r < batch.record_count; ++r) {
    // A record starts with the 8-byte observation number, followed at byte 8 by the frequency if
    // there is one. The fields are copied out, so their alignment does not matter.
    const uint8_t* record = batch.records + static_cast<int64_t>(r) * set->record_size;
    int64_t observation = 0;
    std::memcpy(&observation, record, sizeof observation);
    double frequency = 0;
    if (set->has_frequency != 0) std::memcpy(&frequency, record + 8, sizeof frequency);
    // A weight of 0 still enters the value in the tree and only adds nothing to its count.
    const uint64_t weight = frequency_weight(design, frequency);
    const uint8_t* include = set->has_hook != 0 ? batch.include + static_cast<int64_t>(r) * set->class_count : nullptr;
    for (int32_t j = 0; j < set->class_count; ++j) {
      if (include != nullptr && include[j] == 0) continue;
      const ClassVariable& c = design->classes[j];
      const bool numeric = c.variable->type == kVariableNumeric;
      const uint8_t* raw = record + set->record_offsets[j];
      const int32_t length = set->record_lengths[j];
      double number = 0;
      if (numeric) std::memcpy(&number, raw, sizeof number);
      const bool missing =
          numeric ? is_missing(number) : trimmed_length(reinterpret_cast<const char*>(raw), length) == 0;
      if (missing && !inserts_missing_values(design, c)) continue;
      LevelNode* level = level_of_value(worker, j, raw, length, numeric, observation);
      if (level == nullptr) return 1;
      add_level_weight(level, weight);
    }
  }
  return 0;
}

// Here a record is an array of level indices instead of raw values, and level_trees is indexed by
// effect, not by CLASS variable. The trees gather distinct combinations; no weight is added.
int32_t process_combination_batch(LevelWorker* worker) {
  const LevelWorkerSet* set = worker->set;
  const DesignModel* design = set->design;
  const LevelBatch& batch = worker->batch;
  for (int32_t r = 0; r < batch.record_count; ++r) {
    const auto* levels = reinterpret_cast<const int32_t*>(batch.records + static_cast<int64_t>(r) * set->record_size);
    for (int32_t k = 0; k < design->effect_count; ++k) {
      const ModelEffect& e = design->effects[k];
      if (e.class_count == 0) continue;
      const int64_t bytes = combination_node_bytes(e);
      auto* node = static_cast<CombinationNode*>(carve_worker_block(worker, bytes));
      if (node == nullptr) return 1;
      if (!fill_combination_key(design, e, levels, node->key)) {
        uncarve_worker_block(worker, bytes);
        continue;
      }
      // The key is one 4-byte integer per CLASS variable of the effect, so an effect with 3 of
      // them compares 12 bytes.
      TreeNode* found = ztrebld(&worker->level_trees[k], &node->header, 4 * e.class_count, kCombinationKeyOffset,
                                compare_int_keys);
      if (found == nullptr) return 1;
      if (found != &node->header) uncarve_worker_block(worker, bytes);
    }
  }
  return 0;
}

void level_worker_main(void* argument) {
  auto* worker = static_cast<LevelWorker*>(argument);
  KernelServices* ks = module_globals().kernel_services;
  KernelInstance* instance = ks->current_instance(ks);
  if (instance == nullptr) instance = ks->default_instance;
  HostEvent* wanted[2] = {worker->work, worker->stop};
  for (;;) {
    // Starts outside 0 and 1, so that a wait which succeeds without setting it is caught below.
    int32_t index = 2;
    const HostStatus status = instance->wait(instance, 2, wanted, &index, 0, -1);
    if (status < 0 || index < 0 || index > 1) {
      // The thread ends with idle unset, so whoever waits for it has to watch error as well.
      worker->error->set(worker->error, kStatusNoKernelInstance);
      return;
    }
    if (index == 1) return;
    const int32_t failed = worker->set->combination != 0 ? process_combination_batch(worker)
                                                         : process_level_batch(worker);
    if (failed != 0) {
      worker->error->set(worker->error, kStatusLevelBatchFailed);
      return;
    }
    // The order is strict: once idle is set, a new batch may be filled in and work set again.
    // Clearing the count or resetting work after that could lose the new batch.
    worker->batch.record_count = 0;
    worker->work->reset(worker->work);
    worker->idle->set(worker->idle, kStatusOk);
  }
}
