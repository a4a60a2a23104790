/*
 * Turns an "on" edge into a running deformer on the shape: Start creates the geometry modifier,
 * copies the stored sizes, depth and rates into it, adds it to the current world and starts it.
 * The setters here write just the action's fields, so a change made while a deformer is at work is
 * picked up by the next Start. The linked deformer and the releasing flag belong to the shared
 * base state, and Start refuses to run while a deformer is linked. The setters force values into
 * range, whereas reading a stream checks merely that they are finite.
 */
#include "CZPushSurfaceAction.h"

#include <cmath>

#include "CZClock.h"
#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZParticleSystem.h"
#include "CZShape.h"
#include "IZGeomModifier.h"
#include "IZUniverseMgr.h"
#include "ZDeformActions.h"

namespace {
constexpr int32_t kClassPushSurfaceDeform = 102;
constexpr int32_t kParamDentRadius = 40501000;
constexpr int32_t kParamContactRadius = 40501001;
constexpr int32_t kParamDepth = 40501002;

// Floor for both sizes: 0.05 becomes 0.1, while 0.3 stays as it is.
float Size(float f) {
  return f > 0.1f ? f : 0.1f;
}
}  // namespace

CZPushSurfaceAction::CZPushSurfaceAction()
    : CZDeformAction(kClassPushSurfaceDeform),
      m_fDepth(0.2f),
      m_fSecondSize(0.2f),
      m_fFirstSize(0.2f),
      m_fPressRate(0.5f) {}

uint32_t CZPushSurfaceAction::GetParamType(int32_t nParamID) {
  // The range test relies on the five parameter ids being consecutive, 50008000 to 50008004; an id
  // added outside that run would go to the base class.
  if (nParamID >= kZParamPushActionFirstSize && nParamID <= kZParamPushActionReleaseRate) return 2;
  return CZAction::GetParamType(nParamID);
}

float CZPushSurfaceAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamPushActionFirstSize:
      return m_fFirstSize;
    case kZParamPushActionSecondSize:
      return m_fSecondSize;
    case kZParamPushActionDepth:
      return m_fDepth;
    case kZParamPushActionPressRate:
      return m_fPressRate;
    case kZParamPushActionReleaseRate:
      return m_fReleaseRate;
    default:
      return CZAction::GetParamFloat(nParamID, nSpace);
  }
}

void CZPushSurfaceAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID < kZParamPushActionFirstSize || nParamID > kZParamPushActionReleaseRate) {
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // A value that is not a number is refused, the stored one kept.
  if (std::isnan(fValue)) return;
  switch (nParamID) {
    case kZParamPushActionFirstSize:
      m_fFirstSize = Size(fValue);
      break;
    case kZParamPushActionSecondSize:
      m_fSecondSize = Size(fValue);
      break;
    case kZParamPushActionDepth:
      m_fDepth = fValue > 0.0f ? fValue : 0.0f;
      break;
    case kZParamPushActionPressRate:
      m_fPressRate = ZClampRate(fValue, m_fPressRate);
      break;
    case kZParamPushActionReleaseRate:
      m_fReleaseRate = ZClampRate(fValue, m_fReleaseRate);
      break;
    default:
      break;
  }
}

int CZPushSurfaceAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  // This order is the stream format. ReadData unpacks by the same positions, so both arrays must
  // change together.
  const float f[5] = {m_fDepth, m_fSecondSize, m_fFirstSize, m_fPressRate, m_fReleaseRate};
  for (int i = 0; i < 5 && nResult >= 0; ++i) nResult = stream.WriteFloat(f[i]);
  return nResult;
}

int CZPushSurfaceAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  // Values land in a local array first, so a short read or a value that is not finite leaves this
  // class's five settings as they were.
  float f[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 5 && nResult >= 0; ++i) nResult = stream.ReadFloat(f[i]);
  if (nResult < 0) return nResult;
  for (float v : f)
    if (!std::isfinite(v)) return kZReadError;
  m_fDepth = f[0];
  m_fSecondSize = f[1];
  m_fFirstSize = f[2];
  m_fPressRate = f[3];
  m_fReleaseRate = f[4];
  return nResult;
}

void CZPushSurfaceAction::Start(float /*fLateness*/) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  // One deformer at a time: a second "on" edge while one is linked does nothing, as does a start
  // with the clock stopped or without a shape.
  if (!pClock || !pClock->IsRunning() || GetDeformer() || !m_pShape) return;
  CZGeometry* pGeometry = m_pShape->GetGeometry();
  if (!pGeometry) return;
  // The copy is skipped when the geometry already keeps separate positions and has a writer, and
  // for particle systems. Otherwise it is added before the deformer is created.
  const bool bInPlace = pGeometry->UsesSeparatePositions() && pGeometry->GetWriterProcessors().GetCount() > 0;
  if (!bInPlace && !pGeometry->IsKindOf(kZClassParticleSystem)) ZAddCopyGeometry(pMgr, m_pShape);
  IZGeomModifier* pDeformer = ZCreateGeomModifier(pMgr, kClassPushSurfaceDeform, m_pShape);
  if (!pDeformer) return;
  m_Deformer.Link(pDeformer, kZParamAll, 0);
  pDeformer->SetParamFloat(kParamDepth, 0, m_fDepth);
  pDeformer->SetParamFloat(kParamContactRadius, 0, m_fSecondSize);
  pDeformer->SetParamFloat(kParamDentRadius, 0, m_fFirstSize);
  // Clamped again because ReadData accepts any finite rate without passing it through the setter.
  pDeformer->SetRampRates(ZClampRate(m_fPressRate, 0.0f), ZClampRate(m_fReleaseRate, 0.0f));
  m_bReleasing = false;
  pMgr->AddProcessorToCurrentWorld(pDeformer, true);
  pDeformer->Start();
}
