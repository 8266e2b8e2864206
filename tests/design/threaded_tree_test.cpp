// The threaded AVL kit of the effect syntax and the text lists the parser
// leaves in option slots.
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "design/syntax/list_reading.h"
#include "design/syntax/threaded_tree.h"
#include "statement_node.h"

namespace {

// Tests a threaded AVL tree and a reader of texts chained in blocks. The low bit of a tree link
// tells a thread to the in-order neighbour from a child pointer, so one recursive descent can
// check heights and threads together, while a walk along successors checks order. The random test
// keeps a std::set beside the tree and changes both in step, so each return value can be compared
// with what the set holds.
struct IntNode {
  // Must stay the first member: the tests cast a ThreadedTreeNode* straight back to IntNode*.
  ThreadedTreeNode header;
  int32_t key;
};
constexpr int32_t kKeyOffset = offsetof(IntNode, key);

bool is_thread(uintptr_t link) { return (link & 1u) != 0; }
// Does not strip the thread bit; callers mask it off first when the link is a thread.
ThreadedTreeNode* child(uintptr_t link) { return reinterpret_cast<ThreadedTreeNode*>(link); }

// Checks balances against heights and that every leaf link threads to the
// in-order neighbour; returns the height.
int check_subtree(ThreadedTreeNode* n, const ThreadedTreeNode* before, const ThreadedTreeNode* after) {
  // A thread counts as height 0, so a leaf has balance 0 and height 1, and a node with just a
  // right leaf has balance 1 - 0 = 1.
  int left = 0, right = 0;
  if (is_thread(n->left))
    EXPECT_EQ(child(n->left & ~uintptr_t{1}), before);
  else
    left = check_subtree(child(n->left), before, n);
  if (is_thread(n->right))
    EXPECT_EQ(child(n->right & ~uintptr_t{1}), after);
  else
    right = check_subtree(child(n->right), n, after);
  EXPECT_EQ(n->balance, right - left);
  EXPECT_LE(std::abs(right - left), 1);
  return 1 + std::max(left, right);
}

std::vector<int32_t> walk(ThreadedTreeNode* root) {
  std::vector<int32_t> keys;
  for (ThreadedTreeNode* n = first_threaded_node(root); n != nullptr; n = next_threaded_node(n))
    keys.push_back(reinterpret_cast<IntNode*>(n)->key);
  return keys;
}

TEST(ThreadedTree, RandomInsertionsAndDeletionsKeepBalanceThreadsAndOrder) {
  std::mt19937 random(12345);
  std::vector<IntNode> nodes(600);
  ThreadedTreeNode* root = nullptr;
  std::set<int32_t> expected;
  for (int round = 0; round < 3000; ++round) {
    int32_t key = static_cast<int32_t>(random() % 400);
    if (random() % 3 != 0) {
      IntNode& n = nodes[static_cast<size_t>(round % 600)];
      // A node in the tree has a nonzero left link, since even a thread to null carries the low
      // bit. Zero therefore marks a free slot, and overwriting any other would corrupt the tree.
      if (expected.count(key) != 0 || n.header.left != 0) continue;
      n = IntNode{};
      n.key = key;
      EXPECT_EQ(insert_threaded_node_by_int(&root, &n.header, kKeyOffset), &n.header);
      expected.insert(key);
    } else {
      ThreadedTreeNode* removed = delete_threaded_node_by_int(&root, &key, kKeyOffset);
      // The erase also updates the set, so it has to run on every deletion, hit or miss.
      EXPECT_EQ(removed != nullptr, expected.erase(key) == 1);
      if (removed != nullptr) {
        // The cleared link is what lets a later round reuse this slot.
        EXPECT_EQ(removed->left, 0u);
        EXPECT_EQ(reinterpret_cast<IntNode*>(removed)->key, key);
      }
    }
    if (root != nullptr) check_subtree(root, nullptr, nullptr);
  }
  EXPECT_EQ(walk(root), std::vector<int32_t>(expected.begin(), expected.end()));
  for (int32_t key : expected) {
    auto* hit = reinterpret_cast<IntNode*>(find_threaded_node_by_int(root, &key, kKeyOffset));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->key, key);
  }
  // Keys are drawn from 0 to 399, so 1000 was never inserted.
  int32_t absent = 1000;
  EXPECT_EQ(find_threaded_node_by_int(root, &absent, kKeyOffset), nullptr);
}

TEST(ThreadedTree, AnExistingKeyReturnsTheHeldNodeAndBytesCompareUnsigned) {
  struct ByteNode {
    ThreadedTreeNode header;
    unsigned char key[2];
  };
  ByteNode a{}, b{}, again{};
  a.key[0] = 0x01;
  b.key[0] = 0xF0;  // above 0x01 as an unsigned byte
  again.key[0] = 0x01;
  ThreadedTreeNode* root = nullptr;
  constexpr int32_t offset = offsetof(ByteNode, key);
  insert_threaded_node_by_bytes(&root, &b.header, offset, 2);
  insert_threaded_node_by_bytes(&root, &a.header, offset, 2);
  // Both key bytes equal those of a, so a is returned and the new node stays unlinked, its left
  // still 0.
  EXPECT_EQ(insert_threaded_node_by_bytes(&root, &again.header, offset, 2), &a.header);
  EXPECT_EQ(again.header.left, 0u);
  EXPECT_EQ(first_threaded_node(root), &a.header);
  EXPECT_EQ(next_threaded_node(&a.header), &b.header);
  EXPECT_EQ(next_threaded_node(&b.header), nullptr);
  EXPECT_EQ(find_threaded_node_by_bytes(root, b.key, offset, 2), &b.header);
  EXPECT_EQ(first_threaded_node(nullptr), nullptr);
}

// A text list of two blocks: texts 0 and 1 in the first, 2 in the second.
TEST(TextList, FindsEachTextAcrossBlocksIncludingEmptyOnes) {
  alignas(8) unsigned char first[sizeof(TextListBlock) + 8] = {};
  alignas(8) unsigned char second[sizeof(TextListBlock) + 8] = {};
  auto* a = reinterpret_cast<TextListBlock*>(first);
  auto* b = reinterpret_cast<TextListBlock*>(second);
  a->next = b;
  // The index counts through the whole list, not within the block: the second block holds one text
  // yet ends at 2.
  a->last_index = 1;
  b->last_index = 2;
  std::memcpy(first + sizeof(TextListBlock), "\x02xy\x00", 4);  // "xy", then an empty text
  std::memcpy(second + sizeof(TextListBlock), "\x03pqr", 4);
  const char* text;
  int32_t length;
  ASSERT_EQ(get_list_text(a, 0, &text, &length), 0);
  EXPECT_EQ(std::string(text, length), "xy");
  ASSERT_EQ(get_list_text(a, 1, &text, &length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(get_list_text(a, 2, &text, &length), 0);
  EXPECT_EQ(std::string(text, length), "pqr");
  // Past the last index, as with a null list, the status is 1; an empty text is still found, with
  // status 0.
  EXPECT_EQ(get_list_text(a, 3, &text, &length), 1);
  EXPECT_EQ(get_list_text(nullptr, 0, &text, &length), 1);
  EXPECT_EQ(cstring_length(nullptr), 0);
}

}  // namespace
