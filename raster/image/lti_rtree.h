// A spatial index of rectangles with 32-bit ids: the interface and its
// in-memory R-tree (quadratic split, nodes of 10 entries, minimum fill 4,
// the spherical volume of a rectangle as its measure).
#pragma once

#include "lti_foundation.h"

#include <cstdint>

namespace Rastrel {

class LTIRTree {
public:
  // Closed rectangles: touching edges meet.
  struct Rect {
    double xMin = 0.0;
    double yMin = 0.0;
    double xMax = 0.0;
    double yMax = 0.0;
  };

  // Receives the ids a search finds; a status other than 0 stops the search.
  class SearchCallback {
  public:
    virtual ~SearchCallback() = default;
    virtual LT_STATUS found(int32_t id) = 0;
  };

  virtual ~LTIRTree() = default;
  virtual void getBounds(Rect& bounds) const = 0;
  virtual LT_STATUS search(const Rect& rect, SearchCallback& callback) const = 0;
  // Throws LTUtilException(8) when a node cannot be allocated.
  virtual void insert(const Rect& rect, int32_t id) = 0;
  // Removes the entry with the id; the rectangle steers the descent.
  virtual LT_STATUS remove(const Rect& rect, int32_t id) = 0;
};

class LTIMemoryRTree : public LTIRTree {
public:
  static constexpr int32_t kMaxEntries = 10;
  static constexpr int32_t kMinEntries = 4;

  struct Node;
  // In a leaf an entry's id, in an inner node the owned child.
  struct Branch {
    Rect rect;
    Node* child = nullptr;
    int32_t id = 0;
  };
  struct Node {
    int32_t level = 0;  // 0 for a leaf; -1 once freed or dissolved
    int32_t count = 0;
    Branch branches[kMaxEntries];
  };

  LTIMemoryRTree();
  ~LTIMemoryRTree() override;
  LTIMemoryRTree(const LTIMemoryRTree&) = delete;
  LTIMemoryRTree& operator=(const LTIMemoryRTree&) = delete;

  void getBounds(Rect& bounds) const override;
  LT_STATUS search(const Rect& rect, SearchCallback& callback) const override;
  void insert(const Rect& rect, int32_t id) override;
  LT_STATUS remove(const Rect& rect, int32_t id) override;

  // The root, for inspection of the tree's shape.
  const Node* getRoot() const { return m_root; }

  static double volume(const Rect& rect);
  static Rect combine(const Rect& a, const Rect& b);
  static bool overlap(const Rect& a, const Rect& b);
  static Rect cover(const Node& node);

private:
  void insertAtLevel(const Branch& branch, int32_t level);
  LT_STATUS searchNode(const Node& node, const Rect& rect, SearchCallback& callback) const;

  Node* m_root;
};

}  // namespace Rastrel
