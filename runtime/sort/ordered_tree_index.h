// The index behind a tree of the "kqeavl" extension: caller nodes ordered
// by the key at a fixed offset, equal keys merged. The index keeps its own
// links, so it never writes into the caller's nodes.
#pragma once

#include <cstdint>
#include <map>

#include "ordered_tree.h"

namespace rt {

class OrderedTreeIndex {
 public:
  // False when the parameters do not describe a usable key.
  static bool usable(const OrderedTreeParameters& parameters);
  explicit OrderedTreeIndex(const OrderedTreeParameters& parameters);

  void* find(const void* key) const;
  void* insert(void* node);
  void* first() const;
  void* next(void* node) const;

 private:
  struct KeyOrder {
    int32_t units;
    int32_t kind;
    bool operator()(const uint8_t* a, const uint8_t* b) const;
  };
  const uint8_t* key_of(const void* node) const { return static_cast<const uint8_t*>(node) + offset_; }

  int32_t offset_;
  std::map<const uint8_t*, void*, KeyOrder> nodes_;
};

}  // namespace rt
