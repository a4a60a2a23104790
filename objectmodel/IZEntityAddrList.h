// The list of address records that point at an entity, so that the entity can
// cut or re-index them when it or its parameters go away.
#pragma once

struct SZEntityAddr;

class IZEntityAddrList {
 public:
  // Appends; the out position receives the count before the append.
  virtual SZEntityAddr* AddEntityAddr(SZEntityAddr* pAddr, int* pOutPos = nullptr) = 0;
  virtual void SetEntityAddrAt(int nIndex, SZEntityAddr* pAddr) = 0;
  // Removes the entry, shifting the tail down; answers the new count.
  virtual int RemoveEntityAddrAt(int nIndex) = 0;
  virtual void UnlinkAllEntityAddrs() = 0;

 protected:
  ~IZEntityAddrList() {}
};
