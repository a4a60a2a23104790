/*
 * Drags a parameter by adding the pointer's travel since the press to the value held at the press.
 * Setup names the target and registers as its writer, Start records the press, and Evaluate
 * computes the result afresh from that record, so rounding and snapping do not build up over a
 * drag. The parameter's type picks the path: world points for a 3-vector, window travel for the
 * rest, which are handled as 2-vectors.
 */
#include "CZPosParamManipulator.h"

#include <cmath>

#include "CZMouseState.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZPointerPoints.h"

namespace {
constexpr int32_t kSpaceGlobal = 3;
constexpr float kVector2GridScale = 0.05f;
}  // namespace

CZPosParamManipulator::CZPosParamManipulator()
    : m_pTarget(nullptr),
      m_nParamID(-1),
      m_nIndex(-1),
      m_nPressX(0),
      m_nPressY(0),
      m_fScale(1.0f),
      m_fGridStep(0.0f) {}

CZPosParamManipulator::~CZPosParamManipulator() {
  Forget();
}

void CZPosParamManipulator::Forget() {
  if (m_pTarget) m_pTarget->RemoveWriterProcessor(this);
  m_pTarget = nullptr;
  m_nParamID = -1;
  m_nIndex = -1;
}

void CZPosParamManipulator::Reset() {
  Forget();
  CZProcessor::Reset();
}

void CZPosParamManipulator::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  *ppEntity = m_pTarget;
  *pParamID = m_nParamID;
}

void CZPosParamManipulator::Setup(CZIOEntity* pTarget, int32_t nParamID, int32_t nIndex) {
  Forget();
  m_pTarget = pTarget;
  m_nParamID = nParamID;
  m_nIndex = nIndex;
  if (m_pTarget) m_pTarget->AddWriterProcessor(this);
}

void CZPosParamManipulator::SetMapping(float fScale, const CZVector3& offset) {
  // A NaN or infinite scale is refused together with its offset, leaving the earlier mapping
  // whole.
  if (!std::isfinite(fScale)) return;
  m_fScale = fScale;
  m_vOffset = offset;
}

bool CZPosParamManipulator::IsVector3() const {
  // The type word is masked before the comparison, so bits outside the mask do not matter.
  return m_pTarget && (m_pTarget->GetParamType(m_nParamID) & kZValueTypeMask) == kZValueVct3;
}

bool CZPosParamManipulator::GetMappedPointer(CZVector3& out) {
  CZVector3 p;
  if (!ZPointerWorldPoint(GetUniverseMgr(), p)) return false;
  // With scale 2 and offset (1, 0, 0), the point (3, 0, 0) maps to (7, 0, 0). Evaluate subtracts
  // two mapped points, so the offset cancels out and the scale alone affects the drag, provided
  // the mapping stays the same after the press.
  out = p * m_fScale + m_vOffset;
  return true;
}

void CZPosParamManipulator::Start() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr) {
    m_nPressX = pCursor->GetX();
    m_nPressY = pCursor->GetY();
  }
  if (!m_pTarget) return;
  if (IsVector3()) {
    m_pTarget->GetParamVct3At(m_nParamID, m_nIndex, kSpaceGlobal, m_vStart3);
    GetMappedPointer(m_vStartPoint);
  } else {
    m_pTarget->GetParamVct2At(m_nParamID, m_nIndex, 0, m_vStart2);
  }
}

int CZPosParamManipulator::Evaluate() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!m_pTarget || !pMgr) return kZNothingToDo;
  if (IsVector3()) {
    CZVector3 p;
    if (!GetMappedPointer(p)) return kZNothingToDo;
    CZVector3 value = p - m_vStartPoint + m_vStart3;
    // The final value is snapped, not the travel, so a parameter that was off the grid at the
    // press is brought onto it.
    for (int i = 0; i < 3; ++i) value[i] = ZSnapToGrid(value[i], m_fGridStep);
    m_pTarget->SetParamVct3At(m_nParamID, m_nIndex, kSpaceGlobal, value);
    return kZOk;
  }
  IZGraphPort3D* pPort = pMgr->GetPrimaryGraphPort();
  CZMouseState* pCursor = pMgr->GetCursorState();
  if (!pPort || !pCursor) return kZNothingToDo;
  const int32_t nWidth = pPort->GetWidth(), nHeight = pPort->GetHeight();
  // Width and height are divisors below, so a port without area has to be turned away here.
  if (nWidth <= 0 || nHeight <= 0) return kZNothingToDo;
  // On an 800 by 600 port, moving 200 pixels to higher x and 150 to lower y adds 0.25 to both
  // components. The y difference is press minus present, so a falling pointer y raises the value.
  CZVector2 value(
      static_cast<float>(pCursor->GetX() - m_nPressX) / static_cast<float>(nWidth) + m_vStart2[0],
      static_cast<float>(m_nPressY - pCursor->GetY()) / static_cast<float>(nHeight) + m_vStart2[1]);
  // The 2-vector is measured in port fractions, so its grid is finer: a step of 2 becomes 0.1
  // here.
  const float fStep = m_fGridStep * kVector2GridScale;
  value[0] = ZSnapToGrid(value[0], fStep);
  value[1] = ZSnapToGrid(value[1], fStep);
  m_pTarget->SetParamVct2At(m_nParamID, m_nIndex, 0, value);
  return kZOk;
}
