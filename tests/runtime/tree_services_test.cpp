// Balanced trees of caller nodes: the host's insert by key bytes (10/2), the
// in-order list (10/3), the ordered trees of the "kqeavl" extension, and
// the text-to-index maps of the "kqeaa" extension.
#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "host/host_entries.h"
#include "extensions/host_extensions.h"
#include "ordered_tree.h"
#include "support/module_host.h"
#include "text_index_map.h"
#include "tree_node.h"

namespace {

// A node with a 4-byte big-endian key, so that byte order is number order.
struct KeyNode {
  // The header stands first, so a TreeNode pointer and the pointer to its KeyNode hold the same
  // address. The cast in key_of and the tests that compare the result of insert with a node's
  // address rest on that.
  TreeNode header;
  uint8_t key[4];
  int32_t payload;
};

// Writes the highest byte first: 258 becomes 00 00 01 02. With the lowest byte first, 256 would
// read 00 01 00 00 and sort ahead of 1, which would read 01 00 00 00.
void set_key(KeyNode& node, uint32_t value) {
  for (int i = 0; i < 4; ++i) node.key[i] = uint8_t(value >> (24 - 8 * i));
}
uint32_t key_of(const TreeNode* node) {
  const auto* n = reinterpret_cast<const KeyNode*>(node);
  return uint32_t(n->key[0]) << 24 | uint32_t(n->key[1]) << 16 | uint32_t(n->key[2]) << 8 | n->key[3];
}

// Checks order and balances; returns the height.
int check_subtree(const TreeNode* node, int64_t low, int64_t high, int* faults) {
  // The bounds are exclusive and narrow on the way down: under a root of 4, the left child 2 gets
  // (low, 4) and its right child 3 gets (2, 4), so a key is checked against all its ancestors, not
  // just its parent. They are 64 bits wide so that a caller can pass -1, below key 0, and 2^40,
  // above every 32-bit key.
  if (node == nullptr) return 0;
  const int64_t key = key_of(node);
  // An equal key is a fault too, since a duplicate must never be linked.
  if (key <= low || key >= high) ++*faults;
  const int left = check_subtree(node->left, low, key, faults);
  const int right = check_subtree(node->right, key, high, faults);
  // Heights are counted afresh by the recursion, so a stored balance is compared with the tree's
  // real shape. It is right minus left: a node with only a right leaf must hold 1.
  if (node->balance != right - left || std::abs(right - left) > 1) ++*faults;
  return 1 + std::max(left, right);
}

class TreeServiceTest : public ModuleHostTest {
 protected:
  // The host is told where the key lies, 4 bytes at its offset in the node, and compares those
  // bytes itself. The root goes by address because an insert may put another node on top.
  void* insert(void** root, KeyNode& node) {
    return host_tree_insert(root, &node, 4, static_cast<int64_t>(offsetof(KeyNode, key)));
  }
};

TEST_F(TreeServiceTest, AscendingKeysGiveAPerfectTreeAndADuplicateReturnsTheEarlierNode) {
  run_step([&] {
    KeyNode nodes[7];
    void* root = nullptr;
    // Ascending keys are the hard case: without rebalancing they would make a chain of height 7
    // with 1 on top. Seven nodes in height 3 fill every level, which forces 4 to the top and every
    // balance to 0.
    for (uint32_t k = 1; k <= 7; ++k) {
      set_key(nodes[k - 1], k);
      EXPECT_EQ(insert(&root, nodes[k - 1]), &nodes[k - 1]);
    }
    const TreeNode* top = static_cast<TreeNode*>(root);
    EXPECT_EQ(key_of(top), 4u);
    int faults = 0;
    EXPECT_EQ(check_subtree(top, -1, int64_t{1} << 40, &faults), 3);
    EXPECT_EQ(faults, 0);
    for (const KeyNode& n : nodes) EXPECT_EQ(n.header.balance, 0);

    KeyNode again{};
    set_key(again, 6);
    // A link to itself serves as a mark. It is still there after the insert, which shows that the
    // host left this link of the refused duplicate alone.
    again.header.left = reinterpret_cast<TreeNode*>(&again);
    EXPECT_EQ(insert(&root, again), &nodes[5]);
    EXPECT_EQ(again.header.left, reinterpret_cast<TreeNode*>(&again));
    EXPECT_EQ(root, top);
  });
}

TEST_F(TreeServiceTest, ShuffledInsertsStayBalancedAndThreadIntoASortedList) {
  std::vector<uint32_t> keys;
  std::mt19937 random(7);
  // At most 1500 values are possible, so at least half of the 3000 inserts meet a key already in
  // the tree.
  for (int i = 0; i < 3000; ++i) keys.push_back(random() % 1500);
  // Sized before the first insert, because the tree links the nodes by address and a growing
  // vector would move them.
  std::vector<KeyNode> nodes(keys.size());
  run_step([&] {
    void* root = nullptr;
    std::set<uint32_t> distinct;
    for (size_t i = 0; i < keys.size(); ++i) {
      set_key(nodes[i], keys[i]);
      nodes[i].payload = int32_t(i);
      void* result = insert(&root, nodes[i]);
      // The set judges independently whether a key is new; the host must return the node itself
      // exactly then, and an earlier node otherwise.
      const bool is_new = distinct.insert(keys[i]).second;
      EXPECT_EQ(result == &nodes[i], is_new) << i;
    }
    int faults = 0;
    check_subtree(static_cast<TreeNode*>(root), -1, int64_t{1} << 40, &faults);
    EXPECT_EQ(faults, 0);

    void* head = host_tree_to_list(&root);
    EXPECT_EQ(head, root);
    std::vector<uint32_t> listed;
    // The list reuses the left link as its link to the next greater key, so after this call the
    // nodes no longer form a tree to search or insert into.
    for (const TreeNode* n = static_cast<TreeNode*>(root); n != nullptr; n = n->left) listed.push_back(key_of(n));
    EXPECT_EQ(listed, std::vector<uint32_t>(distinct.begin(), distinct.end()));
  });
}

TEST_F(TreeServiceTest, AnEmptyTreeThreadsIntoAnEmptyList) {
  run_step([&] {
    void* root = nullptr;
    EXPECT_EQ(host_tree_to_list(&root), nullptr);
    EXPECT_EQ(root, nullptr);
  });
}

// Nodes of the extension's trees: 16 bytes for the extension, then the key.
struct TextNode {
  void* links[2];
  // Seven characters and the terminator fill the eight bytes that the test compares as the key, so
  // the texts are blank-padded to seven.
  char text[8];
};
struct NumberNode {
  void* links[2];
  double value;
};
struct LevelsNode {
  void* links[2];
  int32_t levels[2];
};

class OrderedTreeTest : public ModuleHostTest {
 protected:
  OrderedTreeTest() {
    KernelServices* ks = host_.kernel_services();
    extension_ = reinterpret_cast<OrderedTreeExtension*>(ks->load_extension(ks, u"kqeavl", 6, 0));
  }
  ~OrderedTreeTest() override {
    if (extension_ != nullptr) extension_->release(extension_);
  }
  OrderedTree* create(int32_t units, int32_t offset, int32_t kind) {
    const OrderedTreeParameters p{units, offset, kind, 1};
    return extension_->create_tree(extension_, &p, 0, "test tree");
  }
  // Collects addresses rather than keys, so the expected lists also show which of two nodes with
  // equal keys was linked.
  template <class Node>
  std::vector<Node*> walk(OrderedTree* tree) {
    std::vector<Node*> out;
    for (void* n = tree->first(tree); n != nullptr; n = tree->next(tree, n)) out.push_back(static_cast<Node*>(n));
    return out;
  }
  OrderedTreeExtension* extension_ = nullptr;
};

TEST_F(OrderedTreeTest, ByteKeysMergeDuplicatesAndWalkInOrder) {
  ASSERT_NE(extension_, nullptr);
  OrderedTree* tree = create(8, 16, kTreeUnitByte);
  ASSERT_NE(tree, nullptr);
  TextNode nodes[4] = {{{}, "pear   "}, {{}, "apple  "}, {{}, "zucchin"}, {{}, "apple  "}};
  EXPECT_EQ(tree->insert(tree, &nodes[0]), &nodes[0]);
  EXPECT_EQ(tree->insert(tree, &nodes[1]), &nodes[1]);
  EXPECT_EQ(tree->insert(tree, &nodes[2]), &nodes[2]);
  EXPECT_EQ(tree->insert(tree, &nodes[3]), &nodes[1]);
  EXPECT_EQ(walk<TextNode>(tree), (std::vector<TextNode*>{&nodes[1], &nodes[0], &nodes[2]}));
  EXPECT_EQ(tree->find(tree, "pear   "), &nodes[0]);
  EXPECT_EQ(tree->find(tree, "plum   "), nullptr);
  // A node that was not linked has no successor in the tree.
  EXPECT_EQ(tree->next(tree, &nodes[3]), nullptr);
  tree->destroy(tree);
  EXPECT_EQ(host_.extensions().live_trees(), 0u);
}

TEST_F(OrderedTreeTest, DoubleAndIntegerKeysFollowTheirOwnOrder) {
  OrderedTree* numbers = create(1, 16, kTreeUnitDouble);
  // These bits are a NaN, for which the plain < is false both ways. The tree needs an order of its
  // own to place it, here ahead of -3.
  const double missing_d1 = std::bit_cast<double>(0xFFFFD10000000000ull);
  NumberNode values[4] = {{{}, 2.0}, {{}, -3.0}, {{}, missing_d1}, {{}, 2.0}};
  for (NumberNode& v : values) numbers->insert(numbers, &v);
  EXPECT_EQ(walk<NumberNode>(numbers), (std::vector<NumberNode*>{&values[2], &values[1], &values[0]}));
  numbers->destroy(numbers);

  // The two integers compare as signed numbers, the first deciding and the second breaking ties:
  // (-2, 5), (1, -4), (1, -1).
  OrderedTree* levels = create(2, 16, kTreeUnitInteger);
  LevelsNode pairs[3] = {{{}, {1, -1}}, {{}, {-2, 5}}, {{}, {1, -4}}};
  for (LevelsNode& p : pairs) levels->insert(levels, &p);
  EXPECT_EQ(walk<LevelsNode>(levels), (std::vector<LevelsNode*>{&pairs[1], &pairs[2], &pairs[0]}));
  levels->destroy(levels);
}

// Each refused create has one unusable parameter beside usable ones: no key units, a key offset of
// 8 inside the 16 bytes kept for the extension, and a kind of 3.
TEST_F(OrderedTreeTest, UnusableParametersAndUnknownExtensionsAnswerNull) {
  EXPECT_EQ(create(0, 16, kTreeUnitByte), nullptr);
  EXPECT_EQ(create(4, 8, kTreeUnitByte), nullptr);
  EXPECT_EQ(create(4, 16, 3), nullptr);
  KernelServices* ks = host_.kernel_services();
  EXPECT_EQ(ks->load_extension(ks, u"kqeab", 5, 0), nullptr);
  EXPECT_EQ(ks->load_extension(ks, u"kqeav", 5, 0), nullptr);
}

class TextIndexMapTest : public ModuleHostTest {
 protected:
  TextIndexMapTest() {
    KernelServices* ks = host_.kernel_services();
    extension_ = reinterpret_cast<TextIndexExtension*>(ks->load_extension(ks, u"kqeaa", 5, 0));
  }
  ~TextIndexMapTest() override {
    if (extension_ != nullptr) extension_->release(extension_);
  }
  TextIndexMap* create(int32_t key_length) {
    const TextIndexMapParameters p{{0, 0, 0, 4}, key_length, {12, 2, 5}, {0, 0}};
    return extension_->create_map(extension_, &p);
  }
  TextIndexExtension* extension_ = nullptr;
};

// Texts are equal as blank-padded fields cut to the key length; the first
// address filed under a text stays.
TEST_F(TextIndexMapTest, FindsTheAddressFiledUnderAnEqualText) {
  ASSERT_NE(extension_, nullptr);
  TextIndexMap* map = create(6);
  ASSERT_NE(map, nullptr);
  // The map hands back the address it was given, so the probes compare pointers, not the numbers
  // stored here.
  const int32_t indices[4] = {0, 1, 2, 3};
  EXPECT_EQ(map->add(map, &indices[0], "adeno", 5), kStatusOk);
  // Cut to six characters this is "large" and one blank, and so is "large x", which therefore
  // finds it below. The empty text becomes six blanks and is found by three.
  EXPECT_EQ(map->add(map, &indices[1], "large   ", 8), kStatusOk);
  EXPECT_EQ(map->add(map, &indices[2], "", 0), kStatusOk);
  EXPECT_EQ(map->add(map, &indices[3], "adeno ", 6), kStatusTextMappedAlready);
  struct Probe {
    const char* text;
    int64_t length;
    HostStatus status;
    const int32_t* index;
  };
  for (const Probe& p : {Probe{"adeno", 5, kStatusOk, &indices[0]}, Probe{"adeno      ", 11, kStatusOk, &indices[0]},
                         Probe{"large", 5, kStatusOk, &indices[1]}, Probe{"large x", 7, kStatusOk, &indices[1]},
                         Probe{"   ", 3, kStatusOk, &indices[2]}, Probe{" adeno", 6, kStatusTextNotMapped, nullptr},
                         Probe{"Adeno", 5, kStatusTextNotMapped, nullptr}}) {
    SCOPED_TRACE(p.text);
    const int32_t* found = nullptr;
    EXPECT_EQ(map->find(map, p.text, p.length, &found), p.status);
    EXPECT_EQ(found, p.index);
  }
  EXPECT_EQ(host_.extensions().text_index_maps().live_maps(), 1u);
  map->destroy(map);
  EXPECT_EQ(host_.extensions().text_index_maps().live_maps(), 0u);
}

TEST_F(TextIndexMapTest, RefusesUnusableKeysAndArguments) {
  ASSERT_NE(extension_, nullptr);
  EXPECT_EQ(create(0), nullptr);
  EXPECT_EQ(create(32768), nullptr);
  EXPECT_EQ(extension_->create_map(extension_, nullptr), nullptr);
  TextIndexMap* map = create(4);
  ASSERT_NE(map, nullptr);
  const int32_t index = 7;
  // Starts at a known address, so the last check can tell that a failed find leaves the caller's
  // pointer as it was. That find also shows that the add refused for its null address filed
  // nothing under "a".
  const int32_t* found = &index;
  EXPECT_LT(map->add(map, nullptr, "a", 1), 0);
  EXPECT_LT(map->add(map, &index, nullptr, 1), 0);
  EXPECT_LT(map->find(map, "a", 1, nullptr), 0);
  EXPECT_EQ(map->find(map, "a", 1, &found), kStatusTextNotMapped);
  EXPECT_EQ(found, &index);
  map->destroy(map);
  EXPECT_EQ(host_.extensions().text_index_maps().live_maps(), 0u);
}

}  // namespace
