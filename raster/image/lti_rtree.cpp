#include "lti_rtree.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace Rastrel {

namespace {

using Node = LTIMemoryRTree::Node;
using Branch = LTIMemoryRTree::Branch;
using Rect = LTIRTree::Rect;

constexpr int32_t kMax = LTIMemoryRTree::kMaxEntries;
constexpr int32_t kMin = LTIMemoryRTree::kMinEntries;
// The area of the circle around a rectangle is (diagonal / 2)^2 x pi; the
// factor is pi / 4 with pi taken as 3.141593. Ties in the split depend on it.
constexpr double kQuarterPi = 0.78539825;

Node* newNode(int32_t level) {
  Node* node = throwOnExhaustedMemory([] { return new Node(); });
  node->level = level;
  return node;
}

void freeSubtree(Node* node) {
  if (node->level > 0)
    for (int32_t i = 0; i < node->count; ++i) freeSubtree(node->branches[i].child);
  node->level = -1;
  node->count = 0;
  delete node;
}

// Moves the last branch into slot i.
void removeBranch(Node& node, int32_t i) {
  node.branches[i] = node.branches[node.count - 1];
  node.branches[node.count - 1] = Branch();
  --node.count;
}

// The branch whose cover grows least for the rectangle; then the smaller
// volume; then the earlier branch.
int32_t pickBranch(const Rect& rect, const Node& node) {
  int32_t best = 0;
  double bestGrowth = 0;
  double bestVolume = 0;
  for (int32_t i = 0; i < node.count; ++i) {
    const Rect& r = node.branches[i].rect;
    const double own = LTIMemoryRTree::volume(r);
    const double growth = LTIMemoryRTree::volume(LTIMemoryRTree::combine(rect, r)) - own;
    if (i == 0 || growth < bestGrowth || (growth == bestGrowth && own < bestVolume)) {
      best = i;
      bestGrowth = growth;
      bestVolume = own;
    }
  }
  return best;
}

// The two groups of a quadratic split.
struct SplitGroups {
  Branch entries[kMax + 1];
  bool placed[kMax + 1] = {};
  Node* group[2] = {nullptr, nullptr};
  Rect cover[2];
  double volume[2] = {0, 0};
  int32_t placedCount = 0;

  void place(int32_t entry, int32_t g) {
    Node& node = *group[g];
    node.branches[node.count++] = entries[entry];
    cover[g] = node.count == 1 ? entries[entry].rect : LTIMemoryRTree::combine(cover[g], entries[entry].rect);
    volume[g] = LTIMemoryRTree::volume(cover[g]);
    placed[entry] = true;
    ++placedCount;
  }

  double waste(int32_t i, int32_t j) const {
    return LTIMemoryRTree::volume(LTIMemoryRTree::combine(entries[i].rect, entries[j].rect)) -
           LTIMemoryRTree::volume(entries[i].rect) - LTIMemoryRTree::volume(entries[j].rect);
  }

  // Seeds: pair (0, 1), then every pair (i, j) with 1 <= i < j, the first of
  // the greatest waste winning. Pairs of entry 0 with 2 to 10 are not examined.
  void pickSeeds() {
    int32_t seed0 = 0;
    int32_t seed1 = 1;
    double worst = waste(0, 1);
    for (int32_t i = 1; i < kMax; ++i)
      for (int32_t j = i + 1; j <= kMax; ++j) {
        const double w = waste(i, j);
        if (w > worst) {
          worst = w;
          seed0 = i;
          seed1 = j;
        }
      }
    place(seed0, 0);
    place(seed1, 1);
  }

  int32_t tieBreak() const {
    if (volume[0] < volume[1]) return 0;
    if (volume[1] < volume[0]) return 1;
    return group[0]->count < group[1]->count ? 0 : 1;
  }

  // One pass over the unplaced entries; places the last one chosen. When
  // nothing compares (NaN), the first unplaced entry goes by the tie-break,
  // so the split always ends.
  void placeNext() {
    int32_t chosen = -1;
    int32_t chosenGroup = 0;
    double best = 0;
    for (int32_t k = 0; k <= kMax; ++k) {
      if (placed[k]) continue;
      const Rect& r = entries[k].rect;
      const double growth0 = LTIMemoryRTree::volume(LTIMemoryRTree::combine(cover[0], r)) - volume[0];
      const double growth1 = LTIMemoryRTree::volume(LTIMemoryRTree::combine(cover[1], r)) - volume[1];
      if (growth1 - growth0 > best) {
        chosen = k;
        chosenGroup = 0;
        best = growth1 - growth0;
      } else if (growth0 - growth1 > best) {
        chosen = k;
        chosenGroup = 1;
        best = growth0 - growth1;
      } else if (growth0 - growth1 == best) {
        chosen = k;
        chosenGroup = tieBreak();
      }
    }
    if (chosen < 0) {
      while (placed[++chosen]) {
      }
      chosenGroup = tieBreak();
    }
    place(chosen, chosenGroup);
  }
};

// Splits a full node receiving one more branch; returns the new sibling's
// branch.
Branch splitNode(Node& node, const Branch& extra) {
  SplitGroups groups;
  std::copy(node.branches, node.branches + kMax, groups.entries);
  groups.entries[kMax] = extra;
  Node* sibling = newNode(node.level);
  std::fill(node.branches, node.branches + kMax, Branch());
  node.count = 0;
  groups.group[0] = &node;
  groups.group[1] = sibling;
  groups.pickSeeds();
  constexpr int32_t kGroupLimit = kMax + 1 - kMin;
  while (groups.placedCount < kMax + 1 && node.count < kGroupLimit && sibling->count < kGroupLimit)
    groups.placeNext();
  if (groups.placedCount < kMax + 1) {
    const int32_t rest = node.count < sibling->count ? 0 : 1;
    for (int32_t k = 0; k <= kMax; ++k)
      if (!groups.placed[k]) groups.place(k, rest);
  }
  Branch result;
  result.rect = groups.cover[1];
  result.child = sibling;
  return result;
}

// Adds a branch to a node, splitting it when full; true when it split.
bool addBranch(const Branch& branch, Node& node, Branch& siblingBranch) {
  if (node.count < kMax) {
    node.branches[node.count++] = branch;
    return false;
  }
  siblingBranch = splitNode(node, branch);
  return true;
}

bool insertStep(const Branch& branch, Node& node, int32_t level, Branch& siblingBranch) {
  if (node.level > level) {
    const int32_t i = pickBranch(branch.rect, node);
    Branch childSibling;
    const bool childSplit = insertStep(branch, *node.branches[i].child, level, childSibling);
    node.branches[i].rect = LTIMemoryRTree::cover(*node.branches[i].child);
    if (!childSplit) return false;
    return addBranch(childSibling, node, siblingBranch);
  }
  return addBranch(branch, node, siblingBranch);
}

}  // namespace

double LTIMemoryRTree::volume(const Rect& rect) {
  const double dx = rect.xMax - rect.xMin;
  const double dy = rect.yMax - rect.yMin;
  return (dx * dx + dy * dy) * kQuarterPi;
}

LTIRTree::Rect LTIMemoryRTree::combine(const Rect& a, const Rect& b) {
  Rect r;
  r.xMin = std::min(a.xMin, b.xMin);
  r.yMin = std::min(a.yMin, b.yMin);
  r.xMax = std::max(a.xMax, b.xMax);
  r.yMax = std::max(a.yMax, b.yMax);
  return r;
}

bool LTIMemoryRTree::overlap(const Rect& a, const Rect& b) {
  return !(a.xMax < b.xMin || b.xMax < a.xMin || a.yMax < b.yMin || b.yMax < a.yMin);
}

LTIRTree::Rect LTIMemoryRTree::cover(const Node& node) {
  Rect r = node.branches[0].rect;
  for (int32_t i = 1; i < node.count; ++i) r = combine(r, node.branches[i].rect);
  return r;
}

LTIMemoryRTree::LTIMemoryRTree() : m_root(newNode(0)) {}

LTIMemoryRTree::~LTIMemoryRTree() { freeSubtree(m_root); }

void LTIMemoryRTree::getBounds(Rect& bounds) const { bounds = cover(*m_root); }

LT_STATUS LTIMemoryRTree::search(const Rect& rect, SearchCallback& callback) const {
  return searchNode(*m_root, rect, callback);
}

LT_STATUS LTIMemoryRTree::searchNode(const Node& node, const Rect& rect, SearchCallback& callback) const {
  for (int32_t i = 0; i < node.count; ++i) {
    const Branch& b = node.branches[i];
    if (!overlap(rect, b.rect)) continue;
    const LT_STATUS status = node.level > 0 ? searchNode(*b.child, rect, callback) : callback.found(b.id);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

void LTIMemoryRTree::insert(const Rect& rect, int32_t id) {
  Branch branch;
  branch.rect = rect;
  branch.id = id;
  insertAtLevel(branch, 0);
}

// Inserts a branch into a node of the given level; a split root grows the
// tree by one level.
void LTIMemoryRTree::insertAtLevel(const Branch& branch, int32_t level) {
  Branch siblingBranch;
  if (!insertStep(branch, *m_root, level, siblingBranch)) return;
  Node* root = newNode(m_root->level + 1);
  root->branches[0].rect = cover(*m_root);
  root->branches[0].child = m_root;
  root->branches[1] = siblingBranch;
  root->count = 2;
  m_root = root;
}

namespace {

using ReinsertStack = std::vector<std::pair<Branch, int32_t>>;

// Removes the id below a node. An underfull node dissolves: its branches
// go on the stack with its level; true when it dissolved.
bool removeStep(const Rect& rect, int32_t id, Node& node, bool isRoot, ReinsertStack& stack) {
  if (node.level == 0) {
    for (int32_t i = 0; i < node.count; ++i)
      if (node.branches[i].id == id) {
        removeBranch(node, i);
        break;
      }
  } else {
    for (int32_t i = 0; i < node.count;) {
      Branch& b = node.branches[i];
      if (LTIMemoryRTree::overlap(rect, b.rect)) {
        if (removeStep(rect, id, *b.child, false, stack)) {
          delete b.child;  // dissolved: its branches are on the stack
          removeBranch(node, i);
          continue;  // the branch moved into slot i is examined next
        }
        b.rect = LTIMemoryRTree::cover(*b.child);
      }
      ++i;
    }
  }
  const bool underfull = isRoot ? node.count == 0 : node.count < kMin;
  if (!underfull) return false;
  for (int32_t i = 0; i < node.count; ++i) stack.emplace_back(node.branches[i], node.level);
  std::fill(node.branches, node.branches + kMax, Branch());
  node.level = -1;
  node.count = 0;
  return true;
}

}  // namespace

LT_STATUS LTIMemoryRTree::remove(const Rect& rect, int32_t id) {
  ReinsertStack stack;
  throwOnExhaustedMemory([&] {
    if (removeStep(rect, id, *m_root, true, stack)) {
      // The empty root takes the highest level among the stacked entries,
      // and those go in first, so that every later entry finds a branch to
      // descend into.
      int32_t level = 0;
      for (const auto& entry : stack) level = std::max(level, entry.second);
      m_root->level = level;
      std::stable_sort(stack.begin(), stack.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
    }
    return 0;
  });
  while (!stack.empty()) {
    const auto entry = stack.back();
    stack.pop_back();
    insertAtLevel(entry.first, entry.second);
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
