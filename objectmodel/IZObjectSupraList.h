// The list of composite objects an object belongs to; the composites maintain it.
#pragma once

class CZCompositeObject;

class IZObjectSupraList {
 public:
  // Appends; the out position receives the count before the append.
  virtual void AddParent(CZCompositeObject* pParent, int* pOutPos = nullptr) = 0;
  virtual void InsertParentAt(CZCompositeObject* pParent, int nIndex) = 0;
  virtual void SetParentAt(int nIndex, CZCompositeObject* pParent) = 0;
  virtual void RemoveParentAt(int nIndex) = 0;

 protected:
  ~IZObjectSupraList() {}
};
