/*
 * Places a 3D cursor, and further states attached to it, where the pointer is seen through the
 * primary camera. The cursor keeps its states, depth factors and change marks in parallel lists,
 * and the updater's reference states follow the same index: reference i, scaled by factor i,
 * places state i. Evaluate reads camera, pointer and references and writes the cursor's own state
 * and the attached ones. The updater registers itself as reader or writer on these entities, so
 * its links have to be taken off before its pointers change. Factors are streamed with the data,
 * states with the references.
 */
#include "CZ3DCursor.h"

#include <cmath>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMouseState.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "IZWindowProjector.h"
#include "ZResult.h"

namespace {
// A count read from a stream: never negative and never more elements than bytes left.
int ReadCount(CZIStream& stream, int32_t nBytesEach, int32_t& nCount) {
  int nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // Bounds the count before a list is sized by it: with 20 bytes left and 4 per element, 5 passes
  // and 6 fails. The product is taken in 64 bits because 1073741824 times 4 would not fit in 32.
  if (nCount < 0 || static_cast<int64_t>(nCount) * nBytesEach > stream.GetBytesLeft()) return kZReadError;
  return nResult;
}
}  // namespace

// The cursor.

CZ3DCursor::CZ3DCursor() {}

CZ3DCursor::~CZ3DCursor() {
  // Leave the owner lists of states that outlive us; deleting them is the framework's.
  for (CZFullKS* pState : m_States) {
    if (!pState) continue;
    const int nPos = pState->FindOwner(this);
    if (nPos >= 0) pState->RemoveOwnerAt(nPos);
  }
}

// Null means either an index out of range or an empty slot; callers have to expect both.
CZFullKS* CZ3DCursor::GetStateAt(int nIndex) const {
  return nIndex >= 0 && nIndex < GetStateCount() ? m_States[static_cast<size_t>(nIndex)] : nullptr;
}

float CZ3DCursor::GetDepthFactorAt(int nIndex) const {
  return nIndex >= 0 && nIndex < GetFactorCount() ? m_Factors[static_cast<size_t>(nIndex)] : 0.0f;
}

// All three lists grow together, and a null state still takes a slot, so that the indexes keep
// matching.
void CZ3DCursor::AddState(CZFullKS* pState, float fFactor) {
  m_States.push_back(pState);
  m_Factors.push_back(fFactor);
  m_Changed.push_back(0);
  if (pState) pState->AddOwner(this);
}

void CZ3DCursor::ReleaseState(CZFullKS* pState) {
  if (!pState) return;
  // The cursor leaves the owner list first, so the count tested below covers just the other
  // owners.
  const int nPos = pState->FindOwner(this);
  if (nPos >= 0) pState->RemoveOwnerAt(nPos);
  // An object may still be placed by the state: it goes only with its last owner.
  if (pState->GetOwnerCount() > 0) return;
  // The state may be gone after this call, so callers must have dropped their pointer to it.
  // Without a manager it is left alone.
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DeleteProperty(pState);
}

void CZ3DCursor::RemoveState(int nIndex) {
  if (nIndex < 0) return;
  const size_t i = static_cast<size_t>(nIndex);
  // Each list is checked against its own length, since ReadData sizes the factors and
  // ReadReferences the states, and the two counts may differ.
  if (i < m_States.size()) {
    CZFullKS* pState = m_States[i];
    // The slot goes before the release, so the cursor no longer holds the pointer when the state
    // may be deleted.
    m_States.erase(m_States.begin() + nIndex);
    ReleaseState(pState);
  }
  if (i < m_Factors.size()) m_Factors.erase(m_Factors.begin() + nIndex);
  if (i < m_Changed.size()) m_Changed.erase(m_Changed.begin() + nIndex);
  // Reported after the lists have closed up: once element 1 of 0, 1 and 2 is removed, the former
  // element 2 is found at 1.
  OnParamElementRemoved(kZParamCursorDepthFactor, nIndex);
}

void CZ3DCursor::ReleaseShared(CZEntity* pShared) {
  if (!pShared) return;
  // Matching slots are emptied, not erased, so the later states keep their factors and their
  // references in the updater. The walk goes on after a match because the same state may fill
  // several slots.
  for (CZFullKS*& pState : m_States) {
    if (pState != pShared) continue;
    const int nPos = pState->FindOwner(this);
    if (nPos >= 0) pState->RemoveOwnerAt(nPos);
    pState = nullptr;
  }
  CZNullObject::ReleaseShared(pShared);
}

void CZ3DCursor::Reset() {
  std::vector<CZFullKS*> states;
  // The list is moved out first, so the cursor holds no states while they are being released.
  states.swap(m_States);
  m_Factors.clear();
  m_Changed.clear();
  for (CZFullKS* pState : states) ReleaseState(pState);
  CZNullObject::Reset();
}

uint32_t CZ3DCursor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamCursorDepthFactor) return kZValueFloat;
  if (nParamID == kZParamCursorPointer) return kZValueVct2;
  return CZNullObject::GetParamType(nParamID);
}

bool CZ3DCursor::IsParamWritable(int32_t nParamID) {
  if (nParamID == kZParamCursorDepthFactor) return true;
  if (nParamID == kZParamCursorPointer) return false;
  return CZNullObject::IsParamWritable(nParamID);
}

bool CZ3DCursor::IsParamAnimatable(int32_t nParamID) {
  if (nParamID == kZParamCursorDepthFactor) return true;
  if (nParamID == kZParamCursorPointer) return false;
  return CZNullObject::IsParamAnimatable(nParamID);
}

int CZ3DCursor::GetParamElemCount(int32_t nParamID) {
  return nParamID == kZParamCursorDepthFactor ? GetStateCount() : 1;
}

float CZ3DCursor::GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  if (nParamID != kZParamCursorDepthFactor) return CZNullObject::GetParamFloatAt(nParamID, nIndex, nSpace);
  return GetDepthFactorAt(nIndex);
}

void CZ3DCursor::SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) {
  if (nParamID != kZParamCursorDepthFactor) {
    CZNullObject::SetParamFloatAt(nParamID, nIndex, nSpace, fValue);
    return;
  }
  // A bad index or a NaN or infinite factor is ignored, which keeps such values out of the
  // positions Evaluate computes. The change mark is not touched here; SetParamChanged sets it.
  if (nIndex < 0 || nIndex >= GetFactorCount() || !std::isfinite(fValue)) return;
  m_Factors[static_cast<size_t>(nIndex)] = fValue;
}

void CZ3DCursor::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (nParamID != kZParamCursorPointer) {
    CZNullObject::GetParamVct2(nParamID, nSpace, out);
    return;
  }
  // The result stays at zero when there is no manager, no pointer state or no viewer size, which
  // also avoids a division by zero.
  out.SetZero();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pPointer = pMgr ? pMgr->GetCursorState() : nullptr;
  if (!pPointer) return;
  int32_t nWidth = 0, nHeight = 0;
  pMgr->GetPrimaryViewerSize(&nWidth, &nHeight);
  if (nWidth <= 0 || nHeight <= 0) return;
  // The position becomes a fraction of the viewer's size with y flipped: in an 800 by 600 viewer,
  // pointer (200, 150) gives (0.25, 0.75).
  out.Set(static_cast<float>(pPointer->GetX()) / static_cast<float>(nWidth),
          static_cast<float>(nHeight - pPointer->GetY()) / static_cast<float>(nHeight));
}

void CZ3DCursor::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (nParamID == kZParamCursorPointer) return;
  CZNullObject::SetParamVct2(nParamID, nSpace, value);
}

void CZ3DCursor::SetParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamCursorDepthFactor) {
    CZNullObject::SetParamChanged(nParamID, nIndex);
    return;
  }
  if (nIndex >= 0 && nIndex < static_cast<int32_t>(m_Changed.size()))
    m_Changed[static_cast<size_t>(nIndex)] = 1;
}

void CZ3DCursor::ClearParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamCursorDepthFactor) {
    CZNullObject::ClearParamChanged(nParamID, nIndex);
    return;
  }
  if (nIndex >= 0 && nIndex < static_cast<int32_t>(m_Changed.size()))
    m_Changed[static_cast<size_t>(nIndex)] = 0;
}

bool CZ3DCursor::IsParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamCursorDepthFactor) return CZNullObject::IsParamChanged(nParamID, nIndex);
  return nIndex >= 0 && nIndex < static_cast<int32_t>(m_Changed.size()) &&
         m_Changed[static_cast<size_t>(nIndex)];
}

int CZ3DCursor::WriteData(CZOStream& stream) {
  int nResult = CZNullObject::WriteData(stream);
  if (nResult < 0) return nResult;
  // Just the factors are written here, under their own count; the states follow in
  // WriteReferences.
  if ((nResult = stream.WriteInt32(GetFactorCount())) < 0) return nResult;
  for (float f : m_Factors)
    if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  return kZOk;
}

int CZ3DCursor::ReadData(CZIStream& stream) {
  int nResult = CZNullObject::ReadData(stream);
  if (nResult < 0) return nResult;
  int32_t nCount = 0;
  if ((nResult = ReadCount(stream, 4, nCount)) < 0) return nResult;
  // A second read replaces what the first one gave.
  std::vector<float> factors(static_cast<size_t>(nCount), 0.0f);
  for (float& f : factors) {
    if ((nResult = stream.ReadFloat(f)) < 0) return nResult;
    if (!std::isfinite(f)) return kZReadError;
  }
  // Swapped in after the whole list has been read, so a failed read keeps the old factors. The
  // marks are then resized to match and start out unchanged.
  m_Factors.swap(factors);
  m_Changed.assign(m_Factors.size(), 0);
  // A cursor that has been read is made visible, whatever the base data set before.
  SetParamBool(kZParamObjVisible, true);
  return kZOk;
}

int CZ3DCursor::WriteReferences(CZOStream& stream) {
  int nResult = CZNullObject::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  if ((nResult = stream.WriteInt32(GetStateCount())) < 0) return nResult;
  // Empty slots are written too, so that state i still meets factor i after reading.
  for (CZFullKS* pState : m_States)
    if ((nResult = pMgr->WriteEntityReference(stream, pState)) < 0) return nResult;
  return kZOk;
}

int CZ3DCursor::ReadReferences(CZIStream& stream) {
  int nResult = CZNullObject::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  int32_t nCount = 0;
  // An entity reference takes at least one byte.
  if ((nResult = ReadCount(stream, 1, nCount)) < 0) return nResult;
  // The states read replace the ones held.
  std::vector<CZFullKS*> old;
  // Done after the count has been accepted, so a bad count leaves the held states in place.
  old.swap(m_States);
  for (CZFullKS* pState : old) ReleaseState(pState);
  // The slots are created empty and filled by index. A reference that gives no CZFullKS leaves its
  // slot null instead of shifting the later ones.
  m_States.assign(static_cast<size_t>(nCount), nullptr);
  for (int32_t i = 0; i < nCount; ++i) {
    CZEntity* pEntity = nullptr;
    if ((nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pEntity)) < 0) return nResult;
    CZFullKS* pState = ZKindCast<CZFullKS>(pEntity);
    if (!pState) continue;
    m_States[static_cast<size_t>(i)] = pState;
    pState->AddOwner(this);
  }
  return kZOk;
}

// The updater.

CZ3DCursorUpdater::CZ3DCursorUpdater() {}

CZ3DCursorUpdater::~CZ3DCursorUpdater() {}

// Adds or removes the reader link on both the camera and its kinematic state, as Evaluate uses
// both. Without a camera it does nothing, so it can be called before one is set.
void CZ3DCursorUpdater::ReadCamera(bool bRead) {
  if (!m_pCamera) return;
  CZKinematicStateBase* pState = m_pCamera->GetKinematicState();
  if (bRead) {
    m_pCamera->AddReaderProcessor(this);
    if (pState) pState->AddReaderProcessor(this);
  } else {
    m_pCamera->RemoveReaderProcessor(this);
    if (pState) pState->RemoveReaderProcessor(this);
  }
}

void CZ3DCursorUpdater::SetCamera(CZCamera* pCamera) {
  // The old camera's links come off while m_pCamera still points to it; null is accepted as the
  // new camera.
  ReadCamera(false);
  m_pCamera = pCamera;
  ReadCamera(true);
  // The manager has to hear of this because the list of inputs depends on the camera.
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

// The updater becomes a reader of camera, references and cursor, and a writer of the cursor's own
// state and the attached ones. UnregisterLinks mirrors this step by step, so a link added here
// needs its counterpart there.
void CZ3DCursorUpdater::RegisterLinks() {
  ReadCamera(true);
  for (CZFullKS* pState : m_References)
    if (pState) pState->AddReaderProcessor(this);
  if (!m_pCursor) return;
  m_pCursor->AddReaderProcessor(this);
  if (CZKinematicStateBase* pOwn = m_pCursor->GetKinematicState()) pOwn->AddWriterProcessor(this);
  for (int i = 0; i < m_pCursor->GetStateCount(); ++i)
    if (CZFullKS* pState = m_pCursor->GetStateAt(i)) pState->AddWriterProcessor(this);
}

void CZ3DCursorUpdater::UnregisterLinks() {
  ReadCamera(false);
  for (CZFullKS* pState : m_References)
    if (pState) pState->RemoveReaderProcessor(this);
  if (!m_pCursor) return;
  m_pCursor->RemoveReaderProcessor(this);
  if (CZKinematicStateBase* pOwn = m_pCursor->GetKinematicState()) pOwn->RemoveWriterProcessor(this);
  for (int i = 0; i < m_pCursor->GetStateCount(); ++i)
    if (CZFullKS* pState = m_pCursor->GetStateAt(i)) pState->RemoveWriterProcessor(this);
}

void CZ3DCursorUpdater::Reset() {
  // Must run before the pointers and the list are cleared, since it walks them to find the links.
  UnregisterLinks();
  m_pCursor = nullptr;
  m_pCamera = nullptr;
  m_References.clear();
  CZProcessor::Reset();
}

int CZ3DCursorUpdater::WriteReferences(CZOStream& stream) {
  int nResult = CZProcessor::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  if ((nResult = pMgr->WriteEntityReference(stream, m_pCursor)) < 0) return nResult;
  if ((nResult = pMgr->WriteEntityReference(stream, m_pCamera)) < 0) return nResult;
  if ((nResult = stream.WriteInt32(GetReferenceCount())) < 0) return nResult;
  for (CZFullKS* pState : m_References)
    if ((nResult = pMgr->WriteEntityReference(stream, pState)) < 0) return nResult;
  return kZOk;
}

int CZ3DCursorUpdater::ReadReferences(CZIStream& stream) {
  int nResult = CZProcessor::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Takes the links off the old entities while they can still be reached. RegisterLinks runs after
  // the last reference has been read, so a read that fails in between returns without restoring
  // links.
  UnregisterLinks();
  CZEntity* pEntity = nullptr;
  if ((nResult = pMgr->ReadEntityReference(stream, kZClass3DCursor, &pEntity)) < 0) return nResult;
  m_pCursor = ZKindCast<CZ3DCursor>(pEntity);
  pEntity = nullptr;
  // A camera that cannot be read leaves the updater without one; reading goes on.
  m_pCamera = nullptr;
  if (pMgr->ReadEntityReference(stream, kZClassCamera, &pEntity) >= 0)
    m_pCamera = ZKindCast<CZCamera>(pEntity);
  int32_t nCount = 0;
  if ((nResult = ReadCount(stream, 1, nCount)) < 0) return nResult;
  m_References.assign(static_cast<size_t>(nCount), nullptr);
  for (int32_t i = 0; i < nCount; ++i) {
    pEntity = nullptr;
    if ((nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pEntity)) < 0) return nResult;
    // A reference that does not resolve stays as a null entry, which keeps the later ones aligned
    // with the cursor's states.
    m_References[static_cast<size_t>(i)] = ZKindCast<CZFullKS>(pEntity);
  }
  RegisterLinks();
  return kZOk;
}

int CZ3DCursorUpdater::GetNbInputs() {
  // The camera and its kinematic state are the extra two: 3 references make 5 inputs. Without a
  // camera there are none, because nothing could be computed.
  return m_pCamera ? GetReferenceCount() + 2 : 0;
}

int CZ3DCursorUpdater::GetNbOutputs() {
  // The cursor's own state is the extra one, so 3 attached states make 4 outputs.
  return m_pCamera && m_pCursor ? m_pCursor->GetStateCount() + 1 : 0;
}

void CZ3DCursorUpdater::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  if (m_pCamera && i == 0) {
    pEntity = m_pCamera;
  } else if (m_pCamera && i == 1) {
    pEntity = m_pCamera->GetKinematicState();
    nParamID = kZParamKSPosRot;
  } else if (m_pCamera && i >= 2 && i - 2 < GetReferenceCount()) {
    pEntity = m_References[static_cast<size_t>(i - 2)];
    nParamID = kZParamKSPosition;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZ3DCursorUpdater::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  if (m_pCursor && i == 0)
    pEntity = m_pCursor->GetKinematicState();
  else if (m_pCursor && i >= 1)
    pEntity = m_pCursor->GetStateAt(i - 1);
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamKSPosRot;
}

bool CZ3DCursorUpdater::IsInput(CZEntity* pEntity, int32_t nParamID) {
  // The camera and the reference states leave through RemoveOutput; other entities
  // are inputs for the whole-entity id only.
  if (pEntity && pEntity == m_pCamera) return false;
  for (CZFullKS* pState : m_References)
    if (pState && pEntity == pState) return false;
  return nParamID == kZParamAll;
}

void CZ3DCursorUpdater::RemoveOutput(CZEntity* pEntity, int32_t nParamID) {
  if (nParamID != kZParamAll) return;
  if (pEntity && pEntity == m_pCamera) {
    // Needs m_pCamera, so it comes before the pointer is cleared.
    ReadCamera(false);
    m_pCamera = nullptr;
  } else if (pEntity) {
    for (size_t b = 0; b < m_References.size(); ++b) {
      if (m_References[b] != pEntity) continue;
      // The reader link is removed while the entry still exists.
      m_References[b]->RemoveReaderProcessor(this);
      const int nIndex = static_cast<int>(b);
      m_References.erase(m_References.begin() + nIndex);
      if (m_pCursor) {
        // The writer link has to come off before RemoveState, which may delete the state.
        if (CZFullKS* pAttached = m_pCursor->GetStateAt(nIndex)) pAttached->RemoveWriterProcessor(this);
        // State and factor go with their reference to keep the indexes matched: after reference 1
        // of 0, 1 and 2 leaves, the former 2 is number 1 in all the lists.
        m_pCursor->RemoveState(nIndex);
      }
      break;
    }
  }
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

int CZ3DCursorUpdater::Evaluate() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The pointer and viewport used below belong to the primary viewer, so nothing is done while
  // another camera is the primary one.
  if (!m_pCamera || !m_pCursor || !pMgr || pMgr->GetPrimaryCamera() != m_pCamera) return kZNothingToDo;
  CZFullKS* pCameraState = ZKindCast<CZFullKS>(m_pCamera->GetKinematicState());
  CZFullKS* pOwn = ZKindCast<CZFullKS>(m_pCursor->GetKinematicState());
  if (!pCameraState) return kZNothingToDo;
  // Called before the rotation is passed on; the cursor and the attached states all take the
  // camera's orientation.
  pCameraState->GetRotationRef().UpdateEuler();
  const CZOri& rotation = pCameraState->GetRotationRef();

  CZMouseState* pPointer = pMgr->GetCursorState();
  const float x = pPointer ? static_cast<float>(pPointer->GetX()) : 0.0f;
  const float y = pPointer ? static_cast<float>(pPointer->GetY()) : 0.0f;
  SZViewportRect viewport = ZViewportOfPort(pMgr->GetPrimaryGraphPort());
  // Without a usable viewport from the graph port, the primary viewer's size stands in, with its
  // origin at (0, 0).
  if (viewport.m_nWidth <= 0 || viewport.m_nHeight <= 0) {
    int32_t nWidth = 0, nHeight = 0;
    pMgr->GetPrimaryViewerSize(&nWidth, &nHeight);
    viewport = {0, 0, nWidth, nHeight};
  }
  CZVector3 p;
  m_pCamera->WindowToWorld(x, y, viewport, p);
  // The cursor's own state may be missing; the attached states are placed all the same.
  if (pOwn) {
    pOwn->SetPosition(p);
    pOwn->SetRotation(rotation);
  }
  // The three lists can disagree in length after a hostile stream: walk the shortest.
  int nCount = GetReferenceCount();
  if (m_pCursor->GetStateCount() < nCount) nCount = m_pCursor->GetStateCount();
  if (m_pCursor->GetFactorCount() < nCount) nCount = m_pCursor->GetFactorCount();
  for (int i = 0; i < nCount; ++i) {
    CZFullKS* pReference = m_References[static_cast<size_t>(i)];
    CZFullKS* pAttached = m_pCursor->GetStateAt(i);
    if (!pReference || !pAttached) continue;
    CZVector3 r = pReference->GetPosition();
    const float f = m_pCursor->GetDepthFactorAt(i);
    // Moves the reference along its line from p: with p at (0, 0, 0), r at (0, 0, 10) and a factor
    // of 0.5, r becomes (0, 0, 5). A factor of 0 gives p itself, and 1 skips the arithmetic so r
    // stays exact.
    if (f != 1.0f) r = p + (r - p) * f;
    // Starts out as r, so the position is defined even if the call below does not write to it.
    CZVector3 hit = r;
    m_pCamera->IntersectViewPlane(p, r, hit);
    pAttached->SetPosition(hit);
    pAttached->SetRotation(rotation);
  }
  return kZOk;
}
