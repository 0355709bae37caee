// Object tree and lists: ownership, removal, counting and the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mg3_tree_node.h"

namespace Rastrel {
namespace {

// A node that counts how many of its kind are alive and has a name.
struct CountingNode : MG3TreeNode {
  // The constructor and destructor keep alive equal to the number of live nodes, which the tests
  // read to see which nodes a delete reached.
  explicit CountingNode(std::string n) : name(std::move(n)) { ++alive; }
  ~CountingNode() override { --alive; }
  static int alive;
  std::string name;
};
// It is shared by every test, so each test deletes all it created before ending.
int CountingNode::alive = 0;

// Returns the raw pointer so tests can reach the node later. After addChild, they expect deleting
// an owning ancestor to free it.
CountingNode* add(MG3TreeNode& parent, const char* name) {
  auto* node = new CountingNode(name);
  parent.addChild(node);
  return node;
}

// root: a (a1, a2, a3), b
struct Tree {
  // a's children go in as a1, a2, a3, which fixes the pre-order the walk test expects.
  Tree() : root(new CountingNode("root")) {
    a = add(*root, "a");
    a1 = add(*a, "a1");
    a2 = add(*a, "a2");
    a3 = add(*a, "a3");
    b = add(*root, "b");
  }
  CountingNode* root;
  CountingNode *a, *a1, *a2, *a3, *b;
};

struct Recorder : MG3TreeNode::VisitorData {
  std::vector<std::string> seen;
  std::string stopAt;
  // Records names in visiting order and returns the non-zero status 7 at stopAt. The walk test
  // expects visitTree to stop there and return that value.
  LT_STATUS visit(MG3TreeNode* node) override {
    seen.push_back(static_cast<CountingNode*>(node)->name);
    return seen.back() == stopAt ? 7 : 0;
  }
};

TEST(MG3TreeNode, DeletingTheRootDeletesEveryNodeOnce) {
  Tree t;
  EXPECT_EQ(CountingNode::alive, 6);
  EXPECT_EQ(t.root->getNumNodes(), 6);
  EXPECT_EQ(t.a1->getNumNodes(), 1);
  delete t.root;
  EXPECT_EQ(CountingNode::alive, 0);
}

TEST(MG3TreeNode, AChildDeletedDirectlyLeavesItsParent) {
  Tree t;
  delete t.a2;
  EXPECT_EQ(t.a->getChildren().size(), 2u);
  EXPECT_EQ(t.root->getNumNodes(), 5);
  delete t.root;
  EXPECT_EQ(CountingNode::alive, 0);
}

TEST(MG3TreeNode, ANonOwningNodeLeavesItsChildrenAliveAndParentless) {
  Tree t;
  t.a->setOwnsChildren(false);
  delete t.root;  // deletes a and b, not a's children
  EXPECT_EQ(CountingNode::alive, 3);
  EXPECT_EQ(t.a1->getParentNode(), nullptr);
  delete t.a2;  // touches nothing else
  EXPECT_EQ(CountingNode::alive, 2);
  delete t.a1;
  delete t.a3;
  EXPECT_EQ(CountingNode::alive, 0);
}

TEST(MG3TreeNode, RemoveChildUnlinksAGrandchildWithoutDeletingIt) {
  Tree t;
  EXPECT_TRUE(t.root->removeChild(t.a3));
  EXPECT_EQ(t.a3->getParentNode(), nullptr);
  EXPECT_EQ(t.a->getChildren().size(), 2u);
  // This node is outside the tree, so removeChild reports false for it and the count stays at the
  // five left after removing a3.
  CountingNode outside("outside");
  EXPECT_FALSE(t.root->removeChild(&outside));
  EXPECT_EQ(t.root->getNumNodes(), 5);
  delete t.root;
  // a3, unlinked and so no longer owned, and outside survive the root.
  EXPECT_EQ(CountingNode::alive, 2);
  delete t.a3;
}

TEST(MG3TreeNode, WalksPreOrderAndStopsWhereTheVisitorSays) {
  Tree t;
  Recorder all;
  EXPECT_EQ(t.root->visitTree(all), 0u);
  EXPECT_EQ(all.seen, (std::vector<std::string>{"root", "a", "a1", "a2", "a3", "b"}));
  Recorder stop;
  stop.stopAt = "a";
  EXPECT_EQ(t.root->visitTree(stop), 7u);
  EXPECT_EQ(stop.seen, (std::vector<std::string>{"root", "a"}));
  Recorder deep;
  deep.stopAt = "a2";
  EXPECT_EQ(t.root->visitTree(deep), 7u);
  EXPECT_EQ(deep.seen, (std::vector<std::string>{"root", "a", "a1", "a2"}));
  delete t.root;
}

TEST(MG3List, KeepsCopiesAndNeverFollowsPointers) {
  MG3List<int> empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.begin() != empty.end());

  MG3List<int> list;
  for (int i : {1, 2, 3}) list.pushBack(i);
  auto it = list.begin();
  ++it;
  // erase returns the next element: removing 2 yields 3, then removing 3 yields end.
  it = list.erase(it);
  EXPECT_EQ(*it, 3);
  it = list.erase(it);
  EXPECT_FALSE(it != list.end());
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front(), 1);
  list.popFront();
  EXPECT_EQ(list.size(), 0u);

  CountingNode node("kept");
  {
    MG3List<MG3TreeNode*> pointers;
    pointers.pushBack(&node);
    const MG3List<MG3TreeNode*>& view = pointers;
    MG3ListConstIterator<MG3TreeNode*> c = view.begin();
    EXPECT_EQ(*c, &node);
  }
  // The list was destroyed at the brace, yet node lives, so the list never deletes through stored
  // pointers.
  EXPECT_EQ(CountingNode::alive, 1);
}

}  // namespace
}  // namespace Rastrel
