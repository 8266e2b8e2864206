// The header that begins every node of a height-balanced search tree built
// by the host's tree service (host_tree_insert) or by the module's own tree
// routines. The caller allocates the node; its payload, key included,
// follows the header in the same block. Smaller keys lie to the left.
#pragma once

#include <cstddef>
#include <cstdint>

struct TreeNode {
  TreeNode* left;   // after host_tree_to_list: the next node in key order
  TreeNode* right;
  int16_t balance;  // height of the right subtree minus that of the left: -1, 0 or +1
};
static_assert(offsetof(TreeNode, right) == 8);
static_assert(offsetof(TreeNode, balance) == 16);
