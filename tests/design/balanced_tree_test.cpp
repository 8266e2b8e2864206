// The AVL trees of the design passes and their in-order walk.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/levels/balanced_tree.h"
#include "missing_values.h"
#include "support/module_host.h"

namespace {

// The header must stay the first member: the trees hold TreeNode pointers, and the casts back to
// KeyNode reach the key only while both start at the same address.
struct KeyNode {
  TreeNode header;
  double key;
};
constexpr int32_t kOffset = offsetof(KeyNode, key);

int32_t compare_ints(const void* a, const TreeNode* b, int32_t, int32_t) {
  double x = static_cast<const KeyNode*>(a)->key, y = reinterpret_cast<const KeyNode*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

class BalancedTreeTest : public ModuleHostTest {
 protected:
  // Every call passes the same root, and the null that ends the loop also ends the walk; a caller
  // that stops sooner has to call release_tree_walk.
  std::vector<double> walk(TreeNode* root) {
    std::vector<double> keys;
    for (TreeNode* n = ZTREORD(root); n != nullptr; n = ZTREORD(root))
      keys.push_back(reinterpret_cast<KeyNode*>(n)->key);
    return keys;
  }
};

TEST_F(BalancedTreeTest, AscendingKeysGiveAPerfectTreeAndDuplicatesAreReturned) {
  KeyNode nodes[8]{};
  TreeNode* root = nullptr;
  for (int i = 0; i < 7; ++i) {
    nodes[i].key = i + 1;
    ASSERT_EQ(ztrebld(&root, &nodes[i].header, 0, 0, compare_ints), &nodes[i].header);
  }
  // Linked without rotations, the ascending keys 1 to 7 would form a chain under 1; balancing
  // brings 4 to the top with 2 and 6 below it.
  EXPECT_EQ(reinterpret_cast<KeyNode*>(root)->key, 4);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(nodes[i].header.balance, 0) << i;
  nodes[7].key = 5;
  // nodes[4] already holds 5, so it is returned and nodes[7] stays out of the tree: the walk still
  // gives seven keys.
  EXPECT_EQ(ztrebld(&root, &nodes[7].header, 0, 0, compare_ints), &nodes[4].header);
  EXPECT_EQ(walk(root), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
  // The walk restored the root, and a second walk starts again.
  EXPECT_EQ(root->balance, 0);
  EXPECT_EQ(walk(root).size(), 7u);
}

TEST_F(BalancedTreeTest, AWalkEndedEarlyRestoresTheRootExactly) {
  KeyNode nodes[3]{};
  TreeNode* root = nullptr;
  for (int i = 0; i < 3; ++i) {
    nodes[i].key = 10 - i;
    ztrebld(&root, &nodes[i].header, 0, 0, compare_ints);
  }
  // Copied before the first ZTREORD call, so that the comparison below catches anything an
  // unfinished walk leaves in the root.
  TreeNode before = *root;
  EXPECT_EQ(reinterpret_cast<KeyNode*>(ZTREORD(root))->key, 8);
  release_tree_walk(root);
  EXPECT_EQ(root->left, before.left);
  EXPECT_EQ(root->balance, before.balance);
  // Gives 8 again, not 9: releasing the walk also drops its position.
  EXPECT_EQ(reinterpret_cast<KeyNode*>(ZTREORD(root))->key, 8);
  release_tree_walk(root);
  EXPECT_EQ(ZTREORD(nullptr), nullptr);
}

TEST_F(BalancedTreeTest, DoubleKeysPutMissingValuesFirstAndNeverMergeThemWithNumbers) {
  const double values[] = {2.0, make_missing_value(kMissingOrdinary), -1.0, 2.0,
                           make_missing_value(kMissingUnderscore)};
  KeyNode nodes[5]{};
  TreeNode* root = nullptr;
  std::vector<TreeNode*> results;
  for (int i = 0; i < 5; ++i) {
    nodes[i].key = values[i];
    // With no comparator, -1 and the byte offset of the key make ztrebld compare the doubles
    // itself.
    results.push_back(ztrebld(&root, &nodes[i].header, -1, kOffset, nullptr));
  }
  EXPECT_EQ(results[3], &nodes[0].header);  // 2.0 twice: one node
  EXPECT_EQ(results[1], &nodes[1].header);  // a missing value is its own key
  std::vector<double> keys = walk(root);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(missing_kind(keys[0]), kMissingUnderscore);
  EXPECT_EQ(missing_kind(keys[1]), kMissingOrdinary);
  EXPECT_EQ(keys[2], -1.0);
  EXPECT_EQ(keys[3], 2.0);
}

TEST_F(BalancedTreeTest, AnInconsistentComparatorIsAnInternalErrorNotADuplicate) {
  // A comparator that answers "equal" on its second look at a node.
  static int calls;
  calls = 0;
  // The counter is static, so the lambda needs no capture and still converts to a plain function
  // pointer.
  auto flaky = [](const void* a, const TreeNode* b, int32_t, int32_t) -> int32_t {
    if (reinterpret_cast<const KeyNode*>(b)->key == 2 && ++calls > 1) return 0;
    return compare_ints(a, b, 0, 0);
  };
  KeyNode nodes[3]{};
  TreeNode* root = nullptr;
  nodes[0].key = 1;
  nodes[1].key = 2;
  nodes[2].key = 3;
  ztrebld(&root, &nodes[0].header, 0, 0, flaky);
  ztrebld(&root, &nodes[1].header, 0, 0, flaky);
  // Counting restarts here, so while 3 is placed the first look at 2 is answered truthfully and
  // the second says "equal". The result must be null, since returning a node would read as a
  // duplicate.
  calls = 0;
  EXPECT_EQ(ztrebld(&root, &nodes[2].header, 0, 0, flaky), nullptr);
  bool reported = false;
  for (const std::string& line : log_) reported = reported || line.find("ztrebld: invalid compare") != std::string::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
