/*
 * Lets a later pass turn raw CLASS values into level indices without formatting them.
 * merge_value_caches first gathers the workers' cached values in worker 0's trees;
 * index_value_caches then looks up each cached text among the variable's level texts and stores
 * the index found in the cache node; cached_level finally searches those trees by raw value. The
 * order matters: values merged after the indexing would have no looked-up index, and cached_level
 * uses buffers that index_value_caches lays out. All three share the LevelWorkerSet, whose
 * cache_indexed flags tell which variables can be answered.
 */
#include "design/levels/level_value_caches.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "design/description/design_model.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/class_level_tables.h"
#include "design/levels/design_context.h"
#include "design/levels/level_pass.h"
#include "design/levels/level_workers.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/status_check.h"
#include "kernel_services.h"
#include "text_index_map.h"

namespace {

constexpr char16_t kTextIndexExtension[] = u"kqeaa";
constexpr int64_t kLevelTextOffset = offsetof(LevelNode, formatted);
// Room for the memory-parameter record of request 0/378.
constexpr int32_t kMemoryRecordWords = 16;

// Worker 0's copy of a value another worker cached: the key and the
// formatted text, in worker 0's chunks. False when a block could not be
// had.
bool copy_into_first(LevelWorker* first, TreeNode** into, const CacheNode& from, int32_t length) {
  // A worker links a cache node before its value is formatted, so a batch that failed can leave a
  // null level here; merging counts on batches that succeeded.
  assert(from.level != nullptr);
  const int32_t text_length = from.level->formatted_length;
  auto* copy = static_cast<CacheNode*>(carve_worker_block(first, kCacheKeyOffset + static_cast<int64_t>(length)));
  auto* text = static_cast<LevelNode*>(carve_worker_block(first, kLevelTextOffset + text_length + 1));
  // Both blocks are had before anything is linked, so a failed block leaves worker 0's tree as it
  // was.
  if (copy == nullptr || text == nullptr) return false;
  // Only the text is carried over; weight, raw value and first key stay zero, as the indexing
  // reads nothing but the text.
  text->formatted_length = text_length;
  std::memcpy(text->formatted, from.level->formatted, static_cast<size_t>(text_length));
  std::memcpy(copy->key, from.key, static_cast<size_t>(length));
  copy->level = text;
  return ztrebld(into, &copy->header, length, kCacheKeyOffset, nullptr) == &copy->header;
}

// The raw-value buffers and the probe of the lookups, from the set's pool.
bool lay_out_lookups(LevelWorkerSet* set, const DesignModel* design) {
  const int32_t n = set->class_count;
  set->cache_indexed = tested_array<uint8_t>(set->pool, n);
  set->raw_slots = tested_array<int32_t>(set->pool, n);
  if (set->cache_indexed == nullptr || set->raw_slots == nullptr) return false;
  int32_t numbers = 0, texts = 0, longest = 0;
  for (int32_t j = 0; j < n; ++j) {
    // Slots count separately by type: variables typed numeric, character, numeric get slots 0, 0
    // and 1.
    set->raw_slots[j] = design->classes[j].variable->type == kVariableNumeric ? numbers++ : texts++;
    longest = std::max(longest, set->record_lengths[j]);
  }
  set->raw_numbers = tested_array<double>(set->pool, numbers);
  set->raw_texts = tested_array<RawTextSlot>(set->pool, texts);
  set->probe = tested_array<uint8_t>(set->pool, kCacheKeyOffset + static_cast<double>(longest));
  if (set->raw_numbers == nullptr || set->raw_texts == nullptr || set->probe == nullptr) return false;
  for (int32_t j = 0; j < n; ++j) {
    if (design->classes[j].variable->type == kVariableNumeric) continue;
    RawTextSlot& slot = set->raw_texts[set->raw_slots[j]];
    slot.length = set->record_lengths[j];
    slot.buffer = tested_array<char>(set->pool, slot.length);
    if (slot.buffer == nullptr) return false;
  }
  return true;
}

// Files every level text of variable j under its level index; *distinct is
// cleared when two levels share a text.
bool file_level_texts(TextIndexMap* map, HostPool* pool, const ClassVariable& c, bool* distinct) {
  // The map is given the address of each index, not its value, so the array comes from the pool
  // and is still there when find runs after this function has returned.
  auto* indices = tested_array<int32_t>(pool, c.level_count);
  if (indices == nullptr) return false;
  for (int32_t k = 0; k < c.level_count; ++k) {
    indices[k] = k;
    const HostStatus status = map->add(map, &indices[k], c.level_texts[k], c.level_lengths[k]);
    if (status == kStatusTextMappedAlready) {
      *distinct = false;
      return true;
    }
    if (status != kStatusOk) return false;
  }
  return true;
}

// Gives each value of worker 0's cache of variable j the level index of its
// text, justified as the level texts are.
bool index_cached_values(TextIndexMap* map, LevelWorkerSet* set, const ClassVariable& c, int32_t j) {
  char* text = tested_array<char>(set->pool, c.level_width);
  if (text == nullptr) return false;
  TreeNode* root = set->workers[0].caches[j];
  for (TreeNode* n = ZTREORD(root); n != nullptr; n = ZTREORD(root)) {
    auto* cached = reinterpret_cast<CacheNode*>(n);
    // The text is padded to the full width and justified before the search: with width 8, a 3-byte
    // text first gets 5 trailing blanks. No cached text may be longer than level_width.
    std::memset(text, ' ', static_cast<size_t>(c.level_width));
    std::memcpy(text, cached->level->formatted, static_cast<size_t>(cached->level->formatted_length));
    justify_level_text(c, text, c.level_width);
    const int32_t* index = nullptr;
    const HostStatus status = map->find(map, text, c.level_width, &index);
    if (status != kStatusOk && status != kStatusTextNotMapped) {
      release_tree_walk(root);
      return false;
    }
    cached->level_index = status == kStatusOk ? *index : -1;
  }
  return true;
}

bool index_variable(TextIndexExtension* extension, LevelWorkerSet* set, const ClassVariable& c, int32_t j,
                    const int32_t* memory) {
  // Cleared first, so that the early returns below leave cached_level answering false for this
  // variable.
  set->cache_indexed[j] = 0;
  if (c.level_count == 0) return true;
  const TextIndexMapParameters parameters{{0, 0, 0, 4}, c.level_width, {12, 2, 5}, {memory[0], memory[1]}};
  TextIndexMap* map = extension->create_map(extension, &parameters);
  if (map == nullptr) return false;
  bool distinct = true;
  // With a duplicate text the caches are not walked, yet the result is still true; only the flag
  // set at the end tells the two cases apart.
  const bool indexed =
      file_level_texts(map, set->pool, c, &distinct) && (!distinct || index_cached_values(map, set, c, j));
  map->destroy(map);
  set->cache_indexed[j] = indexed && distinct ? 1 : 0;
  return indexed;
}

}  // namespace

bool merge_value_caches(LevelWorkerSet* set) {
  LevelWorker* first = &set->workers[0];
  for (int32_t j = 0; j < set->class_count; ++j) {
    const int32_t length = set->record_lengths[j];
    for (int32_t w = 1; w < set->worker_count; ++w) {
      TreeNode* root = set->workers[w].caches[j];
      for (TreeNode* n = ZTREORD(root); n != nullptr; n = ZTREORD(root)) {
        // A value that workers 1 and 2 both cached is copied once: the copy made for worker 1 is
        // found when worker 2's tree is walked.
        if (find_tree_node(&first->caches[j], n, length, kCacheKeyOffset, nullptr) != nullptr) continue;
        if (!copy_into_first(first, &first->caches[j], *reinterpret_cast<const CacheNode*>(n), length)) {
          release_tree_walk(root);
          return false;
        }
      }
    }
  }
  return true;
}

bool index_value_caches(LevelWorkerSet* set, const DesignModel* design) {
  if (!lay_out_lookups(set, design)) return false;
  int32_t memory[kMemoryRecordWords] = {};
  check_host_call(host_module_request_378(memory, 0, sizeof memory));
  KernelServices* ks = module_globals().kernel_services;
  // The name's length goes without its NUL: 6 units less 1 gives 5.
  auto* extension = reinterpret_cast<TextIndexExtension*>(
      ks->load_extension(ks, kTextIndexExtension, sizeof kTextIndexExtension / sizeof(char16_t) - 1, 0));
  if (extension == nullptr) return false;
  bool indexed = true;
  for (int32_t j = 0; j < set->class_count && indexed; ++j)
    indexed = index_variable(extension, set, design->classes[j], j, memory);
  extension->release(extension);
  return indexed;
}

bool cached_level(LevelWorkerSet* set, int32_t j, int32_t* level) {
  if (set->cache_indexed[j] == 0) return false;
  const int32_t length = set->record_lengths[j];
  const int32_t slot = set->raw_slots[j];
  const void* raw = set->design->classes[j].variable->type == kVariableNumeric
                        ? static_cast<const void*>(&set->raw_numbers[slot])
                        : static_cast<const void*>(set->raw_texts[slot].buffer);
  // The probe mimics a cache node, with the key at kCacheKeyOffset, and is one buffer for the
  // whole set, so two lookups cannot run at the same time.
  std::memcpy(set->probe + kCacheKeyOffset, raw, static_cast<size_t>(length));
  const TreeNode* hit = find_tree_node(&set->workers[0].caches[j], set->probe, length, kCacheKeyOffset, nullptr);
  if (hit == nullptr) return false;
  *level = reinterpret_cast<const CacheNode*>(hit)->level_index;
  return true;
}
