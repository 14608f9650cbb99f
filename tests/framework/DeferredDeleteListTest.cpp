// The deferred-deletion list: emptied node by node from the head, and left
// alone by its own destructor.

#include "framework/DeferredDeleteList.h"

#include <gtest/gtest.h>

#include <new>

#include "tests/common/HeapGuard.h"
#include "tests/common/Probe.h"

namespace {

DeferredDeleteNode* NewNode(BaseObject* object) {
  DeferredDeleteNode* node = new (std::nothrow) DeferredDeleteNode{nullptr, object};
  EXPECT_NE(node, nullptr);
  return node;
}

TEST(DeferredDeleteList, ClearOnEmptyListDoesNothing) {
  HeapLeakCheck leaks;
  DeferredDeleteList list;
  list.Clear();
  EXPECT_EQ(list.head, nullptr);
}

TEST(DeferredDeleteList, ClearDeletesFromHeadObjectBeforeItsNode) {
  HeapLeakCheck leaks;
  DeletionLog log;
  uint64_t baseline = TestHeapCounts().liveBlocks;
  DeferredDeleteList list;
  // Add puts each new node at the head: 3, 2, 1 from the head.
  for (int id = 1; id <= 3; ++id) ASSERT_TRUE(list.Add(NewNode(new (std::nothrow) Probe(log, id))));
  ASSERT_EQ(TestHeapCounts().liveBlocks, baseline + 6);

  list.Clear();
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(log.ids, (std::vector<int>{3, 2, 1}));
  // When each object is destroyed, the earlier entries' objects and nodes
  // are already freed and its own node is not.
  EXPECT_EQ(log.liveBlocksAtDeletion,
            (std::vector<uint64_t>{baseline + 6, baseline + 4, baseline + 2}));
  EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);

  list.Clear();
  EXPECT_EQ(log.ids.size(), 3u) << "a second Clear does nothing";
}

TEST(DeferredDeleteList, NodeWithoutObjectIsFreedOnly) {
  HeapLeakCheck leaks;
  DeletionLog log;
  DeferredDeleteList list;
  ASSERT_TRUE(list.Add(NewNode(new (std::nothrow) Probe(log, 1))));
  ASSERT_TRUE(list.Add(NewNode(nullptr)));
  list.Clear();
  EXPECT_EQ(log.ids, std::vector<int>{1});
  EXPECT_EQ(list.head, nullptr);
}

TEST(DeferredDeleteList, AddRefusesNullNode) {
  DeferredDeleteList list;
  EXPECT_FALSE(list.Add(nullptr));
  EXPECT_EQ(list.head, nullptr);
}

TEST(DeferredDeleteList, DestructorLeavesNodesAndObjects) {
  HeapLeakCheck leaks;
  DeletionLog log;
  DeferredDeleteNode* node = NewNode(new (std::nothrow) Probe(log, 7));
  {
    DeferredDeleteList list;
    ASSERT_TRUE(list.Add(node));
  }
  EXPECT_TRUE(log.ids.empty()) << "the destructor destroyed an object";
  EXPECT_EQ(node->next, nullptr) << "the node is untouched";
  ASSERT_NE(node->object, nullptr);
  // Clean up what the destroyed list left behind.
  delete node->object;
  delete node;
  EXPECT_EQ(log.ids, std::vector<int>{7});
}

}  // namespace
