// Method lookup on host objects: the walk along the chain of method tables
// and their buckets, and what the method receives.
#include <vector>

#include "host/host_objects.h"
#include "support/module_host.h"

namespace {

// What a method saw when it was called.
struct Call {
  int routine;
  void* instance;
  int64_t cookie;
  int64_t count;
  MethodArgument* arguments;
};
std::vector<Call> calls;

template <int Id>
HostStatus record_call(HostObject*, void* instance, int64_t cookie, int64_t count, MethodArgument* arguments) {
  calls.push_back({Id, instance, cookie, count, arguments});
  return Id;
}

// A method table with `bucket_count` buckets (a power of two) and its entries.
struct TableFixture {
  explicit TableFixture(uint32_t bucket_count) : buckets(bucket_count, nullptr) {
    table.buckets = buckets.data();
    table.mask = bucket_count - 1;
  }
  // Appends an entry at the end of its bucket's chain.
  void add(uint32_t method, MethodOps* ops, void* instance = nullptr) {
    entries.push_back(new MethodEntry{nullptr, instance, ops, method});
    MethodEntry** link = &buckets[method & table.mask];
    while (*link != nullptr) link = &(*link)->next;
    *link = entries.back();
  }
  ~TableFixture() {
    for (MethodEntry* e : entries) delete e;
  }
  MethodTable table{};
  std::vector<MethodEntry*> buckets;
  std::vector<MethodEntry*> entries;
};

class HostObjectTest : public ModuleHostTest {
 protected:
  HostObjectTest() { calls.clear(); }
  MethodOps ops1{&record_call<1>, nullptr, 11};
  MethodOps ops2{&record_call<2>, nullptr, 22};
  MethodOps ops3{&record_call<3>, nullptr, 33};
};

TEST_F(HostObjectTest, FirstTableOfTheChainWinsThenFirstEntryOfTheBucket) {
  TableFixture first(4), second(4);
  first.table.next = &second.table;
  first.add(5, &ops1);   // bucket 1, head
  first.add(9, &ops2);   // bucket 1, behind method 5
  first.add(9, &ops3);   // the same method again, later in the same bucket
  second.add(9, &ops3);  // and in the second table
  second.add(7, &ops3);  // only in the second table
  HostObject object{&first.table};

  EXPECT_EQ(invoke_method(&object, nullptr, 9, 0, nullptr), 2);
  EXPECT_EQ(invoke_method(&object, nullptr, 7, 0, nullptr), 3);
  // Starting at a given table skips the tables before it.
  EXPECT_EQ(invoke_method(&object, &second.table, 9, 0, nullptr), 3);
}

TEST_F(HostObjectTest, MaskZeroPutsEveryMethodInOneBucketAndStillFindsEach) {
  TableFixture table(1);
  table.add(338, &ops1);
  table.add(422, &ops2);
  table.add(329, &ops3);
  HostObject object{&table.table};
  EXPECT_EQ(invoke_method(&object, nullptr, 329, 0, nullptr), 3);
  EXPECT_EQ(invoke_method(&object, nullptr, 338, 0, nullptr), 1);
  EXPECT_EQ(invoke_method(&object, nullptr, 422, 0, nullptr), 2);
}

TEST_F(HostObjectTest, AMethodNoTableHoldsAnswersNoSuchMethod) {
  TableFixture first(8), second(2);
  first.table.next = &second.table;
  first.add(147, &ops1);
  second.add(298, &ops2);
  HostObject object{&first.table};
  EXPECT_EQ(invoke_method(&object, nullptr, 299, 0, nullptr), kStatusNoSuchMethod);
  EXPECT_EQ(static_cast<uint32_t>(invoke_method(&object, nullptr, 299, 0, nullptr)), 0x80008001u);
  EXPECT_TRUE(calls.empty());
}

TEST_F(HostObjectTest, MethodGetsObjectInstanceAndSignExtendedCookieAndCount) {
  MethodOps negative{&record_call<4>, nullptr, -1};
  TableFixture table(4);
  int instance_word = 0;
  table.add(316, &negative, &instance_word);
  HostObject object{&table.table};
  MethodArgument block[2]{};

  EXPECT_EQ(invoke_method(&object, nullptr, 316, -5, block), 4);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].instance, &instance_word);
  EXPECT_EQ(calls[0].cookie, int64_t{-1});
  EXPECT_EQ(calls[0].count, int64_t{-5});
  EXPECT_EQ(calls[0].arguments, block);
}

}  // namespace
