#include "sort/tree_services.h"

#include <cinttypes>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/log.h"
#include "tree_node.h"

namespace rt {
namespace {

// Deeper than any height-balanced tree that fits in memory can grow.
constexpr int kDeepestPath = 128;

TreeNode*& child(TreeNode* node, int side) { return side < 0 ? node->left : node->right; }

// Restores the balance of `top`, which leans by two on `side` after an
// insertion below it; returns the new root of the subtree, whose height is
// again what it was before the insertion.
TreeNode* rebalance(TreeNode* top, int side) {
  TreeNode* heavy = child(top, side);
  if (heavy->balance == side) {
    child(top, side) = child(heavy, -side);
    child(heavy, -side) = top;
    top->balance = 0;
    heavy->balance = 0;
    return heavy;
  }
  TreeNode* middle = child(heavy, -side);
  child(heavy, -side) = child(middle, side);
  child(middle, side) = heavy;
  child(top, side) = child(middle, -side);
  child(middle, -side) = top;
  top->balance = static_cast<int16_t>(middle->balance == side ? -side : 0);
  heavy->balance = static_cast<int16_t>(middle->balance == -side ? side : 0);
  middle->balance = 0;
  return middle;
}

void* tree_insert(void** root, void* new_node, int32_t key_length, int64_t key_offset) {
  if (root == nullptr || new_node == nullptr || key_length <= 0 || key_offset < 0) {
    log_line(LogClass::kError, "tree insert refused (key length %d, key offset %" PRId64 ")", key_length,
             key_offset);
    return nullptr;
  }
  auto* node = static_cast<TreeNode*>(new_node);
  const auto* key = reinterpret_cast<const uint8_t*>(node) + key_offset;
  struct Step {
    TreeNode** link;
    int side;
  };
  Step path[kDeepestPath];
  int depth = 0;
  TreeNode** link = reinterpret_cast<TreeNode**>(root);
  while (*link != nullptr) {
    const int c = std::memcmp(key, reinterpret_cast<const uint8_t*>(*link) + key_offset,
                              static_cast<size_t>(key_length));
    if (c == 0) return *link;
    if (depth == kDeepestPath) {
      log_line(LogClass::kError, "tree insert: the tree is deeper than a balanced tree can be");
      return nullptr;
    }
    path[depth++] = Step{link, c < 0 ? -1 : 1};
    link = &child(*link, c < 0 ? -1 : 1);
  }
  node->left = nullptr;
  node->right = nullptr;
  node->balance = 0;
  *link = node;
  // Walk back up: each node on the path leans one more way toward the new
  // node until one becomes even (height unchanged) or needs a rotation.
  while (depth-- > 0) {
    TreeNode* above = *path[depth].link;
    const int side = path[depth].side;
    above->balance = static_cast<int16_t>(above->balance + side);
    if (above->balance == 0) break;
    if (above->balance == side) continue;
    *path[depth].link = rebalance(above, side);
    break;
  }
  return node;
}

void* tree_to_list(void** root) {
  if (root == nullptr) return nullptr;
  std::vector<TreeNode*> in_order;
  std::vector<TreeNode*> pending;
  TreeNode* node = static_cast<TreeNode*>(*root);
  while (node != nullptr || !pending.empty()) {
    while (node != nullptr) {
      pending.push_back(node);
      node = node->left;
    }
    node = pending.back();
    pending.pop_back();
    in_order.push_back(node);
    node = node->right;
  }
  for (size_t i = 0; i < in_order.size(); ++i)
    in_order[i]->left = i + 1 < in_order.size() ? in_order[i + 1] : nullptr;
  *root = in_order.empty() ? nullptr : in_order.front();
  return *root;
}

}  // namespace

void install_tree_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_tree_insert>(&tree_insert);
  t.install<host_service::host_tree_to_list>(&tree_to_list);
}

}  // namespace rt
