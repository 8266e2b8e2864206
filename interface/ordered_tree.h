// The host's ordered-tree extension ("kqeavl"), loaded by name through the
// kernel services: ordered trees of caller-allocated nodes that merge equal
// keys and walk in ascending key order.
//
// A node's first 16 bytes belong to the extension; the key lies at a fixed
// offset behind them and is `key_units` units of one kind: bytes (compared
// unsigned), signed 32-bit integers, or doubles in the host's key order
// (missing values first). The extension never allocates or frees nodes.
#pragma once

#include <cstddef>
#include <cstdint>

// Parameter record of create_tree: the key's unit count, its byte offset in
// the node (16 or more), the unit kind, and 1.
struct OrderedTreeParameters {
  int32_t key_units;
  int32_t key_offset;
  int32_t unit_kind;
  int32_t one;
};

enum OrderedTreeUnitKind : int32_t {
  kTreeUnitByte = 1,
  kTreeUnitDouble = 7,
  kTreeUnitDoubleAlt = 8,  // also a double: the cache trees of the level pass ask for it by its size
  kTreeUnitInteger = 9,
};

struct OrderedTree {
  // The node whose key equals the key bytes at `key`, or null.
  void* (*find)(OrderedTree* tree, const void* key);
  // Links the node in and returns it when its key is new; otherwise returns
  // the node already holding the key and leaves the given one alone.
  void* (*insert)(OrderedTree* tree, void* node);
  // The node with the smallest key, or null for an empty tree.
  void* (*first)(OrderedTree* tree);
  // The node after `node` in key order, or null after the last one (or when
  // `node` is not in the tree).
  void* (*next)(OrderedTree* tree, void* node);
  // Ends the tree; its nodes stay the caller's.
  void (*destroy)(OrderedTree* tree);
};

struct OrderedTreeExtension {
  void* word0;
  void* word1;
  void (*release)(OrderedTreeExtension* extension);
  // A new tree, or null when the parameters are not usable. The kind text
  // names the tree for diagnostics and may be null.
  OrderedTree* (*create_tree)(OrderedTreeExtension* extension, const OrderedTreeParameters* parameters,
                              int64_t zero, const char* kind_text);
};
static_assert(offsetof(OrderedTreeExtension, release) == 16);
