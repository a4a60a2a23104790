/*
 * Holds the links that a constraint between two states needs: it reads the constrained and the
 * target state and writes into a pose mixer. Init, Reset and SetOutputEntity keep the processor
 * lists of these entities in step with the stored pointers, always leaving the old entity before a
 * pointer changes. Derived constraints choose the parameters and the mixer channel that the graph
 * helpers report, and the gizmo functions build their results from the two positions.
 */
#include "CZTwoStateCns.h"

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"

void CZTwoStateCns::Reset() {
  // Has to come before the pointers are cleared, or the entities would keep this constraint in
  // their lists.
  Unlink();
  m_pConstrained = nullptr;
  m_pTarget = nullptr;
  m_pMixer = nullptr;
  CZConstraint::Reset();
}

// Binding.

void CZTwoStateCns::Init(CZFullKS* pConstrained, CZFullKS* pTarget, CZPoseMixer* pOutput) {
  // Leaves the old entities first, so binding again to the same ones adds no second entry.
  Unlink();
  m_pConstrained = pConstrained;
  m_pTarget = pTarget;
  m_pMixer = pOutput;
  Link();
}

void CZTwoStateCns::Link() {
  if (m_pConstrained) m_pConstrained->AddReaderProcessor(this);
  if (m_pTarget) m_pTarget->AddReaderProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

// The pointers are kept, so a caller must replace or clear them afterwards. Null members are
// skipped, which allows a partly bound constraint.
void CZTwoStateCns::Unlink() {
  if (m_pConstrained) m_pConstrained->RemoveReaderProcessor(this);
  if (m_pTarget) m_pTarget->RemoveReaderProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
}

int CZTwoStateCns::SetOutputEntity(int /*nIndex*/, CZEntity* pEntity) {
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  // An entity of another class casts to null; the constraint then has no mixer and is no longer
  // persistent.
  m_pMixer = ZKindCast<CZPoseMixer>(pEntity);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
  return 1;
}

CZKinematicStateBase* CZTwoStateCns::GetConstrainedKS() {
  return m_pConstrained;
}

CZKinematicStateBase* CZTwoStateCns::GetReferenceKS() {
  return m_pTarget;
}

// Graph.

void CZTwoStateCns::GetStateInput(int i, int32_t nTargetParam, int32_t nConstrainedParam, CZEntity** ppEntity,
                                  int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pTarget;
      nParamID = nTargetParam;
      break;
    case 2:
      pEntity = m_pConstrained;
      nParamID = nConstrainedParam;
      break;
    // An index beyond the three inputs leaves the caller's variables untouched.
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZTwoStateCns::GetMixerOutput(int i, int32_t nChannel, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pMixer;
  if (pParamID) *pParamID = nChannel;
}

// Gizmo.

void CZTwoStateCns::GetGizmoPosition(CZVector3& out) {
  // Zero is the answer while either state is missing. The null arguments pick which part of the
  // shared gizmo frame is computed.
  out.SetZero();
  if (m_pConstrained && m_pTarget)
    ZGizmoFrameBetween(m_pConstrained->GetPosition(), m_pTarget->GetPosition(), &out, nullptr, nullptr);
}

void CZTwoStateCns::GetGizmoOrientation(CZOri& out) {
  out.SetIdentity();
  if (m_pConstrained && m_pTarget)
    ZGizmoFrameBetween(m_pConstrained->GetPosition(), m_pTarget->GetPosition(), nullptr, &out, nullptr);
}

void CZTwoStateCns::UpdateGizmoBounds() {
  m_GizmoBounds.SetEmpty();
  if (m_pConstrained && m_pTarget)
    ZGizmoFrameBetween(m_pConstrained->GetPosition(), m_pTarget->GetPosition(), nullptr, nullptr,
                       &m_GizmoBounds);
  // Cleared even when a state is missing, since the empty box is then the valid result.
  m_bGizmoBoundsStale = false;
}

// References.

int CZTwoStateCns::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pConstrained);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pTarget);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pMixer);
  return nResult;
}

int CZTwoStateCns::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pConstrained = nullptr;
  CZEntity* pTarget = nullptr;
  CZEntity* pMixer = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pConstrained);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pTarget);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  CZFullKS* pConstrainedKS = ZKindCast<CZFullKS>(pConstrained);
  CZFullKS* pTargetKS = ZKindCast<CZFullKS>(pTarget);
  CZPoseMixer* pPoseMixer = ZKindCast<CZPoseMixer>(pMixer);
  // All three are required, as in IsPersistent. The test precedes Init, so a failed read keeps the
  // earlier binding.
  if (!pConstrainedKS || !pTargetKS || !pPoseMixer) return kZReadError;
  Init(pConstrainedKS, pTargetKS, pPoseMixer);
  return kZOk;
}
