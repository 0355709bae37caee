/*
 * Each node keeps a list of child pointers and a parent link. addChild and removeChild keep both
 * sides in step, and the destructor deletes or only detaches its children, depending on
 * m_ownsChildren, before leaving its own parent.
 */
#include "mg3_tree_node.h"

namespace Rastrel {

MG3TreeNode::~MG3TreeNode() {
  if (m_ownsChildren) {
    while (m_children.size() != 0) {
      MG3TreeNode* p = m_children.front();
      LT_ASSERT(p->getParentNode() == this);
      // The link is cleared before the delete so the child's destructor does not call removeChild
      // on this node mid-loop.
      p->setParentNode(nullptr);
      m_children.popFront();
      delete p;
    }
  } else {
    for (auto it = m_children.begin(); it != m_children.end(); ++it) (*it)->setParentNode(nullptr);
  }
  if (m_parent != nullptr) {
    const bool ok = m_parent->removeChild(this);
    LT_ASSERT(ok);
    m_parent = nullptr;
  }
}

void MG3TreeNode::addChild(MG3TreeNode* child) {
  // Stored first, so a throwing pushBack leaves the child's parent link untouched.
  m_children.pushBack(child);
  child->setParentNode(this);
}

bool MG3TreeNode::removeChild(MG3TreeNode* node) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (*it == node) {
      m_children.erase(it);
      node->setParentNode(nullptr);
      return true;
    }
  }
  // Subtrees are searched, depth first, only when no direct child matches.
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if ((*it)->removeChild(node)) return true;
  }
  return false;
}

lt_int32 MG3TreeNode::getNumNodes() const {
  lt_int32 count = 1;
  for (auto it = m_children.begin(); it != m_children.end(); ++it) count += (*it)->getNumNodes();
  return count;
}

LT_STATUS MG3TreeNode::visitTree(VisitorData& visitor) {
  // Pre-order: the first non-success status stops the walk and is returned.
  LT_STATUS status = visitor.visit(this);
  if (status != LT_STS_Success) return status;
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    status = (*it)->visitTree(visitor);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

}  // namespace Rastrel
