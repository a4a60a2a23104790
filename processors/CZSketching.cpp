/*
 * Keeps the target shape informed of its reader, and on each evaluation turns the pointer into a
 * world point, drops it if it lies too near the last accepted one, and otherwise appends it, in
 * the shape's local space, to the curve.
 */
#include "CZSketching.h"

#include <cmath>

#include "CZCamera.h"
#include "CZGeomModifier.h"
#include "CZGeometry.h"
#include "CZKinematicStateBase.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"

CZSketching::~CZSketching() {
  SetTarget(nullptr);
}

void CZSketching::Reset() {
  SetTarget(nullptr);
  CZProcessor::Reset();
}

void CZSketching::SetTarget(CZShape* pShape) {
  if (m_pTarget) m_pTarget->RemoveReaderProcessor(this);
  m_pTarget = pShape;
  if (m_pTarget) m_pTarget->AddReaderProcessor(this);
}

void CZSketching::SetGridStep(float fStep) {
  if (std::isfinite(fStep)) m_fGridStep = fStep;
}

int CZSketching::Evaluate() {
  CZGeometry* pCurve = m_pTarget ? m_pTarget->GetGeometry() : nullptr;
  if (!pCurve) return kZNothingToDo;
  CZVector3 point;
  CZCamera* pCamera = CZGeomModifier::UnprojectPointer(GetUniverseMgr(), point);
  if (!pCamera) return kZNothingToDo;
  pCamera->IntersectViewPlane(point, CZVector3(0.0f, 0.0f, 0.0f), point);
  // Squared: the stroke's points lie about 0.316 apart or more.
  if (!(point.DistanceSquaredTo(m_LastPoint) > m_fMinDistanceSquared)) return kZOk;
  CZVector3 local = point;
  if (CZKinematicStateBase* pState = m_pTarget->GetKinematicState()) pState->GlobalToLocalPoint(point, local);
  if (m_fGridStep > 0.0f) local.SnapToGrid(m_fGridStep);
  pCurve->AppendPoint(local);
  // The world point is remembered before any snapping or conversion, so the distance test does not
  // depend on the grid or on the shape's own placement.
  m_LastPoint = point;
  return kZOk;
}
