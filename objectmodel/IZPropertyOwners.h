// The owners of a property: the entities that share it (not owned).
#pragma once

class CZEntity;

class IZPropertyOwners {
 public:
  // Appends; the out position receives the count before the append.
  virtual CZEntity* AddOwner(CZEntity* pOwner, int* pOutPos = nullptr) = 0;
  virtual CZEntity* InsertOwnerAt(CZEntity* pOwner, int nIndex) = 0;
  virtual void SetOwnerAt(int nIndex, CZEntity* pOwner) = 0;
  // Answers the new count.
  virtual int RemoveOwnerAt(int nIndex) = 0;

 protected:
  ~IZPropertyOwners() {}
};
