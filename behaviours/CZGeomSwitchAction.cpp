/*
 * Swaps the geometry of a bound shape on Start and puts the earlier one back through
 * RestoreSavedState, which Stop also uses. Bind keeps the pointers and the writer and reader
 * registrations in step, while the earlier geometry is held apart in a linked address record.
 * Streams of the saved-state kind carry that record behind the two references.
 */
#include "CZGeomSwitchAction.h"

#include "CZShape.h"
#include "ZSwitchRecord.h"

CZGeomSwitchAction::CZGeomSwitchAction() : m_pShape(nullptr), m_pGeometry(nullptr) {}

CZGeomSwitchAction::~CZGeomSwitchAction() {
  m_SavedGeometry.Unlink();
}

// Leaves both pointers as they are, so a caller must overwrite them at once, as Reset and Bind do;
// otherwise a second call would unregister twice.
void CZGeomSwitchAction::Unbind() {
  if (m_pShape) UnregisterAsWriter(m_pShape);
  if (m_pGeometry) UnregisterAsReader(m_pGeometry);
}

void CZGeomSwitchAction::Reset() {
  Unbind();
  m_pShape = nullptr;
  m_pGeometry = nullptr;
  m_SavedGeometry.Unlink();
  CZAction::Reset();
}

void CZGeomSwitchAction::Bind(CZShape* pShape, CZGeometry* pGeometry) {
  Unbind();
  m_pShape = pShape;
  m_pGeometry = pGeometry;
  if (pShape) RegisterAsWriter(pShape);
  if (pGeometry) RegisterAsReader(pGeometry);
}

CZEntity* CZGeomSwitchAction::GetData(int /*i*/) {
  return m_pGeometry;
}

CZObject* CZGeomSwitchAction::GetTarget(int /*i*/) {
  return m_pShape;
}

void CZGeomSwitchAction::Start(float /*fLateness*/) {
  if (!m_pShape) return;
  CZGeometry* pCurrent = m_pShape->GetGeometry();
  // Recorded before the switch, because afterwards the shape no longer leads to its earlier
  // geometry.
  if (pCurrent) m_SavedGeometry.Link(pCurrent, kZParamAll, 0);
  if (m_pGeometry != pCurrent) m_pShape->SetGeometry(m_pGeometry);
}

void CZGeomSwitchAction::RestoreSavedState() {
  if (!m_pShape || !m_SavedGeometry.m_pEntity) return;
  m_pShape->SetGeometry(static_cast<CZGeometry*>(m_SavedGeometry.m_pEntity));
  // With the record empty, a second restore does nothing.
  m_SavedGeometry.Unlink();
}

int CZGeomSwitchAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  nResult = pMgr->WriteEntityReference(stream, m_pShape);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pGeometry);
  // ReadReferences makes the same test; the two must agree or the reader loses its place in the
  // stream.
  if (nResult < 0 || !ZStreamCarriesSavedState(stream)) return nResult;
  return ZWriteSavedRecord(stream, m_SavedGeometry, pMgr);
}

int CZGeomSwitchAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // The old binding goes first and the new one is made after the last read, so a failed read
  // leaves the action unbound.
  Bind(nullptr, nullptr);
  m_SavedGeometry.Unlink();
  CZEntity* pShape = nullptr;
  CZEntity* pGeometry = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pShape);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassGeometry, &pGeometry);
  if (nResult < 0) return nResult;
  if (ZStreamCarriesSavedState(stream)) {
    nResult = ZReadSavedRecord(stream, m_SavedGeometry, kZClassGeometry, pMgr);
    if (nResult < 0) return nResult;
  }
  Bind(static_cast<CZShape*>(pShape), static_cast<CZGeometry*>(pGeometry));
  return nResult;
}
