// The object manipulator's snapping path: the engine made for a single moved
// macro object, arming past the press, the drop record, and the pulsing ghost.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CZBox3D.h"
#include "CZCamera.h"
#include "CZClock.h"
#include "CZFullKS.h"
#include "CZKSManipulator.h"
#include "CZMacroObjectInfo.h"
#include "CZMatrix4.h"
#include "CZObject.h"
#include "CZWorld.h"
#include "IZGraphPort3D.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "SZPlacementEngine.h"
#include "SZSnapEngine.h"
#include "SZSnapEntry.h"
#include "ZDrawRoutines.h"
#include "ZKinematicRelations.h"
#include "ZScalarHelpers.h"

namespace {

// The pointer must leave this many pixels around the press before the snap arms.
constexpr int32_t kSnapArmPixels = 2;
constexpr float kGhostMinAngle = 0.0034906585f;  // 0.2 degree
constexpr float kGhostRestAngle = 0.2617994f;    // 15 degrees

CZMacroObjectInfo* InfoOf(const CZObject* pObject) {
  return pObject ? ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo()) : nullptr;
}

// The current world's macro objects that share a snap type with the moved object.
void CollectCandidates(IZUniverseMgr* pMgr, const CZMacroObjectInfo* pInfo, CZObjectPtrFArray& out) {
  out.RemoveAll();
  CZWorld* pWorld = pMgr ? pMgr->GetCurrentWorld() : nullptr;
  if (!pWorld || !pInfo) return;
  CZObjectPtrFArray live;
  const CZObjectPtrFArray& slots = pWorld->GetMacroObjectSlots();
  for (int i = 0; i < slots.GetCount(); ++i)
    if (slots.GetAt(i)) live.Append(slots.GetAt(i));
  ZFilterBySnapTypes(live, pInfo->GetSnapTypeText().GetText(), out);
}

// The angle of the turn, 0 to a half turn.
float TurnAngle(const CZOri& turn) {
  const float fAngle = turn.GetAngle();
  return fAngle > 3.1415927f ? 6.2831855f - fAngle : fAngle;
}

bool IsLiveMacroObject(IZUniverseMgr* pMgr, const CZObject* pObject) {
  CZWorld* pWorld = pMgr ? pMgr->GetCurrentWorld() : nullptr;
  return pWorld && pWorld->GetMacroObjectSlots().Contains(pObject);
}

}  // namespace

bool CZKSManipulator::IsTimeDependent() {
  return m_bSnapping && m_bSnapActive && m_pSnapEngine && m_bShowGhost && m_fPreviewPeriod > 0.0f;
}

void CZKSManipulator::UpdateClockUse(bool bWasTimeDependent) {
  const bool bNow = IsTimeDependent();
  if (bNow == bWasTimeDependent) return;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->CountClockUser(this, bNow);
}

void CZKSManipulator::SetSnapEnabled(bool bOn) {
  if (bOn == m_bSnapping) return;
  const bool bWas = IsTimeDependent();
  m_bSnapping = bOn;
  UpdateClockUse(bWas);
}

void CZKSManipulator::SetShowSnapPreview(bool bOn) {
  if (bOn == m_bShowGhost) return;
  const bool bWas = IsTimeDependent();
  m_bShowGhost = bOn;
  UpdateClockUse(bWas);
}

void CZKSManipulator::DeleteSnapEngine() {
  m_pSnapEngine.reset();
  m_pSnapObject = nullptr;
  m_bSnapActive = false;
  m_bSnapArmed = false;
}

void CZKSManipulator::OnSnapTargetAdded() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr || !pMgr->IsRunning()) return;
  const bool bWas = IsTimeDependent();
  CZObject* pObject = m_Targets.size() == 1 ? ObjectOf(m_Targets[0]) : nullptr;
  CZMacroObjectInfo* pInfo = pObject && pObject->HasFlag(kZObjFlagMacroInfo) ? InfoOf(pObject) : nullptr;
  if (m_Targets.size() > 1) {
    // The engine snaps one moved object only.
    DeleteSnapEngine();
  } else if (pInfo && m_nChannel == kZManipChannelPosition && !m_bSnapActive) {
    m_bSnapActive = true;
    m_bSnapArmed = false;
    m_pSnapEngine.reset(new SZSnapEngine());
    m_pSnapEngine->SetTolerance(pMgr);
    m_pSnapEngine->SetObject(pObject);
    m_pSnapObject = pObject;
    CZObjectPtrFArray candidates;
    CollectCandidates(pMgr, pInfo, candidates);
    // The candidates' features are computed once per gesture; the moved object's at every search.
    ZUpdateSnapGeometry(candidates);
    m_pSnapEngine->SetCandidates(candidates);
  }
  UpdateClockUse(bWas);
}

void CZKSManipulator::OnSnapTargetRemoved(CZObject* pObject) {
  if (!m_pSnapEngine) return;
  const bool bWas = IsTimeDependent();
  // Also when the object is already gone (its state was deleted): the engine snapped the only target.
  if (!pObject || pObject == m_pSnapObject || m_Targets.empty()) DeleteSnapEngine();
  UpdateClockUse(bWas);
}

void CZKSManipulator::ArmSnap() {
  if (!m_bSnapping || !m_bSnapActive || !m_pSnapEngine || m_bSnapArmed) return;
  int32_t x = 0, y = 0;
  if (!GetPointer(x, y)) return;
  if (std::abs(x - m_nPressX) > kSnapArmPixels || std::abs(y - m_nPressY) > kSnapArmPixels)
    m_bSnapArmed = true;
}

void CZKSManipulator::FillDropRecord(IZPoseMixer* pMixer, tagSZPlacement& out) {
  out.m_bHasPosition = false;
  out.m_bHasRotation = false;
  out.m_nConstraintClass = 0;
  out.m_pTarget = nullptr;
  out.m_nContourMode = 0;
  out.m_nContourCapture = 0;
  out.m_bKeepConstraints = false;
  const SZTarget* pTarget = nullptr;
  for (const SZTarget& target : m_Targets)
    if (target.m_pMixer == pMixer) pTarget = &target;
  if (!pTarget || !m_bSnapping || !m_bSnapActive || !m_pSnapEngine) return;
  if (m_pSnapEngine->IsRefused()) {
    // The drop is refused: the object goes back to where the drag began, keeping its constraints.
    out.m_Position = pTarget->m_vPressPosition;
    out.m_bHasPosition = true;
    out.m_bKeepConstraints = true;
    return;
  }
  m_pSnapEngine->GetPlacement(true, out);
  // The matches name their targets by pointer: a target deleted since the last search makes no constraint.
  if (out.m_pTarget && !IsLiveMacroObject(GetUniverseMgr(), out.m_pTarget)) {
    out.m_nConstraintClass = 0;
    out.m_pTarget = nullptr;
  }
}

void CZKSManipulator::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || m_nChannel != kZManipChannelPosition || !m_bStarted) return;
  if (!m_bSnapping || !m_bSnapActive || !m_pSnapEngine || !m_bSnapArmed) return;
  CZCamera* pCamera = nullptr;
  IZGraphPort3D* pPrimary = nullptr;
  if (!GetView(pCamera, pPrimary)) return;
  // The moved object went while its state stayed a target: the engine would read a freed object.
  if (m_Targets.size() != 1 || ObjectOf(m_Targets[0]) != m_pSnapObject ||
      !IsLiveMacroObject(GetUniverseMgr(), m_pSnapObject)) {
    const bool bWas = IsTimeDependent();
    DeleteSnapEngine();
    UpdateClockUse(bWas);
    return;
  }
  // Candidates come from the live world at every search, so that a deleted one is never visited.
  CZObjectPtrFArray candidates;
  CollectCandidates(GetUniverseMgr(), InfoOf(m_pSnapObject), candidates);
  m_pSnapEngine->SetCandidates(candidates);
  // The placement engine goes with its last mover: the snapping engine sees it during this search only.
  const bool bAvoid = m_bCollisionAvoidance && PreparePlacement();
  m_pSnapEngine->SetPlacementEngine(bAvoid ? m_pPlacement.get() : nullptr);
  m_pSnapEngine->SetAvoidCollisions(bAvoid);
  m_pSnapEngine->Search(pCamera->GetKinematicState()->GetPosition(), false);
  m_pSnapEngine->SetPlacementEngine(nullptr);
  m_pSnapEngine->SetAvoidCollisions(false);
  // The search tried snapped poses on the movers' trees: they go back to where the objects are.
  if (bAvoid) PlaceMoversAtStates();
  if (m_bShowGhost)
    for (const SZTarget& target : m_Targets) DrawGhost(pPort, target);
  if (!m_pSnapEngine->IsRefused()) m_pSnapEngine->DrawMatches(pCamera, pPort, !m_bShowGhost, m_Colors[0]);
}

void CZKSManipulator::PlaceMoversAtStates() {
  if (!m_pPlacement) return;
  CZVector3PtrFArray positions;
  std::vector<CZVector3> at;
  at.reserve(m_Targets.size());
  for (const SZTarget& target : m_Targets) {
    if (!target.m_bMover) continue;
    CZFullKS* pState = StateOf(target);
    at.push_back(pState ? pState->GetPosition() : target.m_vLastPosition);
  }
  positions.Reserve(static_cast<int>(at.size()));
  for (CZVector3& position : at) positions.Append(&position);
  m_pPlacement->PlaceMovers(positions, CZVector3());
}

void CZKSManipulator::DrawGhost(IZGraphPort3D* pPort, const SZTarget& target) {
  CZObject* pObject = ObjectOf(target);
  CZFullKS* pState = StateOf(target);
  if (!pObject || !pState || pObject != m_pSnapObject) return;
  CZBox3D box;
  pObject->GetBBoxOfKind(2, box);
  CZVector3 size;
  box.GetSize(size);
  if (!(size[0] > 0.0f || size[1] > 0.0f || size[2] > 0.0f)) return;
  SZSnapEngine& engine = *m_pSnapEngine;
  CZVector3 offset;
  CZOri turn;
  bool bTurns = false;
  if (engine.IsRefused()) {
    offset = target.m_vPressPosition - pState->GetPosition();
  } else {
    bool bHasTranslation = false;
    CZVector3 centre;
    engine.CombineMatches(engine.GetMatches(), true, bHasTranslation, offset, bTurns, turn, centre);
    if (!bHasTranslation) offset.SetZero();
  }
  const float fAngle = bTurns ? TurnAngle(turn) : 0.0f;
  const float fTwice = 2.0f * engine.GetTolerance();
  if (offset.IsNearlyZero(fTwice) && fAngle < kGhostMinAngle) return;
  const float fNow = ClockTime();
  if (engine.IsChanged()) m_fGhostStartTime = fNow;
  const CZVector3& scale = pState->GetScale();
  const float fMeanSize =
      (std::fabs(size[0] * scale[0]) + std::fabs(size[1] * scale[1]) + std::fabs(size[2] * scale[2])) / 3.0f;
  float k = 1.0f;
  if (m_fPreviewPeriod > 0.0f && !(offset.Length() < 0.25f * fMeanSize && fAngle < kGhostRestAngle)) {
    const float e = std::max(0.0f, fNow - m_fGhostStartTime) / m_fPreviewPeriod;
    const float fWhole = std::trunc(e);
    k = std::fmod(fWhole, 3.0f) != 0.0f ? 1.0f : ZEaseCurve(e - fWhole);
  }
  if (!(k > 0.0f)) return;
  CZOri q;
  pState->GetRotation(q);
  CZOri ghost;
  CZVector3 position = pState->GetPosition();
  if (bTurns) {
    CZOri full = q;
    full.Append(turn);
    ghost.SetSlerp(q, full, k);
    CZOri delta;
    delta.SetDifference(ghost, q);
    CZVector3 turned;
    delta.RotateAbout(position, engine.GetRotationCentre(), turned);
    position = turned;
  } else {
    ghost.Assign(q);
  }
  position += offset * k;
  CZVector3 centre;
  box.GetCenter(centre);
  CZMatrix4 frame, inner, local;
  frame.SetTRS(position, ghost, scale);
  local.SetTRS(centre, CZOri(), size);
  inner = local;
  inner.Multiply(frame);
  const float fAlpha = 1.0f - m_fGhostTransparency;
  pPort->SetLineWidth(2.0f);
  pPort->PushMatrix();
  pPort->MultMatrix(inner);
  pPort->SetColor(m_Colors[2].m_fRGBA[0], m_Colors[2].m_fRGBA[1], m_Colors[2].m_fRGBA[2], fAlpha);
  ZDrawWireCube(pPort, 1.0f);
  pPort->SetColor(m_Colors[1].m_fRGBA[0], m_Colors[1].m_fRGBA[1], m_Colors[1].m_fRGBA[2], fAlpha);
  ZDrawSolidCube(pPort);
  pPort->PopMatrix();
  pPort->SetLineWidth(1.0f);
}
