// The shared framework double, creating the placeholder mesh (class 34) that
// working copies are made of.
#pragma once

#include "CZFakeUniverseMgr.h"

class CZGeomUniverseMgr : public CZFakeUniverseMgr {
 public:
  CZDataMap* CreateDataMap(int32_t nClassID) override;
  int m_nCreatedDataMaps = 0;
};
