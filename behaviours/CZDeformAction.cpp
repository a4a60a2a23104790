/*
 * Ends a deformation, either at once or after the deformer has relaxed. Stop asks the deformer to
 * release itself; if that takes time, the action listens for universe events until one names its
 * deformer, and then calls Finish. Finish deletes the deformer through the framework and drops the
 * copy geometry. m_bReleasing marks the time between Stop and Finish, and m_bHandler whether the
 * action is registered for events.
 */
#include "CZDeformAction.h"

#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZGeomModifier.h"
#include "IZUniverseMgr.h"
#include "ZDeformActions.h"

CZDeformAction::CZDeformAction(int32_t nDeformerClass) : m_nDeformerClass(nDeformerClass) {}

CZDeformAction::~CZDeformAction() {
  RemoveHandler();
  m_Deformer.Unlink();
}

IZGeomModifier* CZDeformAction::GetDeformer() const {
  return ZLinkedModifier(m_Deformer);
}

void CZDeformAction::RemoveHandler() {
  if (!m_bHandler) return;
  m_bHandler = false;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->RemoveUniverseEventHandler(this);
}

void CZDeformAction::Reset() {
  if (IZGeomModifier* pDeformer = GetDeformer()) {
    // A release under way is completed as its end event would have done; otherwise the deformer is
    // deleted directly.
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

void CZDeformAction::SetShape(CZShape* pShape) {
  // The old shape must lose its writer before the pointer is replaced; a null shape only drops the
  // old one.
  if (m_pShape) UnregisterAsWriter(m_pShape);
  m_pShape = pShape;
  if (m_pShape) RegisterAsWriter(m_pShape);
}

CZObject* CZDeformAction::GetTarget(int /*i*/) {
  return m_pShape;
}

// Stream.

int CZDeformAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pShape);
}

int CZDeformAction::ReadReferences(CZIStream& stream) {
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

// Running.

void CZDeformAction::Stop() {
  IZGeomModifier* pDeformer = GetDeformer();
  if (!pDeformer || m_bReleasing) return;
  m_bReleasing = true;
  const bool bOver = pDeformer->Release();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Waiting needs a deformer that is not over, a release rate other than zero and a framework to
  // send the end event; without any one of these the release finishes now.
  if (!bOver && m_fReleaseRate != 0.0f && pMgr) {
    if (!m_bHandler) pMgr->AddUniverseEventHandler(this);
    m_bHandler = true;
    return;
  }
  Finish();
}

void CZDeformAction::Finish() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  IZGeomModifier* pDeformer = GetDeformer();
  // The geometry is fetched first because the deformer that knows it is deleted below; with no
  // deformer the shape's own geometry is taken.
  CZGeometry* pGeometry =
      pDeformer ? pDeformer->GetTargetGeometry() : (m_pShape ? m_pShape->GetGeometry() : nullptr);
  m_Deformer.Unlink();
  if (pDeformer && pMgr) pMgr->DeleteProcessor(pDeformer);
  RemoveHandler();
  ZDropCopyGeometry(pMgr, pGeometry);
  m_bReleasing = false;
}

void CZDeformAction::OnUniverseEvent(CZEntity* pEntity) {
  IZGeomModifier* pDeformer = GetDeformer();
  if (!pDeformer) return;
  // Events naming another entity are ignored, so one action does not finish on the end of
  // another's deformer.
  if (!pEntity || (pEntity->IsKindOf(m_nDeformerClass) && pEntity == pDeformer)) Finish();
}
