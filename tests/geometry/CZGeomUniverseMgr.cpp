/*
 * Makes CZMeshLowRes working copies for the tests, counts them, and answers null for other
 * classes.
 */
#include "CZGeomUniverseMgr.h"

#include "CZMeshLowRes.h"

CZDataMap* CZGeomUniverseMgr::CreateDataMap(int32_t nClassID) {
  if (nClassID != kZClassMeshLowRes) return nullptr;
  ++m_nCreatedDataMaps;
  CZMeshLowRes* pMesh = new CZMeshLowRes();
  pMesh->SetUniverseMgr(this);
  return pMesh;
}
