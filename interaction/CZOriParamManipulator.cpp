/*
 * Turns one orientation parameter of a target by following the pointer through a rotation drag
 * frame. Setup registers the manipulator as a writer of the target, Start captures the parameter,
 * the camera view and the press point in m_Frame, and each Evaluate feeds the frame a new point
 * and writes its result back. Evaluate does nothing until a Start has succeeded.
 */
#include "CZOriParamManipulator.h"

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "IZUniverseMgr.h"
#include "ZPointerPoints.h"

namespace {
constexpr int32_t kSpaceGlobal = 3;
constexpr int32_t kDefaultMode = 11;
}  // namespace

CZOriParamManipulator::CZOriParamManipulator()
    : m_nMode(kDefaultMode), m_pTarget(nullptr), m_nParamID(-1), m_nIndex(-1), m_bActive(false) {}

CZOriParamManipulator::~CZOriParamManipulator() {
  Forget();
}

void CZOriParamManipulator::Forget() {
  if (m_pTarget) m_pTarget->RemoveWriterProcessor(this);
  m_pTarget = nullptr;
  m_nParamID = -1;
  m_nIndex = -1;
  m_bActive = false;
}

void CZOriParamManipulator::Reset() {
  Forget();
  CZProcessor::Reset();
}

void CZOriParamManipulator::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  *ppEntity = m_pTarget;
  *pParamID = m_nParamID;
}

void CZOriParamManipulator::Setup(CZIOEntity* pTarget, int32_t nParamID, int32_t nIndex) {
  // This leaves the former target and ends its drag, so a new Start is needed; the mode is kept.
  Forget();
  m_pTarget = pTarget;
  m_nParamID = nParamID;
  m_nIndex = nIndex;
  if (m_pTarget) m_pTarget->AddWriterProcessor(this);
}

bool CZOriParamManipulator::Start(const CZVector3& pivot) {
  // The flag is set again only at the end, so a failed Start also ends an earlier drag.
  m_bActive = false;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZCamera* pCamera = pMgr ? pMgr->GetPrimaryCamera() : nullptr;
  if (!m_pTarget || !pCamera) return false;
  CZOri start;
  m_pTarget->GetParamOriAt(m_nParamID, m_nIndex, kSpaceGlobal, start);
  m_Frame.Begin(start, pivot, 0.0f, 0.0f);
  CZVector3 eye;
  CZOri view;
  if (CZKinematicStateBase* pState = pCamera->GetKinematicState()) {
    eye = pState->GetPosition();
    pState->GetRotation(view);
  }
  m_Frame.SetView(!pCamera->IsOrthographic(), eye, view);
  m_Frame.SetMode(m_nMode, nullptr);
  CZVector3 point;
  if (!ZPointerOnViewPlane(pMgr, pivot, point)) return false;
  m_Frame.StartDrag(point);
  m_bActive = true;
  return true;
}

int CZOriParamManipulator::Evaluate() {
  if (!m_bActive || !m_pTarget) return kZNothingToDo;
  CZVector3 point;
  // The frame's pivot is the one used for the press, so both points are taken with the same
  // reference.
  if (!ZPointerOnViewPlane(GetUniverseMgr(), m_Frame.m_vPivot, point)) return kZNothingToDo;
  m_Frame.Drag(point);
  CZOri result;
  m_Frame.GetResult(result);
  // The space must match the one read in Start, since the result builds on that orientation.
  m_pTarget->SetParamOriAt(m_nParamID, m_nIndex, kSpaceGlobal, result);
  return kZOk;
}
