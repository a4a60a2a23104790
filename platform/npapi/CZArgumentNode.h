// One embed argument in the tree of a player's arguments: its name lower-cased,
// its value as the page wrote it. The tree is an unbalanced binary search tree
// ordered by strcmp of the names; a page decides its shape, so every walk over
// it is a loop, never a recursion.
#pragma once

#include "CZString.h"

class CZArgumentNode {
 public:
  // The name is lower-cased (ASCII letters only); a null value reads as "".
  CZArgumentNode(const char* szName, const char* szValue);
  // Deletes both subtrees.
  virtual ~CZArgumentNode();
  CZArgumentNode(const CZArgumentNode&) = delete;
  CZArgumentNode& operator=(const CZArgumentNode&) = delete;

  // Takes the node into the tree below this one; false, the node not taken,
  // when its name is there already.
  bool Insert(CZArgumentNode* pNode);
  // The node of a lower-cased name, or null.
  CZArgumentNode* Find(const char* szLowerName);

  const CZString& GetName() const { return m_Name; }
  const CZString& GetValue() const { return m_Value; }
  CZArgumentNode* GetLeft() const { return m_pLeft; }
  CZArgumentNode* GetRight() const { return m_pRight; }

 private:
  CZString m_Name;
  CZString m_Value;
  CZArgumentNode* m_pLeft;   // owned
  CZArgumentNode* m_pRight;  // owned
};
