// The interface the framework uses of the selection: which selected (or
// selectable) macro object owns a picked object. Its own mouse sensors are
// asked for the objects of the selection.
#pragma once

#include "CZIOEntity.h"

class CZObject;

class CZSelectionInfo : public CZIOEntity {
 public:
  virtual CZObject* FindSelectedOwner(CZObject* pPicked) = 0;
  virtual CZObject* FindSelectableOwner(CZObject* pPicked) = 0;
};
