/*
 * Keeps caller nodes in a map whose keys are pointers to the key bytes inside the nodes
 * themselves, compared as bytes, integers or doubles. A node must therefore stay in place, with
 * its key unchanged, for as long as the index is used.
 */
#include "sort/ordered_tree_index.h"

#include <cstring>

#include "sort/key_order.h"

namespace rt {
namespace {

// Keys longer than this are not a key of any tree the module builds.
constexpr int64_t kLongestKey = int64_t{1} << 20;

int unit_bytes(int32_t kind) {
  switch (kind) {
    case kTreeUnitByte: return 1;
    case kTreeUnitInteger: return 4;
    case kTreeUnitDouble:
    case kTreeUnitDoubleAlt: return 8;
    default: return 0;
  }
}

}  // namespace

bool OrderedTreeIndex::usable(const OrderedTreeParameters& p) {
  const int bytes = unit_bytes(p.unit_kind);
  // The product is taken in 64 bits so that a large unit count cannot overflow; 131072 doubles
  // make exactly 2^20 bytes and still pass.
  return bytes > 0 && p.key_units > 0 && p.key_offset >= 16 && int64_t{p.key_units} * bytes <= kLongestKey;
}

OrderedTreeIndex::OrderedTreeIndex(const OrderedTreeParameters& p)
    : offset_(p.key_offset), nodes_(KeyOrder{p.key_units, p.unit_kind}) {}

bool OrderedTreeIndex::KeyOrder::operator()(const uint8_t* a, const uint8_t* b) const {
  if (kind == kTreeUnitByte) return compare_byte_keys(a, b, static_cast<size_t>(units)) < 0;
  const int step = unit_bytes(kind);
  for (int32_t u = 0; u < units; ++u, a += step, b += step) {
    int c;
    if (kind == kTreeUnitInteger) {
      int32_t x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      c = (x > y) - (x < y);
    } else {
      double x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      c = compare_double_keys(x, y);
    }
    if (c != 0) return c < 0;
  }
  return false;
}

void* OrderedTreeIndex::find(const void* key) const {
  if (key == nullptr) return nullptr;
  auto it = nodes_.find(static_cast<const uint8_t*>(key));
  return it == nodes_.end() ? nullptr : it->second;
}

void* OrderedTreeIndex::insert(void* node) {
  if (node == nullptr) return nullptr;
  // An equal key leaves the map as it was and returns the node already there, so a result other
  // than the argument means a duplicate.
  return nodes_.try_emplace(key_of(node), node).first->second;
}

void* OrderedTreeIndex::first() const { return nodes_.empty() ? nullptr : nodes_.begin()->second; }

void* OrderedTreeIndex::next(void* node) const {
  if (node == nullptr) return nullptr;
  auto it = nodes_.find(key_of(node));
  // A node that lost to an earlier one with an equal key finds that other node here, and gets null
  // instead of a successor.
  if (it == nodes_.end() || it->second != node) return nullptr;
  ++it;
  return it == nodes_.end() ? nullptr : it->second;
}

}  // namespace rt
