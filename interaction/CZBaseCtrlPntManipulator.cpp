/*
 * Rewrites chosen vertices of several geometries from positions captured beforehand. AddBucket
 * registers a geometry and its indices, Capture records the start positions and their world mean,
 * and WriteVertices asks the subclass's NewPosition for each vertex. The start positions form one
 * flat list running through the buckets in order, so buckets and indices must stay as they are
 * between Capture and WriteVertices.
 */
#include "CZBaseCtrlPntManipulator.h"

#include "CZGeometry.h"
#include "CZKinematicStateBase.h"
#include "CZObject.h"
#include "SZVertex.h"

CZObject* CZCtrlPntBucket::GetObject() const {
  return static_cast<CZObject*>(m_Object.m_pEntity);
}

CZKinematicStateBase* CZCtrlPntBucket::GetState() const {
  CZObject* pObject = GetObject();
  return pObject ? pObject->GetKinematicState() : nullptr;
}

void ZBucketToWorld(const CZCtrlPntBucket* pBucket, const CZVector3& local, CZVector3& out) {
  CZKinematicStateBase* pState = pBucket->GetState();
  if (pState)
    pState->LocalToGlobalPoint(local, out);
  else
    out = local;
}

void ZBucketToLocal(const CZCtrlPntBucket* pBucket, const CZVector3& world, CZVector3& out) {
  CZKinematicStateBase* pState = pBucket->GetState();
  if (pState)
    pState->GlobalToLocalPoint(world, out);
  else
    out = world;
}

// For a frame shifted by 5 along x, the origin becomes (-5, 0, 0) and a world direction (1, 0, 0)
// becomes (-4, 0, 0); their difference (1, 0, 0) is free of the shift.
void ZBucketVectorToLocal(const CZCtrlPntBucket* pBucket, const CZVector3& world, CZVector3& out) {
  // The frame is affine: a direction is the difference of two carried points.
  CZVector3 origin, tip;
  ZBucketToLocal(pBucket, CZVector3(0, 0, 0), origin);
  ZBucketToLocal(pBucket, world, tip);
  out = tip - origin;
}

CZBaseCtrlPntManipulator::CZBaseCtrlPntManipulator() {}

CZBaseCtrlPntManipulator::~CZBaseCtrlPntManipulator() {
  ClearBuckets();
}

void CZBaseCtrlPntManipulator::Reset() {
  ClearBuckets();
  CZProcessor::Reset();
}

void CZBaseCtrlPntManipulator::ClearBuckets() {
  for (int i = m_Buckets.GetCount() - 1; i >= 0; --i) {
    CZCtrlPntBucket* pBucket = m_Buckets.GetAt(i);
    // The geometry must drop this writer while the bucket still names it; afterwards nothing here
    // leads back to the geometry.
    if (pBucket->m_pGeometry) pBucket->m_pGeometry->RemoveWriterProcessor(this);
    delete pBucket;
  }
  m_Buckets.FreeBuffer();
  m_StartPositions.clear();
  m_vCentre.SetZero();
}

void CZBaseCtrlPntManipulator::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // A bad index leaves both outputs untouched, so the caller has to initialise them.
  if (i < 0 || i >= m_Buckets.GetCount()) return;
  *ppEntity = m_Buckets.GetAt(i)->m_pGeometry;
  *pParamID = kZParamVertexAll;
}

void CZBaseCtrlPntManipulator::AddBucket(CZObject* pObject, CZGeometry* pGeometry, const int32_t* pIndices,
                                         int nCount) {
  // An empty bucket is allowed, even with null indices; a null geometry or a negative count is
  // ignored.
  if (!pGeometry || nCount < 0 || (nCount > 0 && !pIndices)) return;
  CZCtrlPntBucket* pBucket = new CZCtrlPntBucket();
  pBucket->m_Object.InitForEntity(pObject);
  pBucket->m_pGeometry = pGeometry;
  pBucket->m_Indices.Reserve(nCount);
  for (int i = 0; i < nCount; ++i) pBucket->m_Indices.Append(pIndices[i]);
  m_Buckets.Append(pBucket);
  pGeometry->AddWriterProcessor(this);
}

void CZBaseCtrlPntManipulator::Capture() {
  m_StartPositions.clear();
  m_vCentre.SetZero();
  int nCounted = 0;
  for (int b = 0; b < m_Buckets.GetCount(); ++b) {
    CZCtrlPntBucket* pBucket = m_Buckets.GetAt(b);
    CZGeometry* pGeometry = pBucket->m_pGeometry;
    pGeometry->BeginAccess(kZAccessReadPositions);
    const int32_t nVertices = pGeometry->GetVertexCount();
    const SZVertex* pVertices = pGeometry->GetVertices();
    for (int k = 0; k < pBucket->m_Indices.GetCount(); ++k) {
      const int32_t n = pBucket->m_Indices.GetAt(k);
      // A slot per index keeps the list in step with the indices; bad ones are never written.
      CZVector3 start;
      if (n >= 0 && n < nVertices && pVertices) {
        start.Set(pVertices[n].x, pVertices[n].y, pVertices[n].z);
        CZVector3 world;
        ZBucketToWorld(pBucket, start, world);
        m_vCentre = m_vCentre + world;
        // Only readable vertices count towards the mean. An index listed twice weighs twice.
        ++nCounted;
      }
      m_StartPositions.push_back(start);
    }
    pGeometry->EndAccess();
  }
  // World points (0, 0, 0) and (4, 0, 0) give the centre (2, 0, 0). With nothing counted the
  // centre stays zero instead of being divided by zero.
  if (nCounted > 0) m_vCentre = m_vCentre * (1.0f / static_cast<float>(nCounted));
}

// Writes both the vertex record and the separate position array, where the geometry uses one, so
// that the two agree. The caller has checked the index and the vertex pointer.
void CZBaseCtrlPntManipulator::WriteVertex(CZGeometry* pGeometry, int32_t nIndex, const CZVector3& position) {
  SZVertex& vertex = pGeometry->GetVertices()[nIndex];
  vertex.x = position[0], vertex.y = position[1], vertex.z = position[2];
  CZVector3* pSeparate = pGeometry->UsesSeparatePositions() ? pGeometry->GetSeparatePositions() : nullptr;
  if (pSeparate) pSeparate[nIndex] = position;
}

// Works from the captured starts, not the current vertices, so repeated calls don't add up.
void CZBaseCtrlPntManipulator::WriteVertices() {
  size_t nSlot = 0;
  for (int b = 0; b < m_Buckets.GetCount(); ++b) {
    CZCtrlPntBucket* pBucket = m_Buckets.GetAt(b);
    CZGeometry* pGeometry = pBucket->m_pGeometry;
    pGeometry->BeginAccess(kZAccessWritePositions);
    const int32_t nVertices = pGeometry->GetVertexCount();
    // The slot runs on across buckets: after a bucket of three indices the next one starts at slot
    // 3. A skipped index still uses up its slot, and without a Capture the list is empty and
    // nothing is written.
    for (int k = 0; k < pBucket->m_Indices.GetCount() && nSlot < m_StartPositions.size(); ++k, ++nSlot) {
      const int32_t n = pBucket->m_Indices.GetAt(k);
      if (n < 0 || n >= nVertices || !pGeometry->GetVertices()) continue;
      CZVector3 position;
      NewPosition(pBucket, m_StartPositions[nSlot], position);
      WriteVertex(pGeometry, n, position);
    }
    pGeometry->EndAccess();
  }
}
