#include "design/syntax/threaded_tree.h"

#include <cstring>

#include "host/pools.h"

namespace {

using Node = ThreadedTreeNode;

// Deep enough for any AVL tree that fits in memory (height < 1.44 log2 n).
constexpr int kMaxDepth = 96;
constexpr uintptr_t kNoNeighbour = 1;
enum Side { kLeft = 0, kRight = 1 };

bool is_thread(uintptr_t link) { return (link & 1u) != 0; }
Node* child(uintptr_t link) { return reinterpret_cast<Node*>(link); }
uintptr_t as_link(const Node* node) { return reinterpret_cast<uintptr_t>(node); }
uintptr_t thread_to(const Node* node) { return reinterpret_cast<uintptr_t>(node) | 1u; }
uintptr_t& link_of(Node* node, int side) { return side == kLeft ? node->left : node->right; }

// How a probe is compared with a node.
struct KeyRule {
  int32_t offset = 0;
  int32_t length = 0;  // 0: a signed 32-bit integer
  ThreadedTreeOrder order = nullptr;
  void* context = nullptr;

  int32_t compare(const void* probe, const Node* node) const {
    if (order != nullptr) return order(probe, node, context);
    const unsigned char* key = reinterpret_cast<const unsigned char*>(node) + offset;
    if (length == 0) {
      int32_t a, b;
      std::memcpy(&a, probe, 4);
      std::memcpy(&b, key, 4);
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    return std::memcmp(probe, key, static_cast<size_t>(length));
  }
  // The key of a node that is about to be inserted, in the form compare takes.
  const void* probe_of(const Node* node) const {
    if (order != nullptr) return node;
    return reinterpret_cast<const unsigned char*>(node) + offset;
  }
};

Node* rightmost(Node* node) {
  while (!is_thread(node->right)) node = child(node->right);
  return node;
}

// Brings the child on `side` of `a` up in a's place and returns it. A link
// of `a` left without a child becomes a thread to the node that came up.
Node* rotate(Node* a, int side) {
  Node* b = child(link_of(a, side));
  uintptr_t inner = link_of(b, 1 - side);
  link_of(a, side) = is_thread(inner) ? thread_to(b) : inner;
  link_of(b, 1 - side) = as_link(a);
  return b;
}

// Restores the balance of `a`, whose balance is +2 or -2, and returns the
// new root of its subtree.
Node* restore_balance(Node* a) {
  int sign = a->balance > 0 ? 1 : -1;
  int side = sign > 0 ? kRight : kLeft;
  Node* b = child(link_of(a, side));
  if (b->balance == sign) {
    Node* top = rotate(a, side);
    a->balance = 0;
    b->balance = 0;
    return top;
  }
  if (b->balance == 0) {  // only after a deletion: the height stays
    Node* top = rotate(a, side);
    a->balance = static_cast<int16_t>(sign);
    b->balance = static_cast<int16_t>(-sign);
    return top;
  }
  Node* c = child(link_of(b, 1 - side));
  link_of(a, side) = as_link(rotate(b, 1 - side));
  Node* top = rotate(a, side);
  a->balance = static_cast<int16_t>(c->balance == sign ? -sign : 0);
  b->balance = static_cast<int16_t>(c->balance == -sign ? sign : 0);
  c->balance = 0;
  return top;
}

void set_subtree(Node** root, Node* const* path, const int* sides, int depth, Node* subtree) {
  if (depth == 0)
    *root = subtree;
  else
    link_of(path[depth - 1], sides[depth - 1]) = as_link(subtree);
}

Node* find_node(Node* root, const void* probe, const KeyRule& rule) {
  Node* p = root;
  while (p != nullptr) {
    int32_t c = rule.compare(probe, p);
    if (c == 0) return p;
    uintptr_t next = c < 0 ? p->left : p->right;
    if (is_thread(next)) return nullptr;
    p = child(next);
  }
  return nullptr;
}

Node* insert_node(Node** root, Node* node, const KeyRule& rule) {
  if (*root == nullptr) {
    node->left = node->right = kNoNeighbour;
    node->balance = 0;
    *root = node;
    return node;
  }
  const void* probe = rule.probe_of(node);
  Node* path[kMaxDepth];
  int sides[kMaxDepth];
  int depth = 0;
  Node* p = *root;
  for (;;) {
    int32_t c = rule.compare(probe, p);
    if (c == 0) return p;
    int side = c < 0 ? kLeft : kRight;
    if (depth == kMaxDepth) return nullptr;
    path[depth] = p;
    sides[depth] = side;
    ++depth;
    if (is_thread(link_of(p, side))) break;
    p = child(link_of(p, side));
  }
  // The new leaf inherits the parent's thread on its side and threads back
  // to the parent on the other.
  int side = sides[depth - 1];
  link_of(node, side) = link_of(p, side);
  link_of(node, 1 - side) = thread_to(p);
  link_of(p, side) = as_link(node);
  node->balance = 0;
  for (int i = depth - 1; i >= 0; --i) {
    Node* q = path[i];
    q->balance = static_cast<int16_t>(q->balance + (sides[i] == kRight ? 1 : -1));
    if (q->balance == 0) break;
    if (q->balance == 1 || q->balance == -1) continue;
    set_subtree(root, path, sides, i, restore_balance(q));
    break;
  }
  return node;
}

Node* delete_node(Node** root, const void* probe, const KeyRule& rule) {
  Node* path[kMaxDepth];
  int sides[kMaxDepth];
  int depth = 0;
  Node* p = *root;
  if (p == nullptr) return nullptr;
  for (;;) {
    int32_t c = rule.compare(probe, p);
    if (c == 0) break;
    int side = c < 0 ? kLeft : kRight;
    if (is_thread(link_of(p, side)) || depth == kMaxDepth) return nullptr;
    path[depth] = p;
    sides[depth] = side;
    ++depth;
    p = child(link_of(p, side));
  }
  const int place = depth;  // where p's replacement stands in the path
  if (is_thread(p->right)) {
    if (!is_thread(p->left)) {
      // The left subtree takes p's place; its largest node now threads to
      // p's successor.
      Node* left = child(p->left);
      rightmost(left)->right = p->right;
      set_subtree(root, path, sides, place, left);
    } else if (place == 0) {
      *root = nullptr;
    } else {
      // A leaf: the parent takes over p's thread on that side.
      link_of(path[place - 1], sides[place - 1]) = link_of(p, sides[place - 1]);
    }
  } else {
    Node* r = child(p->right);
    if (is_thread(r->left)) {
      // The right child has no left subtree: it takes p's place.
      r->left = p->left;
      if (!is_thread(p->left)) rightmost(child(p->left))->right = thread_to(r);
      r->balance = p->balance;
      set_subtree(root, path, sides, place, r);
      path[depth] = r;
      sides[depth] = kRight;
      ++depth;
    } else {
      // The successor s (leftmost node of the right subtree) takes p's place.
      ++depth;  // s will stand at `place`
      Node* y = r;
      Node* s;
      for (;;) {
        if (depth == kMaxDepth) return nullptr;
        path[depth] = y;
        sides[depth] = kLeft;
        ++depth;
        s = child(y->left);
        if (is_thread(s->left)) break;
        y = s;
      }
      y->left = is_thread(s->right) ? thread_to(s) : s->right;
      s->left = p->left;
      s->right = p->right;
      if (!is_thread(p->left)) rightmost(child(p->left))->right = thread_to(s);
      s->balance = p->balance;
      set_subtree(root, path, sides, place, s);
      path[place] = s;
      sides[place] = kRight;
    }
  }
  // Rebalance upward while subtree heights shrink.
  for (int i = depth - 1; i >= 0; --i) {
    Node* q = path[i];
    q->balance = static_cast<int16_t>(q->balance + (sides[i] == kLeft ? 1 : -1));
    if (q->balance == 1 || q->balance == -1) break;
    if (q->balance == 0) continue;
    Node* heavy = child(link_of(q, q->balance > 0 ? kRight : kLeft));
    bool height_kept = heavy->balance == 0;
    set_subtree(root, path, sides, i, restore_balance(q));
    if (height_kept) break;
  }
  p->left = 0;
  p->right = 0;
  return p;
}

KeyRule int_rule(int32_t offset) {
  KeyRule rule;
  rule.offset = offset;
  return rule;
}

KeyRule byte_rule(int32_t offset, int32_t length) {
  KeyRule rule;
  rule.offset = offset;
  rule.length = length;
  return rule;
}

KeyRule ordered_rule(ThreadedTreeOrder order, void* context) {
  KeyRule rule;
  rule.order = order;
  rule.context = context;
  return rule;
}

}  // namespace

ThreadedTreeNode* insert_threaded_node_by_int(ThreadedTreeNode** root, ThreadedTreeNode* node,
                                              int32_t key_offset) {
  return insert_node(root, node, int_rule(key_offset));
}

ThreadedTreeNode* insert_threaded_node_by_bytes(ThreadedTreeNode** root, ThreadedTreeNode* node,
                                                int32_t key_offset, int32_t key_length) {
  return insert_node(root, node, byte_rule(key_offset, key_length));
}

ThreadedTreeNode* insert_threaded_node_ordered(ThreadedTreeNode** root, ThreadedTreeNode* node,
                                               ThreadedTreeOrder order, void* context) {
  return insert_node(root, node, ordered_rule(order, context));
}

ThreadedTreeNode* find_threaded_node_by_int(ThreadedTreeNode* root, const int32_t* key, int32_t key_offset) {
  return find_node(root, key, int_rule(key_offset));
}

ThreadedTreeNode* find_threaded_node_by_bytes(ThreadedTreeNode* root, const void* key, int32_t key_offset,
                                              int32_t key_length) {
  return find_node(root, key, byte_rule(key_offset, key_length));
}

ThreadedTreeNode* find_threaded_node_ordered(ThreadedTreeNode* root, const void* probe, ThreadedTreeOrder order,
                                             void* context) {
  return find_node(root, probe, ordered_rule(order, context));
}

ThreadedTreeNode* delete_threaded_node_by_int(ThreadedTreeNode** root, const int32_t* key, int32_t key_offset) {
  return delete_node(root, key, int_rule(key_offset));
}

ThreadedTreeNode* first_threaded_node(ThreadedTreeNode* root) {
  if (root == nullptr) return nullptr;
  while (!is_thread(root->left)) root = child(root->left);
  return root;
}

ThreadedTreeNode* next_threaded_node(const ThreadedTreeNode* node) {
  if (is_thread(node->right)) return child(node->right & ~uintptr_t{1});
  Node* next = child(node->right);
  while (!is_thread(next->left)) next = child(next->left);
  return next;
}

void* allocate_block_32(HostPool* pool) { return pool_alloc(pool, 32, kPoolZeroed); }
