#include "design/levels/balanced_tree.h"

#include <cstring>

#include "design/design_memory.h"
#include "host/host_entries.h"
#include "host/number_routines.h"

namespace {

constexpr int16_t kWalkInProgress = 17;
constexpr int kMaxPendingNodes = 960;
constexpr int32_t kDoubleKeyKind = -1;

// The state of one in-order walk, hung on the root in place of its left
// link: a copy of the root's header (standing for the root) and a stack of
// pending nodes above a null bottom marker.
struct TreeWalkBlock {
  TreeNode root_copy;
  TreeNode* stack[kMaxPendingNodes + 1];
  TreeNode** top;
};

int32_t compare_keys(const void* a, const TreeNode* b, int32_t length, int32_t offset, TreeComparator compare) {
  if (compare != nullptr) return compare(a, b, length, offset);
  if (length < 0) return compare_key_field(a, b, kDoubleKeyKind, offset);
  return std::memcmp(static_cast<const unsigned char*>(a) + offset, reinterpret_cast<const unsigned char*>(b) + offset,
                     static_cast<size_t>(length));
}

TreeNode*& link(TreeNode* node, int side) { return side < 0 ? node->left : node->right; }

void finish_walk(TreeNode* root, TreeWalkBlock* block) {
  root->balance = block->root_copy.balance;
  root->left = block->root_copy.left;
  pool_free(design_global_pool(), block);
}

}  // namespace

TreeNode* ztrebld(TreeNode** root, TreeNode* node, int32_t length, int32_t offset, TreeComparator compare) {
  node->left = node->right = nullptr;
  if (*root == nullptr) {
    node->balance = 0;
    *root = node;
    return node;
  }
  // Descend, remembering the last node with a nonzero balance (the critical
  // node, where a rotation may be needed) and its parent.
  TreeNode* critical = *root;
  TreeNode* critical_parent = nullptr;
  TreeNode* parent = nullptr;
  TreeNode* p = *root;
  int side = 0;
  while (p != nullptr) {
    int32_t c = compare_keys(node, p, length, offset, compare);
    if (c == 0) return p;
    if (p->balance != 0) {
      critical = p;
      critical_parent = parent;
    }
    parent = p;
    side = c < 0 ? -1 : 1;
    p = link(p, side);
  }
  link(parent, side) = node;
  node->balance = 0;

  // Set the balances between the critical node and the new node.
  int32_t c = compare_keys(node, critical, length, offset, compare);
  const int d = c < 0 ? -1 : 1;
  for (p = link(critical, d); p != node;) {
    int32_t cp = compare_keys(node, p, length, offset, compare);
    if (cp == 0) {
      host_internal_error("ztrebld: invalid compare");
      return nullptr;
    }
    p->balance = static_cast<int16_t>(cp < 0 ? -1 : 1);
    p = link(p, cp < 0 ? -1 : 1);
  }

  if (critical->balance == 0) {
    critical->balance = static_cast<int16_t>(d);
    return node;
  }
  if (critical->balance == -d) {
    critical->balance = 0;
    return node;
  }
  TreeNode* child = link(critical, d);
  TreeNode* top;
  if (child->balance == d) {
    link(critical, d) = link(child, -d);
    link(child, -d) = critical;
    critical->balance = 0;
    child->balance = 0;
    top = child;
  } else {
    TreeNode* grand = link(child, -d);
    link(child, -d) = link(grand, d);
    link(grand, d) = child;
    link(critical, d) = link(grand, -d);
    link(grand, -d) = critical;
    critical->balance = static_cast<int16_t>(grand->balance == d ? -d : 0);
    child->balance = static_cast<int16_t>(grand->balance == -d ? d : 0);
    grand->balance = 0;
    top = grand;
  }
  if (critical_parent == nullptr)
    *root = top;
  else if (critical_parent->left == critical)
    critical_parent->left = top;
  else
    critical_parent->right = top;
  return node;
}

TreeNode* find_tree_node(TreeNode** root, const void* probe, int32_t length, int32_t offset, TreeComparator compare) {
  TreeNode* p = *root;
  while (p != nullptr) {
    int32_t c = compare_keys(probe, p, length, offset, compare);
    if (c == 0) return p;
    p = c < 0 ? p->left : p->right;
  }
  return nullptr;
}

TreeNode* ZTREORD(TreeNode* root) {
  if (root == nullptr) return nullptr;
  TreeWalkBlock* block;
  TreeNode* start;
  if (root->balance != kWalkInProgress) {
    // A walk without its block would end as if the tree were empty: the
    // step ends instead when the pool cannot give it.
    block = static_cast<TreeWalkBlock*>(pool_alloc(design_global_pool(), sizeof(TreeWalkBlock), kPoolZeroed));
    block->root_copy = *root;
    block->stack[0] = nullptr;
    block->top = &block->stack[0];
    root->balance = kWalkInProgress;
    root->left = reinterpret_cast<TreeNode*>(block);
    start = &block->root_copy;
  } else {
    block = reinterpret_cast<TreeWalkBlock*>(root->left);
    TreeNode* last = *block->top--;
    start = last->right;
  }
  for (TreeNode* n = start; n != nullptr; n = n->left) {
    if (block->top - block->stack >= kMaxPendingNodes) {
      host_internal_error("ZTREORD: overflow stack");
      block->top = &block->stack[0];
      break;
    }
    *++block->top = n;
  }
  if (block->top != &block->stack[0]) {
    TreeNode* n = *block->top;
    return n == &block->root_copy ? root : n;
  }
  finish_walk(root, block);
  return nullptr;
}

void release_tree_walk(TreeNode* root) {
  if (root != nullptr && root->balance == kWalkInProgress)
    finish_walk(root, reinterpret_cast<TreeWalkBlock*>(root->left));
}
