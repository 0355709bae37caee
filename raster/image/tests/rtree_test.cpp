/*
 * Checks the in-memory R-tree's structure after every insert and removal, compares its search
 * results with brute-force overlap tests, and covers bounds, node splits, early stops from the
 * search callback and rectangles with NaN sides. checkNode walks the tree from getRoot. It
 * requires leaves at level 0, children one level below their parent, at most 10 entries per node,
 * at least 4 outside the root, and each branch rectangle equal to the exact cover of its child's
 * entries. search reports ids through a SearchCallback; Collector records them and returns
 * stopWith so a test can end the search.
 */
#include "lti_rtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace Rastrel {
namespace {

using Rect = LTIRTree::Rect;
using Node = LTIMemoryRTree::Node;

Rect rect(double x0, double y0, double x1, double y1) {
  Rect r;
  r.xMin = x0;
  r.yMin = y0;
  r.xMax = x1;
  r.yMax = y1;
  return r;
}

// Closed rectangles meet unless one lies wholly beyond the other.
bool meets(const Rect& a, const Rect& b) {
  return !(a.xMax < b.xMin || b.xMax < a.xMin || a.yMax < b.yMin || b.yMax < a.yMin);
}

// Any status other than success returned from found ends the search, and search passes that status
// back to its caller.
class Collector : public LTIRTree::SearchCallback {
public:
  LT_STATUS found(int32_t id) override {
    ids.push_back(id);
    return stopWith;
  }
  std::vector<int32_t> ids;
  LT_STATUS stopWith = LT_STS_Success;
};

// Checks one leaf depth, entry counts, exact covers; collects the ids.
void checkNode(const Node& node, bool isRoot, std::multiset<int32_t>& ids) {
  ASSERT_GE(node.level, 0);
  ASSERT_LE(node.count, 10);
  if (!isRoot) {
    ASSERT_GE(node.count, 4);
  }
  for (int32_t i = 0; i < node.count; ++i) {
    const auto& b = node.branches[i];
    if (node.level == 0) {
      ids.insert(b.id);
      continue;
    }
    ASSERT_NE(b.child, nullptr);
    // Requiring level - 1 at every child puts all leaves at the same depth.
    ASSERT_EQ(b.child->level, node.level - 1);
    ASSERT_GT(b.child->count, 0);
    // Recomputes the union of the child's rectangles, so a branch rectangle left loose after a
    // split or removal is caught.
    Rect cover = b.child->branches[0].rect;
    for (int32_t k = 1; k < b.child->count; ++k) {
      const Rect& r = b.child->branches[k].rect;
      cover = rect(std::min(cover.xMin, r.xMin), std::min(cover.yMin, r.yMin), std::max(cover.xMax, r.xMax),
                   std::max(cover.yMax, r.yMax));
    }
    EXPECT_EQ(b.rect.xMin, cover.xMin);
    EXPECT_EQ(b.rect.yMin, cover.yMin);
    EXPECT_EQ(b.rect.xMax, cover.xMax);
    EXPECT_EQ(b.rect.yMax, cover.yMax);
    checkNode(*b.child, false, ids);
  }
}

// Sorting makes the result comparable with the brute-force list whatever order the traversal used.
std::vector<int32_t> searchIds(const LTIMemoryRTree& tree, const Rect& query) {
  Collector collector;
  EXPECT_EQ(tree.search(query, collector), LT_STS_Success);
  std::sort(collector.ids.begin(), collector.ids.end());
  return collector.ids;
}

// Random rectangles on a coarse grid, so that many touch; every fifth is a
// line or a point.
Rect randomRect(std::mt19937& rng) {
  std::uniform_int_distribution<int> pos(0, 40);
  std::uniform_int_distribution<int> size(0, 8);
  const double x = pos(rng);
  const double y = pos(rng);
  const bool degenerate = rng() % 5 == 0;
  // Degenerate rectangles always have zero width. An odd second draw also zeroes the height,
  // giving a point; otherwise the result is a vertical segment.
  return rect(x, y, x + (degenerate ? 0 : size(rng)), y + (degenerate && rng() % 2 ? 0 : size(rng)));
}

TEST(RTree, SearchEqualsBruteForceThroughInsertsAndRemovals) {
  std::mt19937 rng(20261212);
  LTIMemoryRTree tree;
  std::vector<std::pair<int32_t, Rect>> entries;
  // Runs after every change. It checks the full structure, compares the tree's ids with the id
  // multiset of entries, then compares six random queries against meets applied to every entry.
  auto checkAll = [&] {
    std::multiset<int32_t> ids;
    checkNode(*tree.getRoot(), true, ids);
    std::multiset<int32_t> expected;
    for (const auto& e : entries) expected.insert(e.first);
    ASSERT_EQ(ids, expected);
    for (int q = 0; q < 6; ++q) {
      const Rect query = randomRect(rng);
      std::vector<int32_t> brute;
      for (const auto& e : entries)
        if (meets(query, e.second)) brute.push_back(e.first);
      std::sort(brute.begin(), brute.end());
      ASSERT_EQ(searchIds(tree, query), brute);
    }
  };
  for (int32_t id = 0; id < 400; ++id) {
    entries.emplace_back(id, randomRect(rng));
    tree.insert(entries.back().second, id);
    checkAll();
    // A failed ASSERT inside the lambda only leaves the lambda, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
  }
  Rect bounds;
  // The bounds must equal the union of all 400 inserted rectangles.
  tree.getBounds(bounds);
  Rect expected = entries[0].second;
  for (const auto& e : entries)
    expected = rect(std::min(expected.xMin, e.second.xMin), std::min(expected.yMin, e.second.yMin),
                    std::max(expected.xMax, e.second.xMax), std::max(expected.yMax, e.second.yMax));
  EXPECT_EQ(bounds.xMin, expected.xMin);
  EXPECT_EQ(bounds.yMin, expected.yMin);
  EXPECT_EQ(bounds.xMax, expected.xMax);
  EXPECT_EQ(bounds.yMax, expected.yMax);

  std::shuffle(entries.begin(), entries.end(), rng);
  int32_t nextId = 1000;
  int32_t removals = 0;
  while (!entries.empty()) {
    const auto victim = entries.back();
    entries.pop_back();
    EXPECT_EQ(tree.remove(victim.second, victim.first), LT_STS_Success);
    checkAll();
    if (HasFatalFailure()) return;
    // Interleave new inserts with the removals for a while.
    if (++removals % 7 == 0 && removals < 200) {
      entries.emplace_back(nextId++, randomRect(rng));
      tree.insert(entries.back().second, entries.back().first);
    }
  }
  // Removing the last entry leaves an empty leaf root that getRoot still returns.
  EXPECT_EQ(tree.getRoot()->level, 0);
  EXPECT_EQ(tree.getRoot()->count, 0);
}

TEST(RTree, ElevenInsertsSplitTheRoot) {
  LTIMemoryRTree tree;
  // Eleven entries exceed the 10-entry limit, so the root leaf splits and a new level-1 root holds
  // the two halves.
  for (int32_t i = 0; i < 11; ++i) tree.insert(rect(i * 3, i % 4, i * 3 + 2, i % 4 + 1), i);
  const Node& root = *tree.getRoot();
  ASSERT_EQ(root.level, 1);
  ASSERT_EQ(root.count, 2);
  const int32_t a = root.branches[0].child->count;
  const int32_t b = root.branches[1].child->count;
  EXPECT_EQ(a + b, 11);
  // With a minimum of 4 entries per node, neither half can hold more than 11 - 4 = 7.
  for (int32_t count : {a, b}) {
    EXPECT_GE(count, 4);
    EXPECT_LE(count, 7);
  }
}

TEST(RTree, TouchingRectanglesMeetAndTheOnlyEntryCanGo) {
  LTIMemoryRTree tree;
  tree.insert(rect(0, 0, 1, 1), 5);
  // Sharing only the edge x = 1 or only the corner (1, 1) counts as meeting because both
  // rectangles are closed. A gap of 0.0001 does not.
  EXPECT_EQ(searchIds(tree, rect(1, 0, 2, 1)), std::vector<int32_t>{5});
  EXPECT_EQ(searchIds(tree, rect(1, 1, 1, 1)), std::vector<int32_t>{5});
  EXPECT_TRUE(searchIds(tree, rect(1.0001, 0, 2, 1)).empty());
  EXPECT_EQ(tree.remove(rect(0, 0, 1, 1), 5), LT_STS_Success);
  EXPECT_EQ(tree.getRoot()->level, 0);
  EXPECT_EQ(tree.getRoot()->count, 0);
  EXPECT_TRUE(searchIds(tree, rect(0, 0, 1, 1)).empty());
}

TEST(RTree, ACallbackStatusStopsTheSearch) {
  LTIMemoryRTree tree;
  for (int32_t i = 0; i < 50; ++i) tree.insert(rect(i, 0, i + 1, 1), i);
  Collector collector;
  // All 50 entries meet the query. The first call to found returns 77, so search stops after one
  // id and returns 77.
  collector.stopWith = 77;
  EXPECT_EQ(tree.search(rect(0, 0, 100, 1), collector), 77u);
  EXPECT_EQ(collector.ids.size(), 1u);
}

TEST(RTree, NaNRectanglesEnd) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LTIMemoryRTree tree;
  std::vector<Rect> rects;
  for (int32_t i = 0; i < 60; ++i) {
    Rect r = rect(i, i % 7, i + 2, i % 7 + 2);
    if (i % 3 == 0) r.xMin = nan;
    if (i % 5 == 0) r.yMax = nan;
    rects.push_back(r);
    tree.insert(r, i);
  }
  Collector all;
  // A query made only of NaN must still end with success; its results are not checked.
  EXPECT_EQ(tree.search(rect(nan, nan, nan, nan), all), LT_STS_Success);
  // Entries with NaN sides may or may not be reported; every finite entry
  // that meets the query is.
  const Rect query = rect(10, 0, 20, 3);
  const std::vector<int32_t> found = searchIds(tree, query);
  for (int32_t i = 0; i < 60; ++i)
    if (i % 3 != 0 && i % 5 != 0 && meets(query, rects[i])) {
      EXPECT_TRUE(std::binary_search(found.begin(), found.end(), i)) << i;
    }
  // The even ids include rectangles with NaN sides (0, 6, 10 and more), and remove must still find
  // them from the same rectangle.
  for (int32_t i = 0; i < 60; i += 2) EXPECT_EQ(tree.remove(rects[i], i), LT_STS_Success);
}

}  // namespace
}  // namespace Rastrel
