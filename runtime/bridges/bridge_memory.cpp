/*
 * Makes a pool in the registry on construction and destroys it there, unless creation gave null.
 */
#include "bridges/bridge_memory.h"

#include "memory/pool_registry.h"

namespace rt {

BridgePool::BridgePool(PoolRegistry& registry, const char* name)
    : registry_(registry), pool_(registry.create(name, kPoolKindByGroup)) {}

BridgePool::~BridgePool() {
  if (pool_ != nullptr) registry_.destroy(pool_);
}

}  // namespace rt
