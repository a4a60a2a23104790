/*
 * Swaps the material of one shape and keeps what is needed to undo it. Bind sets the shape and the
 * new material and registers the action with both. Start records the shape's current material, or
 * the fact that it had none, before it assigns the new one; RestoreSavedState puts that back. The
 * saved record and the no-material flag carry this undo state between the calls, and both follow
 * the two references in streams that carry saved state.
 */
#include "CZMaterialSwitchAction.h"

#include "CZProperty.h"
#include "CZShape.h"
#include "ZSwitchRecord.h"

namespace {

// The material's class; the material itself lives with the scene content.
constexpr int32_t kMaterialClassID = 50;

}  // namespace

CZMaterialSwitchAction::CZMaterialSwitchAction()
    : m_pShape(nullptr), m_pMaterial(nullptr), m_bHadNoMaterial(false) {}

CZMaterialSwitchAction::~CZMaterialSwitchAction() {
  m_SavedMaterial.Unlink();
}

// Reads both pointers, so it has to run before either is changed; it does not clear them itself.
void CZMaterialSwitchAction::Unbind() {
  if (m_pShape) UnregisterAsWriter(m_pShape);
  if (m_pMaterial) UnregisterAsReader(m_pMaterial);
}

void CZMaterialSwitchAction::Reset() {
  Unbind();
  m_pShape = nullptr;
  m_pMaterial = nullptr;
  m_SavedMaterial.Unlink();
  m_bHadNoMaterial = false;
  CZAction::Reset();
}

void CZMaterialSwitchAction::Bind(CZShape* pShape, CZProperty* pMaterial) {
  Unbind();
  m_pShape = pShape;
  m_pMaterial = pMaterial;
  if (pShape) RegisterAsWriter(pShape);
  if (pMaterial) RegisterAsReader(pMaterial);
}

CZEntity* CZMaterialSwitchAction::GetData(int /*i*/) {
  return m_pMaterial;
}

CZObject* CZMaterialSwitchAction::GetTarget(int /*i*/) {
  return m_pShape;
}

void CZMaterialSwitchAction::Start(float /*fLateness*/) {
  if (!m_pShape) return;
  CZProperty* pCurrent = m_pShape->GetMaterial();
  if (pCurrent) {
    m_SavedMaterial.Link(pCurrent, kZParamAll, 0);
    m_bHadNoMaterial = false;
  } else {
    // The flag tells a shape that had no material from an action that has saved nothing, since an
    // empty record alone could mean either.
    m_bHadNoMaterial = true;
  }
  // The shape leaves its old material.
  if (m_pMaterial != pCurrent) m_pShape->SetMaterial(m_pMaterial, false);
}

// Both branches use up what was saved, so a second call in a row changes nothing.
void CZMaterialSwitchAction::RestoreSavedState() {
  if (!m_pShape) return;
  if (m_bHadNoMaterial) {
    m_pShape->SetMaterial(nullptr, false);
    m_bHadNoMaterial = false;
  } else if (CZEntity* pSaved = m_SavedMaterial.m_pEntity) {
    m_pShape->SetMaterial(static_cast<CZProperty*>(pSaved), false);
    m_SavedMaterial.Unlink();
  }
}

int CZMaterialSwitchAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  nResult = pMgr->WriteEntityReference(stream, m_pShape);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pMaterial);
  if (nResult < 0 || !ZStreamCarriesSavedState(stream)) return nResult;
  nResult = stream.WriteBool(m_bHadNoMaterial);
  // No record follows when the flag is set; ReadReferences makes the same test, which keeps the
  // two in step.
  if (nResult < 0 || m_bHadNoMaterial) return nResult;
  return ZWriteSavedRecord(stream, m_SavedMaterial, pMgr);
}

int CZMaterialSwitchAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Clearing first means that a read that fails at the references leaves the action unbound, not
  // tied to its earlier shape.
  Bind(nullptr, nullptr);
  m_SavedMaterial.Unlink();
  m_bHadNoMaterial = false;
  CZEntity* pShape = nullptr;
  CZEntity* pMaterial = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pShape);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kMaterialClassID, &pMaterial);
  if (nResult < 0) return nResult;
  if (ZStreamCarriesSavedState(stream)) {
    nResult = stream.ReadBool(m_bHadNoMaterial);
    if (nResult >= 0 && !m_bHadNoMaterial)
      nResult = ZReadSavedRecord(stream, m_SavedMaterial, kMaterialClassID, pMgr);
    if (nResult < 0) return nResult;
  }
  // A material is a property.
  Bind(static_cast<CZShape*>(pShape),
       pMaterial && pMaterial->IsProperty() ? static_cast<CZProperty*>(pMaterial) : nullptr);
  return nResult;
}
