#include "host/host_objects.h"

// Walks the chain of method tables from `table` (or the object's first
// table); in each, the bucket of `method & mask` is searched from its head,
// and the first entry with the method number is called. The cookie and the
// argument count reach the method widened with their signs.
HostStatus invoke_method(HostObject* object, MethodTable* table, int32_t method, int32_t count,
                         MethodArgument* arguments) {
  const auto number = static_cast<uint32_t>(method);
  for (MethodTable* t = table != nullptr ? table : object->methods; t != nullptr; t = t->next) {
    for (MethodEntry* entry = t->buckets[number & t->mask]; entry != nullptr; entry = entry->next) {
      if (entry->method == number)
        return entry->ops->routine(object, entry->instance, static_cast<int64_t>(entry->ops->cookie),
                                   static_cast<int64_t>(count), arguments);
    }
  }
  return kStatusNoSuchMethod;
}

HostStatus complete_host_object(HostObject* object) {
  if (object == nullptr || object->methods == nullptr) return kStatusOk;
  const MethodTable* table = object->methods;
  const MethodOps* ops = table->completion;
  if (ops == nullptr || ops->routine == nullptr) return kStatusOk;
  return ops->routine(object, table->completion_instance, kOperationTerminate, 0, nullptr);
}
