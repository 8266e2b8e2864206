/*
 * Turns one name of an array into a zeroed, pool-allocated numeric descriptor and moves the index
 * on, so that repeated calls walk the list.
 */
#include "frontend/statements/variable_descriptor.h"

#include <cstring>

#include "host/host_entries.h"
#include "host/pools.h"
#include "variable_entry.h"

void make_variable_descriptor(void* names, DataSetHandle*, VariableEntry** out, int32_t* index) {
  HostPool* pool = module_globals().host_vector->global_pool;
  auto* entry = static_cast<VariableEntry*>(pool_alloc(pool, sizeof(VariableEntry), kPoolZeroed));
  if (entry == nullptr) end_step_without_memory("a variable of the programming statements");
  const int32_t k = *index;
  const char* name = static_cast<char**>(names)[k];
  entry->type = kVariableNumeric;
  entry->length = 8;
  entry->name = name;
  entry->name_length = static_cast<int16_t>(name != nullptr ? strnlen(name, INT16_MAX) : 0);
  // Index 0 gives -1 and -2, index 1 gives -2 and -3: a descriptor's second number is the next
  // one's first.
  entry->number = -(k + 1);
  entry->second_number = -(k + 2);
  *out = entry;
  *index = k + 1;
}
