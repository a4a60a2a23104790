/*
 * Adds one persistent boolean, the single-sided flag, to the geometry base. Each parameter or
 * stream call handles that flag itself and leaves the rest to CZGeometry.
 */
#include "CZSurface.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"

void CZSurface::CopyFrom(const CZEntity* pSource) {
  CZGeometry::CopyFrom(pSource);
  // A source that is not a surface leaves the flag as it was.
  if (const CZSurface* pSurface = ZKindCast<CZSurface>(pSource)) m_bSingleSided = pSurface->m_bSingleSided;
}

uint32_t CZSurface::GetParamType(int32_t nParamID) {
  return nParamID == kZParamSingleSided ? kZValueBool : CZGeometry::GetParamType(nParamID);
}

bool CZSurface::GetParamBool(int32_t nParamID) {
  return nParamID == kZParamSingleSided ? m_bSingleSided : CZGeometry::GetParamBool(nParamID);
}

void CZSurface::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSingleSided)
    m_bSingleSided = bValue;
  else
    CZGeometry::SetParamBool(nParamID, bValue);
}

int CZSurface::WriteData(CZOStream& stream) {
  int nResult = CZGeometry::WriteData(stream);
  // The base block comes first in both directions, so a failed base call must stop before the flag
  // is touched.
  if (nResult < 0) return nResult;
  return stream.WriteBool(m_bSingleSided);
}

int CZSurface::ReadData(CZIStream& stream) {
  int nResult = CZGeometry::ReadData(stream);
  if (nResult < 0) return nResult;
  return stream.ReadBool(m_bSingleSided);
}
