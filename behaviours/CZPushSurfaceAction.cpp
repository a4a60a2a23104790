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

float Size(float f) {
  return f > 0.1f ? f : 0.1f;
}
}  // namespace

CZPushSurfaceAction::CZPushSurfaceAction()
    : m_pShape(nullptr),
      m_fDepth(0.2f),
      m_fSecondSize(0.2f),
      m_fFirstSize(0.2f),
      m_fPressRate(0.5f),
      m_fReleaseRate(0.5f),
      m_bReleasing(false),
      m_bHandler(false) {}

CZPushSurfaceAction::~CZPushSurfaceAction() {
  RemoveHandler();
  m_Deformer.Unlink();
}

IZGeomModifier* CZPushSurfaceAction::GetDeformer() const {
  return ZLinkedModifier(m_Deformer);
}

void CZPushSurfaceAction::RemoveHandler() {
  if (!m_bHandler) return;
  m_bHandler = false;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->RemoveUniverseEventHandler(this);
}

void CZPushSurfaceAction::Reset() {
  if (IZGeomModifier* pDeformer = GetDeformer()) {
    if (m_bReleasing) {
      Finish();
    } else {
      m_Deformer.Unlink();
      if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DeleteProcessor(pDeformer);
    }
  }
  RemoveHandler();
  m_Deformer.Unlink();
  m_bReleasing = false;
  SetShape(nullptr);
  CZAction::Reset();
}

void CZPushSurfaceAction::SetShape(CZShape* pShape) {
  if (m_pShape) UnregisterAsWriter(m_pShape);
  m_pShape = pShape;
  if (m_pShape) RegisterAsWriter(m_pShape);
}

CZObject* CZPushSurfaceAction::GetTarget(int /*i*/) {
  return m_pShape;
}

uint32_t CZPushSurfaceAction::GetParamType(int32_t nParamID) {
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
  const float f[5] = {m_fDepth, m_fSecondSize, m_fFirstSize, m_fPressRate, m_fReleaseRate};
  for (int i = 0; i < 5 && nResult >= 0; ++i) nResult = stream.WriteFloat(f[i]);
  return nResult;
}

int CZPushSurfaceAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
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

int CZPushSurfaceAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pShape);
}

int CZPushSurfaceAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pShape = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pShape);
  if (nResult < 0) return nResult;
  SetShape(static_cast<CZShape*>(pShape));
  return nResult;
}

void CZPushSurfaceAction::Start(float /*fLateness*/) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  if (!pClock || !pClock->IsRunning() || GetDeformer() || !m_pShape) return;
  CZGeometry* pGeometry = m_pShape->GetGeometry();
  if (!pGeometry) return;
  const bool bInPlace = pGeometry->UsesSeparatePositions() && pGeometry->GetWriterProcessors().GetCount() > 0;
  if (!bInPlace && !pGeometry->IsKindOf(kZClassParticleSystem)) ZAddCopyGeometry(pMgr, m_pShape);
  IZGeomModifier* pDeformer = ZCreateGeomModifier(pMgr, kClassPushSurfaceDeform, m_pShape);
  if (!pDeformer) return;
  m_Deformer.Link(pDeformer, kZParamAll, 0);
  pDeformer->SetParamFloat(kParamDepth, 0, m_fDepth);
  pDeformer->SetParamFloat(kParamContactRadius, 0, m_fSecondSize);
  pDeformer->SetParamFloat(kParamDentRadius, 0, m_fFirstSize);
  pDeformer->SetRampRates(ZClampRate(m_fPressRate, 0.0f), ZClampRate(m_fReleaseRate, 0.0f));
  m_bReleasing = false;
  pMgr->AddProcessorToCurrentWorld(pDeformer, true);
  pDeformer->Start();
}

void CZPushSurfaceAction::Stop() {
  IZGeomModifier* pDeformer = GetDeformer();
  if (!pDeformer || m_bReleasing) return;
  m_bReleasing = true;
  const bool bOver = pDeformer->Release();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!bOver && m_fReleaseRate != 0.0f && pMgr) {
    if (!m_bHandler) pMgr->AddUniverseEventHandler(this);
    m_bHandler = true;
    return;
  }
  Finish();
}

void CZPushSurfaceAction::Finish() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  IZGeomModifier* pDeformer = GetDeformer();
  CZGeometry* pGeometry =
      pDeformer ? pDeformer->GetTargetGeometry() : (m_pShape ? m_pShape->GetGeometry() : nullptr);
  m_Deformer.Unlink();
  if (pDeformer && pMgr) pMgr->DeleteProcessor(pDeformer);
  RemoveHandler();
  ZDropCopyGeometry(pMgr, pGeometry);
  m_bReleasing = false;
}

void CZPushSurfaceAction::OnUniverseEvent(CZEntity* pEntity) {
  IZGeomModifier* pDeformer = GetDeformer();
  if (!pDeformer) return;
  if (!pEntity || (pEntity->IsKindOf(kClassPushSurfaceDeform) && pEntity == pDeformer)) Finish();
}
