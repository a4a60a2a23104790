// What a snap entry tells the macro-object info that holds it: the entry's
// settings between two setting ids are gone (its nature changed), so links to
// them must go too.
#pragma once

#include <cstdint>

struct SZSnapEntry;

class IZMOInfoOwner {
 public:
  virtual ~IZMOInfoOwner() {}
  // The ids are those of block 0 (20100000 + s); the owner shifts them to the entry's block.
  virtual void OnMemberParamsRemoved(SZSnapEntry* pEntry, int32_t nFirstID, int32_t nLastID) = 0;
};
