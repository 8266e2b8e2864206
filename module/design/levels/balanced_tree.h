// Height-balanced (AVL) search trees whose nodes the caller allocates: the
// sets of distinct keys met during a data pass (level combinations, LAG
// keys), and the in-order walk of those trees and of the CLASS level trees
// that the host's tree service builds with the same node header.
//
// A tree is a root-pointer variable owned by the caller (null when empty);
// the kit never allocates or frees nodes. The key lies in the node at an
// offset the caller chooses; every call on one tree passes the same key
// length, offset and comparator.
#pragma once

#include <cstdint>

#include "tree_node.h"

// Compares (node being inserted or probe record, tree node, key length, key
// offset): negative, zero or positive.
using TreeComparator = int32_t (*)(const void* a, const TreeNode* b, int32_t length, int32_t offset);

// Without a comparator a positive length compares that many unsigned bytes;
// a negative length compares a double (missing values before numbers,
// ordered by kind, as key fields are).
//
// Returns the equal node already in the tree (the given node is then not
// inserted), the given node after insertion, or null after an internal
// error (an inconsistent comparator): callers must test for null before
// they take the result for a duplicate.
TreeNode* ztrebld(TreeNode** root, TreeNode* node, int32_t length, int32_t offset, TreeComparator compare);

TreeNode* find_tree_node(TreeNode** root, const void* probe, int32_t length, int32_t offset, TreeComparator compare);

// The next node in ascending order, or null when the walk is over; the first
// call on a tree returns its smallest node. The walk's state lives on the
// root: while it runs the tree is neither searched nor changed.
TreeNode* ZTREORD(TreeNode* root);

// Ends a walk in progress early; does nothing when none is.
void release_tree_walk(TreeNode* root);
