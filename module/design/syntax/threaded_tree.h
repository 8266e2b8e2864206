// Threaded AVL trees keyed by a 32-bit integer, by bytes or by an ordering
// of the caller's: the indexes of the effect syntax and the key sets of the
// constructed-effect data pass.
//
// Every node begins with a ThreadedTreeNode header; the caller's payload and
// key follow in the same block. A link is a child pointer, or, with its
// lowest bit set, a thread to the in-order predecessor (left) or successor
// (right); the word 1 alone is a thread to none. Threads make in-order walks
// need neither recursion nor a stack. Nodes are allocated and freed by the
// caller; the kit only links them. All operations are iterative, O(log n).
#pragma once

#include <cstdint>

struct HostPool;

struct ThreadedTreeNode {
  uintptr_t left;
  uintptr_t right;
  int16_t balance;   // height of the right subtree minus height of the left
};

// An ordering of the caller's: negative when the probe sorts before the
// node, 0 when equal, positive after.
using ThreadedTreeOrder = int32_t (*)(const void* probe, const ThreadedTreeNode* node, void* context);

// Insertion returns the node already holding the key (the new node is then
// not linked) or the new node after insertion.
ThreadedTreeNode* insert_threaded_node_by_int(ThreadedTreeNode** root, ThreadedTreeNode* node,
                                              int32_t key_offset);
ThreadedTreeNode* insert_threaded_node_by_bytes(ThreadedTreeNode** root, ThreadedTreeNode* node,
                                                int32_t key_offset, int32_t key_length);
ThreadedTreeNode* insert_threaded_node_ordered(ThreadedTreeNode** root, ThreadedTreeNode* node,
                                               ThreadedTreeOrder order, void* context);

ThreadedTreeNode* find_threaded_node_by_int(ThreadedTreeNode* root, const int32_t* key, int32_t key_offset);
ThreadedTreeNode* find_threaded_node_by_bytes(ThreadedTreeNode* root, const void* key, int32_t key_offset,
                                              int32_t key_length);
ThreadedTreeNode* find_threaded_node_ordered(ThreadedTreeNode* root, const void* probe, ThreadedTreeOrder order,
                                             void* context);

// Unlinks the node holding the key and returns it with both links cleared,
// or returns null when the key is absent.
ThreadedTreeNode* delete_threaded_node_by_int(ThreadedTreeNode** root, const int32_t* key, int32_t key_offset);

ThreadedTreeNode* first_threaded_node(ThreadedTreeNode* root);
ThreadedTreeNode* next_threaded_node(const ThreadedTreeNode* node);

// A zero-filled block of 32 bytes for a tree node.
void* allocate_block_32(HostPool* pool);
