/*
 * Keeps embed arguments in a binary search tree keyed by lower-cased name. The constructor
 * lower-cases the name, and Insert and Find then walk down by the same strcmp order, so a name
 * searched for must be lower-cased already. A node owns its children, and deleting the root frees
 * the whole tree.
 */
#include "CZArgumentNode.h"

#include <cstring>
#include <vector>

CZArgumentNode::CZArgumentNode(const char* szName, const char* szValue)
    : m_pLeft(nullptr), m_pRight(nullptr) {
  m_Name.AssignText(szName ? szName : "");
  m_Name.MakeLower();
  m_Value.AssignText(szValue ? szValue : "");
}

CZArgumentNode::~CZArgumentNode() {
  // Each node is emptied of its children before it is deleted, so no
  // destructor below this one has anything to walk.
  std::vector<CZArgumentNode*> pending;
  if (m_pLeft) pending.push_back(m_pLeft);
  if (m_pRight) pending.push_back(m_pRight);
  m_pLeft = m_pRight = nullptr;
  while (!pending.empty()) {
    CZArgumentNode* pNode = pending.back();
    pending.pop_back();
    if (pNode->m_pLeft) pending.push_back(pNode->m_pLeft);
    if (pNode->m_pRight) pending.push_back(pNode->m_pRight);
    // Cleared before the delete, since the children are now on the pending list and would
    // otherwise be deleted twice.
    pNode->m_pLeft = pNode->m_pRight = nullptr;
    delete pNode;
  }
}

// Starting from "height", the name "src" goes right; if "width" is there, it compares lower and
// becomes its left child. On false the caller still owns the node. Only the node's own name is
// compared, so it should come without children.
bool CZArgumentNode::Insert(CZArgumentNode* pNode) {
  if (!pNode || pNode == this) return false;
  CZArgumentNode* pAt = this;
  for (;;) {
    const int nOrder = std::strcmp(pNode->m_Name.GetText(), pAt->m_Name.GetText());
    if (nOrder == 0) return false;
    // A reference to the link itself, so the assignment below changes the parent's pointer and not
    // a local copy.
    CZArgumentNode*& pChild = nOrder < 0 ? pAt->m_pLeft : pAt->m_pRight;
    if (!pChild) {
      pChild = pNode;
      return true;
    }
    pAt = pChild;
  }
}

CZArgumentNode* CZArgumentNode::Find(const char* szLowerName) {
  if (!szLowerName) return nullptr;
  CZArgumentNode* pAt = this;
  while (pAt) {
    const int nOrder = std::strcmp(szLowerName, pAt->m_Name.GetText());
    if (nOrder == 0) return pAt;
    pAt = nOrder < 0 ? pAt->m_pLeft : pAt->m_pRight;
  }
  return nullptr;
}
