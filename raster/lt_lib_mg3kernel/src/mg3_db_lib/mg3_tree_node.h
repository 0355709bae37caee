#pragma once
// MG3TreeNode: the base of every object and proxy the packet database keeps.
// A node has at most one parent and an ordered list of children, normally
// owns them, unlinks itself from its parent when destroyed, and walks its
// subtree depth first.

#include "lt_status.h"
#include "mg3_list.h"

namespace Rastrel {

class MG3TreeNode {
 public:
  class VisitorData {
   public:
    // 0 continues the walk; anything else ends it and becomes its result.
    virtual LT_STATUS visit(MG3TreeNode* node) = 0;

   protected:
    ~VisitorData() = default;
  };

  MG3TreeNode() = default;
  MG3TreeNode(const MG3TreeNode&) = delete;
  MG3TreeNode& operator=(const MG3TreeNode&) = delete;
  virtual ~MG3TreeNode();

  MG3TreeNode* getParentNode() const { return m_parent; }
  void setParentNode(MG3TreeNode* parent) { m_parent = parent; }
  MG3List<MG3TreeNode*>& getChildren() { return m_children; }
  const MG3List<MG3TreeNode*>& getChildren() const { return m_children; }
  bool getOwnsChildren() const { return m_ownsChildren; }
  void setOwnsChildren(bool owns) { m_ownsChildren = owns; }

  // Appends a parentless node and becomes its parent.
  void addChild(MG3TreeNode* child);
  // Unlinks the node from this subtree without deleting it.
  bool removeChild(MG3TreeNode* node);
  lt_int32 getNumNodes() const;
  // Pre-order, depth first, children in the order they were added.
  LT_STATUS visitTree(VisitorData& visitor);

 private:
  bool m_ownsChildren = true;
  MG3List<MG3TreeNode*> m_children;
  MG3TreeNode* m_parent = nullptr;
};

}  // namespace Rastrel
