/*
 * Builds one host pool that holds a FormatPool, its per-variable arrays and a slot for each
 * worker, and binds a separate format object for every pair of worker and variable. A worker puts
 * a raw value in its slot, calls format_level_value and reads the text and its length back from
 * the same slot. Once the FormatPool exists, a creation that fails hands the half-built pool to
 * the release, which therefore tests for null at each level.
 */
#include "design/levels/level_format_pool.h"

#include <algorithm>

#include "design/design_memory.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "level_format.h"
#include "variable_entry.h"

namespace {

constexpr char16_t kFormatExtension[] = u"kqefmt";
constexpr int32_t kFormatPoolKind = 4103;
constexpr int32_t kFormatPoolBlock = 1024;
constexpr int32_t kTypeNumeric = 1;
constexpr int32_t kTypeCharacter = 2;

// An allocation the pool may refuse: null then, and the pool is given up.
template <class T>
T* tested_array(HostPool* pool, double count) {
  // A count below 1 is raised to 1, so null means that the pool refused and not that the request
  // was empty.
  return static_cast<T*>(pool_alloc(pool, step_allocation_size(std::max(count, 1.0), sizeof(T)), kPoolTested));
}

bool fill_slots(FormatPool* p) {
  for (int32_t w = 0; w < p->worker_count; ++w) {
    FormatSlot& slot = p->slots[w];
    slot.pool = p;
    slot.output = tested_array<char>(p->pool, p->maximum_width);
    slot.formats = tested_array<LevelFormat*>(p->pool, p->variable_count);
    if (slot.output == nullptr || slot.formats == nullptr) return false;
    for (int32_t k = 0; k < p->variable_count; ++k) {
      slot.formats[k] = p->extension->bind(p->extension, p->input, p->variable_numbers[k]);
      if (slot.formats[k] == nullptr) return false;
    }
  }
  return true;
}

}  // namespace

FormatPool* create_format_pool(DataSetHandle* input, const int32_t* numbers, const int32_t* types,
                               const int32_t* level_widths, int32_t count, int32_t workers, int32_t* error) {
  *error = kFormatPoolBadArguments;
  if (numbers == nullptr || types == nullptr || level_widths == nullptr || count <= 0 || workers <= 0) return nullptr;
  *error = kFormatPoolUnavailable;
  HostPool* pool = host_create_pool(0, kFormatPoolBlock, kFormatPoolKind);
  if (pool == nullptr) return nullptr;
  auto* p = tested_array<FormatPool>(pool, 1);
  // Until the FormatPool exists there is nothing for release_format_pool to walk, so the bare pool
  // is destroyed here.
  if (p == nullptr) {
    host_destroy_pool(pool);
    return nullptr;
  }
  p->pool = pool;
  p->input = input;
  p->worker_count = workers;
  p->variable_count = count;
  p->types = tested_array<int32_t>(pool, count);
  p->level_widths = tested_array<int32_t>(pool, count);
  p->variable_numbers = tested_array<int32_t>(pool, count);
  p->slots = tested_array<FormatSlot>(pool, workers);
  if (p->types == nullptr || p->level_widths == nullptr || p->variable_numbers == nullptr || p->slots == nullptr) {
    release_format_pool(&p);
    return nullptr;
  }
  for (int32_t k = 0; k < count; ++k) {
    p->types[k] = types[k] == kVariableNumeric ? kTypeNumeric : kTypeCharacter;
    p->level_widths[k] = level_widths[k];
    p->variable_numbers[k] = numbers[k];
    // Widths 8, 20 and 12 leave 20 here, the size of each slot's output buffer, so one buffer per
    // worker serves all variables.
    p->maximum_width = std::max(p->maximum_width, level_widths[k]);
  }
  KernelServices* ks = module_globals().kernel_services;
  p->extension = reinterpret_cast<LevelFormatExtension*>(
      ks->load_extension(ks, kFormatExtension, sizeof kFormatExtension / sizeof(char16_t) - 1, 0));
  // fill_slots reads the widest width, the variable numbers and the extension, so it has to run
  // after all three are set.
  if (p->extension == nullptr || !fill_slots(p)) {
    release_format_pool(&p);
    return nullptr;
  }
  *error = kFormatPoolDone;
  return p;
}

void release_format_pool(FormatPool** pool) {
  FormatPool* p = *pool;
  if (p == nullptr) return;
  if (p->extension != nullptr) {
    // Format objects are unbound through the extension before it is released; the pool goes last
    // because the slots and their format pointers lie in it.
    for (int32_t w = 0; p->slots != nullptr && w < p->worker_count; ++w)
      for (int32_t k = 0; p->slots[w].formats != nullptr && k < p->variable_count; ++k)
        if (p->slots[w].formats[k] != nullptr) p->extension->unbind(p->extension, p->slots[w].formats[k]);
    p->extension->release(p->extension);
  }
  host_destroy_pool(p->pool);
  *pool = nullptr;
}

int32_t format_level_value(FormatSlot* slot, int32_t variable) {
  if (slot == nullptr || slot->pool == nullptr) return kFormatNoPool;
  const FormatPool* p = slot->pool;
  if (variable < 0 || variable >= p->variable_count) return kFormatBadIndex;
  const LevelFormat* format = slot->formats[variable];
  const bool numeric = p->types[variable] == kTypeNumeric;
  const void* value = numeric ? static_cast<const void*>(&slot->raw_number) : slot->raw_text;
  // A number goes over as the address and size of the slot's double, a text as the worker's own
  // pointer and length.
  const int64_t length = numeric ? static_cast<int64_t>(sizeof slot->raw_number) : slot->raw_length;
  slot->output_length =
      format->format(format, value, length, p->level_widths[variable], slot->output, p->maximum_width);
  return slot->output_length > 0 ? kFormatDone : kFormatNoText;
}
