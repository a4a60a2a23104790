/*
 * Scales captured vertices by factors derived from the pointer's travel. Start fixes the axes, the
 * box of the vertices and the start point for the whole gesture; Evaluate refreshes the pointer
 * point, ComputeFactors turns the travel into one factor per axis, and NewPosition applies the
 * factors to a start position. Working from the start positions keeps repeated evaluations from
 * compounding the scale.
 */
#include "CZScaleCtrlPnt.h"

#include <cmath>

#include "CZKinematicStateBase.h"
#include "CZOri.h"
#include "IZUniverseMgr.h"
#include "ZPointerPoints.h"

namespace {
// Thinner boxes give no factor along that axis.
constexpr float kMinBoxSize = 1e-5f;
}  // namespace

CZScaleCtrlPnt::CZScaleCtrlPnt() : m_nMode(1), m_bActive(false), m_fIncrement(0.0f) {}

void CZScaleCtrlPnt::GetFrameAxes(CZVector3 axes[3]) const {
  axes[0].Set(1, 0, 0), axes[1].Set(0, 1, 0), axes[2].Set(0, 0, 1);
  // The object's own axes are used when there is exactly one bucket and it has a state; otherwise
  // the world axes set above remain.
  if (m_Buckets.GetCount() != 1) return;
  CZKinematicStateBase* pState = m_Buckets.GetAt(0)->GetState();
  if (!pState) return;
  CZOri rotation;
  pState->GetRotation(rotation);
  for (int i = 0; i < 3; ++i) rotation.GetAxis(i, axes[i]);
}

bool CZScaleCtrlPnt::Start(const CZVector3* pPivot) {
  m_bActive = false;
  Capture();
  GetFrameAxes(m_vAxes);
  // The extent of the captured vertices along each frame axis.
  float fMin[3] = {0, 0, 0}, fMax[3] = {0, 0, 0};
  bool bAny = false;
  // The start positions form one flat array across the buckets: with buckets of 3 and 2 indices,
  // the second uses slots 3 and 4.
  size_t nSlot = 0;
  for (int b = 0; b < m_Buckets.GetCount(); ++b) {
    const CZCtrlPntBucket* pBucket = m_Buckets.GetAt(b);
    for (int k = 0; k < pBucket->m_Indices.GetCount() && nSlot < m_StartPositions.size(); ++k, ++nSlot) {
      CZVector3 world;
      ZBucketToWorld(pBucket, m_StartPositions[nSlot], world);
      for (int i = 0; i < 3; ++i) {
        const float d = world.Dot(m_vAxes[i]);
        // The first vertex seeds both bounds. Starting from the zeros instead would stretch the
        // box to the origin.
        fMin[i] = bAny ? std::fmin(fMin[i], d) : d;
        fMax[i] = bAny ? std::fmax(fMax[i], d) : d;
      }
      bAny = true;
    }
  }
  m_vBoxSize.Set(fMax[0] - fMin[0], fMax[1] - fMin[1], fMax[2] - fMin[2]);
  m_vPivot = pPivot ? *pPivot : m_vCentre;
  // A zero direction marks that the first move has yet to fix it.
  m_vScaleDirection.SetZero();
  m_vFactors.SetZero();
  if (!ZPointerOnViewPlane(GetUniverseMgr(), m_vCentre, m_vStartPoint)) return false;
  m_vCurrentPoint = m_vStartPoint;
  m_bActive = true;
  return true;
}

void CZScaleCtrlPnt::ComputeFactors() {
  m_vFactors.SetZero();
  const CZVector3& s = m_vStartPoint;
  const CZVector3& c = m_vCurrentPoint;
  const CZVector3 drag = c - s;
  if (m_nMode == 1 || m_nMode == 12) {
    for (int i = 0; i < 3; ++i) {
      // Written as a negation so that a NaN size is skipped as well.
      if (!(m_vBoxSize[i] > kMinBoxSize)) continue;
      float f = drag.Dot(m_vAxes[i]) / m_vBoxSize[i];
      // A drag of 2 along a box 4 long gives 0.5. The sign flips for a press on the negative side
      // of the pivot, so pulling outwards enlarges on either side.
      if ((s - m_vPivot).Dot(m_vAxes[i]) < 0.0f) f = -f;
      m_vFactors[i] = f;
    }
    if (m_nMode == 12) {
      // The mean is over three axes even if one was skipped: factors of 0.5, 0.5 and 0 give about
      // 0.33 for each axis.
      const float fMean = (m_vFactors[0] + m_vFactors[1] + m_vFactors[2]) / 3.0f;
      m_vFactors.Set(fMean, fMean, fMean);
    }
  } else if (m_nMode >= 3 && m_nMode <= 5) {
    const int k = m_nMode - 3;
    if (m_vScaleDirection.LengthSquared() == 0.0f && drag.LengthSquared() > 0.0f) {
      m_vScaleDirection = drag;
      m_vScaleDirection.Normalize();
      // If the first move brings the pointer nearer to the pivot, the direction is reversed, so
      // moving away counts as positive and moving closer as negative.
      if ((c - m_vPivot).Length() < (s - m_vPivot).Length()) m_vScaleDirection = m_vScaleDirection * -1.0f;
    }
    if (m_vScaleDirection.LengthSquared() > 0.0f && m_vBoxSize[k] > kMinBoxSize)
      m_vFactors[k] = drag.Dot(m_vScaleDirection) / m_vBoxSize[k];
  }
  for (int i = 0; i < 3; ++i) m_vFactors[i] = ZSnapToGrid(m_vFactors[i], m_fIncrement);
}

int CZScaleCtrlPnt::Evaluate() {
  if (!m_bActive) return kZNothingToDo;
  if (!ZPointerOnViewPlane(GetUniverseMgr(), m_vCentre, m_vCurrentPoint)) return kZNothingToDo;
  ComputeFactors();
  WriteVertices();
  return kZOk;
}

void CZScaleCtrlPnt::NewPosition(const CZCtrlPntBucket* pBucket, const CZVector3& start, CZVector3& out) {
  CZVector3 world;
  ZBucketToWorld(pBucket, start, world);
  const CZVector3 d = world - m_vCentre;
  CZVector3 moved;
  if (m_nMode == 1 || m_nMode == 12) {
    // A factor is the added share, not the ratio: a vertex 2 from the centre with factor 0.5 moves
    // by 1 and ends at 3. Factor 0 leaves it in place and -1 brings it to the centre along that
    // axis.
    for (int i = 0; i < 3; ++i) moved = moved + m_vAxes[i] * (m_vFactors[i] * d.Dot(m_vAxes[i]));
  } else if (m_nMode >= 3 && m_nMode <= 5) {
    const int k = m_nMode - 3;
    moved = m_vAxes[k] * (m_vFactors[k] * d.Dot(m_vAxes[k]));
  }
  ZBucketToLocal(pBucket, world + moved, out);
}
