// The ROC statements of a step, as the ROC bridge reads them from the
// statement list the procedure hands it when the step starts:
//
//   ROC ['label'] effects;           a sub-model of the MODEL statement
//   ROC ['label'] PRED= variables;   markers read from the data
//   ROC ['label'] SOURCE= name;      a model stored elsewhere
//
// Only the first form is analysed: its effects are refitted by the
// procedure and their risk score compared with the main model's. The
// others are noted and left out. A statement without a label is named by
// its effects, as written.
#pragma once

#include <cstdint>
#include <string>

#include "bridges/bridge_memory.h"

struct StatementNode;
struct EffectNode;

namespace rt {

using PoolString = std::basic_string<char, std::char_traits<char>, PoolAllocator<char>>;

struct RocStatement {
  explicit RocStatement(HostPool* pool)
      : label(PoolAllocator<char>(pool)), effects(PoolAllocator<const EffectNode*>(pool)) {}
  int32_t line = 0;
  PoolString label;
  PoolVector<const EffectNode*> effects;
};

// The analysable ROC statements after `first`, in order; the others are
// noted (message 405/9181, a warning) and left out. True when one was.
bool read_roc_statements(const StatementNode* first, HostPool* pool, PoolVector<RocStatement>* out);

}  // namespace rt
