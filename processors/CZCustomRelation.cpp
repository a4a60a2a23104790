/*
 * Runs a script map and delivers its value either to one element of an entity parameter or,
 * weighted, to a pose mixer channel. The object keeps three sets of links in step: its place in
 * the map's owner list, its reader and writer entries on the entities the script refers to, and
 * its writer entry on the target. Unlinking walks the current pointers and reference lists, so it
 * has to come before they change, and linking comes after. The manager is told about new inputs
 * and clock use once a script change ends.
 */
#include "CZCustomRelation.h"

#include <cmath>

#include "CZClock.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZScriptMap.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"
#include "ZScriptValue.h"

namespace {

// Bounds the unit code in SetUnitCode and is also the range given to WriteIndex and ReadIndex, so
// changing it affects the stream as well as the setter.
constexpr uint32_t kUnitCount = 10;

IZScriptMapOwner* CastRelation(CZEntity* pOwner) {
  // IZScriptMapOwner is a second base class, so its address inside the object differs from the
  // entity's. The checked cast to the concrete class lets the compiler adjust the pointer, which a
  // direct reinterpretation of CZEntity would not.
  return ZKindCast<CZCustomRelation>(pOwner);
}

// The kinematic-state parameter that a mixer channel stands for.
int32_t StateParamOfChannel(int32_t nChannel) {
  // An absolute channel and its relative twin affect the same state parameter, so both give one
  // ID. GetInputLevel uses this to notice a script that reads what the mixer will change.
  switch (nChannel) {
    case kZPoseChannelPosition:
    case kZPoseChannelRelPosition:
      return 20002000;
    case kZPoseChannelOrientation:
    case kZPoseChannelRelOrientation:
      return 20002004;
    case kZPoseChannelScale:
    case kZPoseChannelRelScale:
      return 20002005;
    default:
      return kZParamNone;
  }
}

}  // namespace

void ZRegisterCustomRelationOwner() {
  ZRegisterScriptMapOwnerClass(kZClassCustomRelation, &CastRelation);
}

void CZCustomRelation::Reset() {
  // The links are undone while the script and target pointers are still set, since UnlinkAll finds
  // its entities through them. Clearing the pointers first would leave this processor in their
  // lists.
  UnlinkAll();
  LeaveScript();
  m_pMixer = nullptr;
  m_pEntity = nullptr;
  CZMixableProcessor::Reset();
}

// Takes the relation out of the map's owner list but leaves the reader and writer entries alone.
// Call UnlinkScriptRefs first, because that needs m_pScript. A negative position means the map no
// longer lists the relation, and only the pointer is cleared.
void CZCustomRelation::LeaveScript() {
  if (!m_pScript) return;
  const int nPos = m_pScript->FindOwner(this);
  if (nPos >= 0) m_pScript->RemoveOwnerAt(nPos);
  m_pScript = nullptr;
}

// Building.

void CZCustomRelation::SetScript(CZScriptMap* pMap) {
  // The old map's references are released before the pointer moves. Passing the map already in use
  // skips the owner list and just renews the links; passing null detaches the relation.
  UnlinkScriptRefs();
  if (m_pScript != pMap) {
    LeaveScript();
    if (pMap) pMap->AddOwner(this);
    m_pScript = pMap;
  }
  LinkScriptRefs();
}

void CZCustomRelation::SetMixerTarget(CZPoseMixer* pMixer, int32_t nChannel) {
  UnlinkOutput();
  m_pMixer = pMixer;
  // Only one kind of target is held at a time, so choosing a mixer clears the entity, and
  // SetEntityTarget does the reverse. For a mixer, m_nParamID holds a channel rather than a
  // parameter ID.
  m_pEntity = nullptr;
  m_nParamID = nChannel;
  m_nIndex = 0;
  LinkOutput();
}

void CZCustomRelation::SetEntityTarget(CZIOEntity* pEntity, int32_t nParamID, int32_t nIndex) {
  UnlinkOutput();
  m_pMixer = nullptr;
  m_pEntity = pEntity;
  m_nParamID = nParamID;
  m_nIndex = nIndex;
  LinkOutput();
}

void CZCustomRelation::SetUnitCode(int32_t nUnit) {
  // WriteReferences casts this value to unsigned and writes it as an index below 10, so it must
  // stay in range. For example, 9 is kept, while 10 and -1 both become 0.
  m_nUnit = nUnit >= 0 && nUnit < static_cast<int32_t>(kUnitCount) ? nUnit : 0;
}

CZEntity* CZCustomRelation::GetTarget() const {
  if (m_pMixer) return m_pMixer;
  return m_pEntity;
}

// Links.

void CZCustomRelation::LinkScriptRefs(bool bLink) {
  if (!m_pScript) return;
  // The lists hold a processor once, so each distinct entity is registered once.
  for (int nPass = 0; nPass < 2; ++nPass) {
    // Pass 0 handles the entities the script reads and pass 1 those it writes. Unlinking repeats
    // the same walk, so it only undoes the linking if the map's references are unchanged in
    // between.
    const int32_t n = nPass == 0 ? m_pScript->GetReadRefCount() : m_pScript->GetWrittenRefCount();
    for (int32_t i = 0; i < n; ++i) {
      CZEntity* pEntity = nullptr;
      int32_t nParamID = kZParamNone;
      if (nPass == 0)
        m_pScript->GetReadRef(i, &pEntity, &nParamID);
      else
        m_pScript->GetWrittenRef(i, &pEntity, &nParamID);
      CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity);
      // References to things that are not IO entities have no processor lists to join, and a
      // script that refers to this relation must not make it its own reader or writer.
      if (!pIO || pIO == this) continue;
      if (nPass == 0) {
        if (bLink)
          pIO->AddReaderProcessor(this);
        else
          pIO->RemoveReaderProcessor(this);
      } else if (bLink) {
        pIO->AddWriterProcessor(this);
      } else {
        pIO->RemoveWriterProcessor(this);
      }
    }
  }
}

void CZCustomRelation::LinkScriptRefs() {
  LinkScriptRefs(true);
}

void CZCustomRelation::UnlinkScriptRefs() {
  LinkScriptRefs(false);
}

void CZCustomRelation::LinkOutput() {
  if (m_pMixer)
    m_pMixer->AddWriterProcessor(this);
  else if (m_pEntity)
    m_pEntity->AddWriterProcessor(this);
}

void CZCustomRelation::UnlinkOutput() {
  if (m_pMixer)
    m_pMixer->RemoveWriterProcessor(this);
  else if (m_pEntity)
    m_pEntity->RemoveWriterProcessor(this);
}

void CZCustomRelation::LinkAll() {
  LinkScriptRefs();
  LinkOutput();
}

void CZCustomRelation::UnlinkAll() {
  UnlinkScriptRefs();
  UnlinkOutput();
}

// The references are still read from the map here, so the call has to arrive before the map's
// lists are gone. A null or unrelated map is ignored.
void CZCustomRelation::OnScriptMapDeleted(CZScriptMap* pMap) {
  if (!pMap || pMap != m_pScript) return;
  UnlinkScriptRefs();
  LeaveScript();
}

void CZCustomRelation::ReleaseShared(CZEntity* pShared) {
  if (pShared && pShared == m_pScript) OnScriptMapDeleted(m_pScript);
}

void CZCustomRelation::DropScriptReading(CZEntity* pEntity, int32_t nParamID) {
  // Only the script tree is removed; the relation stays in the map's owner list. With no tree
  // left, EvaluateRelation returns kZNothingToDo.
  if (m_pScript && m_pScript->HasScript() && m_pScript->ReferencesParam(pEntity, nParamID))
    m_pScript->SetScriptTree(nullptr);
}

// Script changes.

void CZCustomRelation::BeginScriptChange() {
  // The clock use of the old tree is remembered here because it can't be worked out once the tree
  // is replaced. EndScriptChange compares against it, so the two calls belong together as a pair
  // around the change.
  m_bClockNeed = ReadsClock();
  UnlinkScriptRefs();
}

void CZCustomRelation::EndScriptChange() {
  LinkScriptRefs();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  pMgr->UpdateProcessorInputs(this);
  const bool bReads = ReadsClock();
  // The manager is told only when the answer flips. If the old script ignored the clock and the
  // new one reads it, one call with true is made; if both read it, no call is made and the count
  // stays right.
  if (bReads != m_bClockNeed) pMgr->CountClockUser(this, bReads);
}

bool CZCustomRelation::ReadsClock() {
  if (!m_pScript) return false;
  const int32_t n = m_pScript->GetReadRefCount();
  for (int32_t i = 0; i < n; ++i) {
    CZEntity* pEntity = nullptr;
    int32_t nParamID = kZParamNone;
    if (m_pScript->GetReadRef(i, &pEntity, &nParamID) < 0) continue;
    // The clock time ID is enough by itself, whichever entity it is read from. A reference to all
    // parameters counts only when the entity is a clock, as the ID alone says nothing then.
    if (nParamID == kZParamClockTime) return true;
    if (nParamID == kZParamAll && pEntity && pEntity->IsKindOf(kZClassClock)) return true;
  }
  return false;
}

// Processor.

bool CZCustomRelation::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr || !pMgr->ShouldDeleteDependentScripts()) return false;
  return CZMixableProcessor::IsParamWritable(nParamID);
}

bool CZCustomRelation::IsValid() {
  return m_pScript && m_pScript->AreRefsResolved() && GetTarget();
}

int CZCustomRelation::GetNbInputs() {
  return m_pScript ? m_pScript->GetReadRefCount() : 0;
}

int CZCustomRelation::GetNbOutputs() {
  if (!GetTarget()) return 0;
  // The target is output 0 and the script's written references follow. With two written references
  // there are three outputs, and GetOutput(2) returns written reference 1. Without a target the
  // count is 0, whatever the script writes.
  return 1 + (m_pScript ? m_pScript->GetWrittenRefCount() : 0);
}

void CZCustomRelation::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (!m_pScript || i < 0 || i >= m_pScript->GetReadRefCount()) return;
  m_pScript->GetReadRef(i, ppEntity, pParamID);
}

void CZCustomRelation::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i == 0) {
    if (ppEntity) *ppEntity = GetTarget();
    if (pParamID) *pParamID = m_nParamID;
    return;
  }
  if (!m_pScript || i < 0 || i - 1 >= m_pScript->GetWrittenRefCount()) return;
  m_pScript->GetWrittenRef(i - 1, ppEntity, pParamID);
}

bool CZCustomRelation::IsOutput(CZEntity* pEntity, int32_t nParamID) {
  CZEntity* pTarget = GetTarget();
  return pTarget && pEntity == pTarget && pTarget->ParamIDsMatch(nParamID, m_nParamID);
}

// Gives the level for one input. If the script reads the same value that the relation writes, the
// answer is 8000 - 1 = 7999, just below the relation's own level, so it does not ask for its own
// result. Other inputs, and bad indices, get 1000000.
int CZCustomRelation::GetInputLevel(int i) {
  if (!m_pScript || i < 0 || i >= m_pScript->GetReadRefCount()) return 1000000;
  CZEntity* pRead = nullptr;
  int32_t nReadID = kZParamNone;
  if (m_pScript->GetReadRef(i, &pRead, &nReadID) < 0 || !pRead) return 1000000;
  CZEntity* pWritten = m_pEntity;
  int32_t nWrittenID = m_nParamID;
  if (m_pMixer) {
    // A mixer target is compared through the state it feeds, since scripts refer to the state's
    // parameters and not to channels. A relation on the position channel thus matches a script
    // reading 20002000 of that state.
    pWritten = m_pMixer->GetState();
    nWrittenID = StateParamOfChannel(m_nParamID);
  }
  if (pWritten && pRead == pWritten && pRead->ParamIDsMatch(nReadID, nWrittenID)) return GetPriority() - 1;
  return 1000000;
}

void CZCustomRelation::OnActivate() {
  if (m_pScript && m_pScript->HasScript()) m_pScript->ResetCaches();
}

int CZCustomRelation::EvaluateRelation() {
  CZEntity* pTarget = GetTarget();
  if (!m_pScript || !m_pScript->HasScript() || !pTarget) return kZNothingToDo;
  CZTypedValue value;
  // The target, parameter and unit code are passed along so that the map can produce a value meant
  // for that destination. A false result leaves the target untouched.
  if (!m_pScript->EvaluateForParam(pTarget, m_nParamID, m_nUnit, value)) return kZNothingToDo;
  if (!m_pMixer) {
    // The index came from the stream: nothing is written outside the parameter's elements.
    if (m_nIndex < 0 || m_nIndex >= m_pEntity->GetParamElemCount(m_nParamID)) return kZNothingToDo;
    m_pEntity->SetParamValueAt(m_nParamID, m_nIndex, value);
    return kZOk;
  }
  const float fWeight = GetMixWeight();
  // These pointers are null when the value is of another type. Position and scale channels need a
  // vector and orientation channels need an orientation; a mismatch adds nothing to the mixer.
  const CZVector3* pVector = value.GetVector3();
  const CZOri* pOri = value.GetOri();
  switch (m_nParamID) {
    case kZPoseChannelPosition:
      if (!pVector) return kZNothingToDo;
      m_pMixer->AddPosition(*pVector, fWeight);
      return kZOk;
    case kZPoseChannelRelPosition:
      if (!pVector) return kZNothingToDo;
      m_pMixer->AddRelativePosition(*pVector, fWeight);
      return kZOk;
    case kZPoseChannelOrientation:
      if (!pOri) return kZNothingToDo;
      m_pMixer->AddOrientation(*pOri, fWeight);
      return kZOk;
    case kZPoseChannelRelOrientation:
      if (!pOri) return kZNothingToDo;
      m_pMixer->AddRelativeOrientation(*pOri, fWeight);
      return kZOk;
    case kZPoseChannelScale:
      if (!pVector) return kZNothingToDo;
      m_pMixer->AddScale(*pVector, fWeight);
      return kZOk;
    case kZPoseChannelRelScale:
      if (!pVector) return kZNothingToDo;
      m_pMixer->AddRelativeScale(*pVector, fWeight);
      return kZOk;
    default:
      return kZNothingToDo;
  }
}

// Stream: everything but the weight lives in the references part.

int CZCustomRelation::ReadData(CZIStream& stream) {
  const int nResult = CZMixableProcessor::ReadData(stream);
  if (nResult < 0) return nResult;
  // A NaN weight would pass every later weight test of the mixer.
  return std::isfinite(GetMixWeight()) ? nResult : kZReadError;
}

int CZCustomRelation::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // The order is script map, two target flags, the target's own fields, then the unit code, and
  // ReadReferences depends on it. After a failed write the later steps are skipped and the error
  // is returned.
  int nResult = pMgr->WriteEntityReference(stream, m_pScript);
  const bool bMixer = m_pMixer != nullptr;
  const bool bEntity = !bMixer && m_pEntity != nullptr;
  if (nResult >= 0) nResult = stream.WriteFlags2(bMixer, bEntity);
  if (nResult >= 0 && bMixer) {
    nResult = pMgr->WriteEntityReference(stream, m_pMixer);
    if (nResult >= 0) nResult = stream.WriteInt32(m_nParamID);
  }
  if (nResult >= 0 && bEntity) {
    nResult = pMgr->WriteEntityReference(stream, m_pEntity);
    if (nResult >= 0) nResult = stream.WriteInt32(m_nParamID);
    if (nResult >= 0) nResult = stream.WriteInt32(m_nIndex);
  }
  if (nResult >= 0) nResult = stream.WriteIndex(kUnitCount, static_cast<uint32_t>(m_nUnit));
  return nResult;
}

int CZCustomRelation::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Old links and ownership are dropped before the pointers are overwritten; afterwards there
  // would be no way to find the lists that still name this relation.
  UnlinkAll();
  LeaveScript();
  m_pMixer = nullptr;
  m_pEntity = nullptr;
  int nResult = kZOk;
  // Whatever was read is linked, also when a later field fails.
  struct SZLinkOnExit {
    CZCustomRelation* m_pRelation;
    ~SZLinkOnExit() { m_pRelation->LinkAll(); }
  } linkOnExit{this};

  CZEntity* pMap = nullptr;
  nResult = pMgr->ReadOptionalEntityReference(stream, kZClassScriptMap, &pMap);
  if (nResult < 0) return nResult;
  m_pScript = ZKindCast<CZScriptMap>(pMap);
  if (m_pScript) m_pScript->AddOwner(this);

  bool bMixer = false, bEntity = false;
  // Older streams hold a single flag, where false means an entity target, so there an entity block
  // always follows if there is no mixer. Newer ones have a flag for each and can also say that
  // there is no target.
  if (stream.IsVersionOlderThan(1, 5, 114)) {
    nResult = stream.ReadBool(bMixer);
    bEntity = !bMixer;
  } else {
    nResult = stream.ReadFlags2(bMixer, bEntity);
  }
  if (nResult < 0) return nResult;
  if (bMixer) {
    CZEntity* pMixer = nullptr;
    int32_t nChannel = kZParamNone;
    nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
    if (nResult >= 0) nResult = stream.ReadInt32(nChannel);
    if (nResult < 0) return nResult;
    m_pMixer = ZKindCast<CZPoseMixer>(pMixer);
    m_nParamID = nChannel;
  }
  if (bEntity) {
    CZEntity* pEntity = nullptr;
    int32_t nParamID = kZParamNone, nIndex = 0;
    // The entity block is read even when a mixer was already found, because its fields are in the
    // stream and the unit code comes after them.
    nResult = pMgr->ReadEntityReference(stream, kZClassIOEntity, &pEntity);
    if (nResult >= 0) nResult = stream.ReadInt32(nParamID);
    if (nResult >= 0) nResult = stream.ReadInt32(nIndex);
    if (nResult < 0) return nResult;
    // A mixer read first stays the target.
    if (!m_pMixer) {
      m_pEntity = ZKindCast<CZIOEntity>(pEntity);
      m_nParamID = nParamID;
      m_nIndex = nIndex;
    }
  }
  // Streams up to 1.0.812 have no unit code, so the value already in the object stays.
  if (stream.IsVersionNewerThan(1, 0, 812)) {
    uint32_t nUnit = 0;
    nResult = stream.ReadIndex(kUnitCount, nUnit);
    if (nResult < 0) return nResult;
    SetUnitCode(static_cast<int32_t>(nUnit));
  }
  return kZOk;
}
