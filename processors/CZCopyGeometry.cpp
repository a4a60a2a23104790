/*
 * Puts a geometry's separately kept positions back whenever a deformer on it is about to run. The
 * geometry is both input and output here, and Bind, reached from Init and ReadReferences, leaves
 * the old one before joining the new. NeedsUpdate finds pending deformers, and Evaluate then
 * commits the positions.
 */
#include "CZCopyGeometry.h"

#include "CZGeometry.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"

CZCopyGeometry::~CZCopyGeometry() {
  LeaveGeometry(this, m_pGeometry);
}

void CZCopyGeometry::Reset() {
  LeaveGeometry(this, m_pGeometry);
  m_pGeometry = nullptr;
  CZGeomModifier::Reset();
}

void CZCopyGeometry::Bind(CZGeometry* pGeometry) {
  LeaveGeometry(this, m_pGeometry);
  m_pGeometry = pGeometry;
  JoinGeometry(this, m_pGeometry);
}

void CZCopyGeometry::Init(CZShape* pShape) {
  Bind(pShape ? pShape->GetGeometry() : nullptr);
}

void CZCopyGeometry::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

// Looks through the geometry's writers for an enabled deformer with work to do, skipping itself.
// One hit marks the whole chain pending: with deformers A and B where just B changed, A must run
// again too, because Evaluate wipes A's result along with B's. Without a hit nothing is restored.
bool CZCopyGeometry::NeedsUpdate() {
  if (!m_pGeometry) return false;
  const CZProcessorPtrFArray& writers = m_pGeometry->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* p = writers.GetAt(i);
    if (!p || p == this || !p->IsEnabled() || !p->IsDeformer()) continue;
    if (!p->IsEvaluationPending() && !p->GetAlwaysEvaluate() && !p->NeedsUpdate()) continue;
    // Every deformer re-applies itself on the restored positions.
    for (int j = 0; j < writers.GetCount(); ++j) {
      CZProcessor* q = writers.GetAt(j);
      if (q && q->IsEnabled() && q->IsDeformer()) q->SetEvaluationPending(true);
    }
    return true;
  }
  return false;
}

int CZCopyGeometry::Evaluate() {
  if (m_pGeometry) m_pGeometry->CommitSeparatePositions();
  return kZOk;
}

int CZCopyGeometry::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pGeometry);
}

int CZCopyGeometry::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pGeometry = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassGeometry, &pGeometry);
  if (nResult < 0) return nResult;
  Bind(static_cast<CZGeometry*>(pGeometry));
  return nResult;
}
