/*
 * Stores the macro settings of an object and serves them through numeric parameter ids, to copies
 * and to streams. A parameter call first asks EntryFor whether the id belongs to a snap entry,
 * then tries the ids handled here, and leaves the rest to the base class. Entry indices shift as
 * entries come and go, so m_Blocks maps a fixed block number to the current index, and parameter
 * ids are built from the block number. Adding must therefore go through AssignEntrySlot and
 * removing through OnEntryRemoved, or ids would reach the wrong entry. WriteData and ReadData must
 * keep the same field order.
 */
#include "CZMacroObjectInfo.h"

#include <cstring>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZOri.h"
#include "CZTypedValue.h"
#include "CZVector3.h"
#include "IZUniverseMgr.h"

namespace {
// Bytes an entry takes at least in a stream (flags, an empty text, the nature).
constexpr int64_t kMinEntryBytes = 3;
}  // namespace

// The id stays -1 until SetID is called; the copy and stream code below does not touch it.
CZMacroObjectInfo::CZMacroObjectInfo() : m_nID(-1), m_nFlags(0) {}

CZMacroObjectInfo::~CZMacroObjectInfo() {
  DeleteEntries();
}

// Builds the list in the order of first mention. With numbers {1, 2} and names {"A", "B"}, the
// text "B 2 7 A" gives {2, 1}: B maps to 2, the 2 is then a duplicate, 7 is not in the table, and
// A maps to 1. A null or empty text leaves the list empty.
void CZMacroObjectInfo::ParseModeList(const char* szText, const int32_t* pNumbers, const char* const* pNames,
                                      int nCount, CZIntFArray& out) {
  out.RemoveAll();
  if (!szText || !*szText) return;
  CZStringPtrFArray tokens;
  tokens.Split(szText, " ", -1);
  for (int i = 0; i < tokens.GetCount(); ++i) {
    const CZString* pToken = tokens.GetAt(i);
    if (!pToken || pToken->IsEmpty()) continue;
    // -1 means no match, so a table can only offer numbers from 0 up.
    int32_t nMode = -1;
    int32_t nNumber = 0;
    // A token that reads as a number is looked up only among the numbers, never among the names.
    if (pToken->ToLong(&nNumber)) {
      for (int k = 0; k < nCount; ++k)
        if (pNumbers[k] == nNumber) nMode = nNumber;
    } else {
      for (int k = 0; k < nCount; ++k)
        if (std::strcmp(pToken->GetText(), pNames[k]) == 0) nMode = pNumbers[k];
    }
    if (nMode >= 0 && out.FindInt(nMode) < 0) out.Append(nMode);
  }
}

void CZMacroObjectInfo::Init() {
  SetLoaded();
  SetFlag(kZMacroInfoSelectable, false);
  SetFlag(kZMacroInfoObstacle, false);
}

// The cast is valid only after IsObject; with no owner, or an owner of another kind, the result is
// null.
CZObject* CZMacroObjectInfo::GetOwningObject() const {
  CZEntity* pOwner = GetOwnerAt(0);
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

// Reaches only the entries held now. Later ones get their object from Insert or ReadEntries.
void CZMacroObjectInfo::SetOwnerObject(CZObject* pObject) {
  for (int i = 0; i < m_Sources.GetCount(); ++i) m_Sources.GetAt(i)->SetObject(pObject);
  for (int i = 0; i < m_Targets.GetCount(); ++i) m_Targets.GetAt(i)->SetObject(pObject);
}

// Texts.

void CZMacroObjectInfo::SetSnapTypes(const char* szText) {
  // Null counts as empty text. The text is kept beside the list because getters, copies and
  // streams use the text, and the list is derived from it.
  m_SnapTypeText.AssignText(szText ? szText : "");
  m_SnapTypes.DeleteAll();
  if (!m_SnapTypeText.IsEmpty()) m_SnapTypes.Split(m_SnapTypeText.GetText(), " ", -1);
}

void CZMacroObjectInfo::SetTranslationModes(const char* szText) {
  m_TranslationModeText.AssignText(szText ? szText : "");
  // Tokens the table does not know are missing from the list but stay in the stored text, so they
  // are still returned and written.
  ParseModeList(m_TranslationModeText.GetText(), kZTranslationModeIDs, kZTranslationModeNames,
                kZManipModeNameCount, m_TranslationModes);
}

void CZMacroObjectInfo::SetRotationModes(const char* szText) {
  m_RotationModeText.AssignText(szText ? szText : "");
  ParseModeList(m_RotationModeText.GetText(), kZRotationModeIDs, kZRotationModeNames, kZManipModeNameCount,
                m_RotationModes);
}

// Two empty lists match each other, but an empty list never matches a filled one. Otherwise one
// equal token is enough, compared case-sensitively.
bool CZMacroObjectInfo::SharesSnapType(const CZStringPtrFArray& types) const {
  if (m_SnapTypes.IsEmpty() && types.IsEmpty()) return true;
  for (int i = 0; i < m_SnapTypes.GetCount(); ++i)
    for (int j = 0; j < types.GetCount(); ++j)
      if (std::strcmp(m_SnapTypes.GetAt(i)->GetText(), types.GetAt(j)->GetText()) == 0) return true;
  return false;
}

// Entries.

SZSnapEntry* CZMacroObjectInfo::GetEntryAt(int32_t nIndex) const {
  // With 3 sources and 2 targets, index 4 is target 1, and index 5 becomes target 2, for which
  // GetTargetAt returns null.
  const int32_t nSources = m_Sources.GetCount();
  if (nIndex < 0) return nullptr;
  if (nIndex < nSources) return m_Sources.GetAt(nIndex);
  return GetTargetAt(nIndex - nSources);
}

// The inverse of GetEntryAt: a target's position is raised by the number of sources. Null or an
// entry of neither list gives -1.
int32_t CZMacroObjectInfo::FindEntry(const SZSnapEntry* pEntry) const {
  if (!pEntry) return -1;
  int i = m_Sources.Find(pEntry);
  if (i >= 0) return i;
  i = m_Targets.Find(pEntry);
  return i >= 0 ? m_Sources.GetCount() + i : -1;
}

SZSnapEntry* CZMacroObjectInfo::GetEntryByParamID(int32_t nParamID) const {
  if (nParamID < kZParamMOEntryBase || nParamID > kZParamMOEntryLast) return nullptr;
  // For id 20100203 the distance from the base is 203, so k is 2 and the setting is 3. The id
  // range holds 1000 blocks of 100 ids, as many as there can be entries.
  const int32_t k = (nParamID - kZParamMOEntryBase) / kZParamMOEntryStride;
  if (k >= m_Blocks.GetCount()) return nullptr;
  // A free block holds -1, which GetEntryAt turns into null, so ids of a free block address
  // nothing.
  return GetEntryAt(m_Blocks.GetAt(k));
}

int32_t CZMacroObjectInfo::GetEntryParamBase(int32_t nIndex) const {
  // A negative index must not be searched for, since -1 would find a free block and return ids
  // that belong to no entry.
  const int k = nIndex >= 0 ? m_Blocks.FindInt(nIndex) : -1;
  return k >= 0 ? kZParamMOEntryBase + kZParamMOEntryStride * k : -1;
}

SZSnapEntry* CZMacroObjectInfo::EntryFor(int32_t nParamID, int32_t* pSetting) const {
  SZSnapEntry* pEntry = GetEntryByParamID(nParamID);
  // The setting is written only when an entry was found, so callers may use it only after a
  // non-null result.
  if (pEntry && pSetting) *pSetting = (nParamID - kZParamMOEntryBase) % kZParamMOEntryStride;
  return pEntry;
}

// Takes ownership of the entry. A target goes to the end of the numbering, but a source lands
// after the last source and moves each target up by one.
SZSnapEntry* CZMacroObjectInfo::Insert(SZSnapEntry* pEntry, int32_t* pOutIndex) {
  pEntry->SetHolder(this);
  pEntry->SetObject(GetOwningObject());
  int32_t nIndex;
  if (pEntry->IsTarget()) {
    m_Targets.Append(pEntry);
    nIndex = m_Sources.GetCount() + m_Targets.GetCount() - 1;
  } else {
    m_Sources.Append(pEntry);
    nIndex = m_Sources.GetCount() - 1;
  }
  // Must follow every append: it gives the entry its block and corrects the blocks of the targets
  // that moved.
  AssignEntrySlot(nIndex);
  if (pOutIndex) *pOutIndex = nIndex;
  return pEntry;
}

SZSnapEntry* CZMacroObjectInfo::AddSnapEntry(bool bTarget, int32_t* pOutIndex) {
  // Set first, so that a refused add leaves -1 for the caller.
  if (pOutIndex) *pOutIndex = -1;
  if (GetEntryCount() >= kZMOMaxSnapEntries) return nullptr;
  SZSnapEntry* pEntry = new SZSnapEntry(bTarget);
  pEntry->SetNature(kZSnapPointAllCorners);
  return Insert(pEntry, pOutIndex);
}

// The copy goes to the same kind of list as its source, and gets a block of its own here, whatever
// block the source has.
SZSnapEntry* CZMacroObjectInfo::AddSnapEntryCopy(const SZSnapEntry* pSource, int32_t* pOutIndex) {
  if (pOutIndex) *pOutIndex = -1;
  if (!pSource || GetEntryCount() >= kZMOMaxSnapEntries) return nullptr;
  SZSnapEntry* pEntry = new SZSnapEntry(pSource->IsTarget());
  pEntry->CopyFrom(*pSource);
  return Insert(pEntry, pOutIndex);
}

void CZMacroObjectInfo::RemoveSnapEntry(int32_t nIndex) {
  SZSnapEntry* pEntry = GetEntryAt(nIndex);
  if (!pEntry) return;
  // Runs while the entry is still in its list, because its parameters can be released only as long
  // as its index and block are valid.
  OnEntryRemoved(nIndex);
  // Links told of the removal may have changed the lists: take the entry out wherever it is now.
  if (!m_Sources.Remove(pEntry) && !m_Targets.Remove(pEntry)) return;
  delete pEntry;
}

// The blocks go together with the entries, as a block left behind would address an entry added
// later. Callers that need links and parameters released must do that first, as ClearSnapEntries
// does.
void CZMacroObjectInfo::DeleteEntries() {
  for (int i = 0; i < m_Sources.GetCount(); ++i) delete m_Sources.GetAt(i);
  for (int i = 0; i < m_Targets.GetCount(); ++i) delete m_Targets.GetAt(i);
  m_Sources.FreeBuffer();
  m_Targets.FreeBuffer();
  m_Blocks.FreeBuffer();
}

void CZMacroObjectInfo::ClearSnapEntries() {
  OnParamRemoved(kZParamMOSnapEntries);
  // ReleaseEntryParams itself leaves m_Blocks alone, so the indices still lead to their blocks
  // until DeleteEntries frees everything.
  for (int32_t i = GetEntryCount() - 1; i >= 0; --i)
    ReleaseEntryParams(i, kZParamMOEntryBase, kZParamMOEntryBase + kZSnapSetUnsnapDist);
  DeleteEntries();
}

void CZMacroObjectInfo::UpdateSnapGeometry(const CZBox3D* pBox) {
  for (int i = 0; i < m_Sources.GetCount(); ++i) m_Sources.GetAt(i)->UpdateGeometry(pBox);
  for (int i = 0; i < m_Targets.GetCount(); ++i) m_Targets.GetAt(i)->UpdateGeometry(pBox);
}

// Parameter blocks.

void CZMacroObjectInfo::AssignEntrySlot(int32_t nIndex) {
  // Links to elements of the entry list follow the same shift as the blocks below. With 2 sources,
  // 1 target and blocks {0, 1, 2}, a new source gets index 2: the target's block changes from 2 to
  // 3 and a block for the source is appended, giving {0, 1, 3, 2}. The target keeps its ids from
  // 20100200 on.
  ShiftParamElementLinks(kZParamMOSnapEntries, nIndex, 1);
  int nFree = -1;
  for (int k = 0; k < m_Blocks.GetCount(); ++k) {
    const int32_t n = m_Blocks.GetAt(k);
    if (n >= nIndex) m_Blocks.SetAt(k, n + 1);
    // Tests the value read before the shift. Free blocks are never shifted, since -1 is below any
    // index, and the lowest free one is used again before the list grows.
    if (n < 0 && nFree < 0) nFree = k;
  }
  if (nFree >= 0)
    m_Blocks.SetAt(nFree, nIndex);
  else
    m_Blocks.Append(nIndex);
}

// The two ids are given as if the entry held block 0, and the offset moves them to its real block:
// for block 2, 20100000 becomes 20100200. An entry without a block has nothing to release.
void CZMacroObjectInfo::ReleaseEntryParams(int32_t nIndex, int32_t nFirstID, int32_t nLastID) {
  const int k = nIndex >= 0 ? m_Blocks.FindInt(nIndex) : -1;
  if (k < 0) return;
  const int32_t nOffset = kZParamMOEntryStride * k;
  // The manager is told before the parameters are dropped; without a manager they are dropped all
  // the same.
  if (IZUniverseMgr* pMgr = GetUniverseMgr())
    pMgr->OnEntityElementsRemoved(this, nFirstID + nOffset, nLastID + nOffset);
  for (int32_t nID = nFirstID + nOffset; nID <= nLastID + nOffset; ++nID) DropParam(nID);
}

void CZMacroObjectInfo::OnEntryRemoved(int32_t nIndex) {
  OnParamElementRemoved(kZParamMOSnapEntries, nIndex);
  // Needs the block to still hold nIndex, so it comes before the renumbering.
  ReleaseEntryParams(nIndex, kZParamMOEntryBase, kZParamMOEntryBase + kZSnapSetUnsnapDist);
  // Looked up before the shift, which can make two blocks hold nIndex. Removing entry 1 from {0,
  // 2, 1} finds block 2; after the shift the list reads {0, 1, 1}, and a search would hit block 1,
  // which belongs to another entry.
  const int kHeld = m_Blocks.FindInt(nIndex);
  for (int k = 0; k < m_Blocks.GetCount(); ++k)
    if (m_Blocks.GetAt(k) > nIndex) m_Blocks.SetAt(k, m_Blocks.GetAt(k) - 1);
  if (kHeld < 0) return;
  // Only the last block may be taken out. Removing one in the middle would renumber those after it
  // and change their entries' parameter ids, so it is marked free instead.
  if (kHeld == m_Blocks.GetCount() - 1)
    m_Blocks.RemoveAt(kHeld);
  else
    m_Blocks.SetAt(kHeld, -1);
}

// Called with an entry rather than an index. The ids are passed on unchanged, so they must be
// relative to block 0; an entry in neither list is ignored.
void CZMacroObjectInfo::OnMemberParamsRemoved(SZSnapEntry* pEntry, int32_t nFirstID, int32_t nLastID) {
  const int32_t nIndex = FindEntry(pEntry);
  if (nIndex >= 0) ReleaseEntryParams(nIndex, nFirstID, nLastID);
}

// Entity.

void CZMacroObjectInfo::Reset() {
  // Drops the entries without telling any links. The texts, mode lists and flags are not changed
  // here.
  DeleteEntries();
  CZMacroObjectInfoBase::Reset();
}

// Goes through the setters so that the lists are rebuilt from the texts. Entries are appended to
// those already held, so AssignFrom empties the lists first. Blocks are handed out anew, which
// means an entry's parameter ids can differ from those in the source.
void CZMacroObjectInfo::CopyMacroDataFrom(const CZMacroObjectInfo& other) {
  SetSnapTypes(other.m_SnapTypeText.GetText());
  SetTranslationModes(other.m_TranslationModeText.GetText());
  SetRotationModes(other.m_RotationModeText.GetText());
  m_nFlags = other.m_nFlags;
  for (int i = 0; i < other.m_Sources.GetCount(); ++i) AddSnapEntryCopy(other.m_Sources.GetAt(i));
  for (int i = 0; i < other.m_Targets.GetCount(); ++i) AddSnapEntryCopy(other.m_Targets.GetAt(i));
}

void CZMacroObjectInfo::CopyFrom(const CZEntity* pSource) {
  const CZMacroObjectInfo* pOther = ZKindCast<CZMacroObjectInfo>(pSource);
  if (!pOther || pOther == this) return;
  CZMacroObjectInfoBase::CopyFrom(pSource);
  CopyMacroDataFrom(*pOther);
}

void CZMacroObjectInfo::AssignFrom(const CZEntity* pSource) {
  const CZMacroObjectInfo* pOther = ZKindCast<CZMacroObjectInfo>(pSource);
  // Without the self test, RemoveCustomParams would wipe the very data about to be copied.
  if (!pOther || pOther == this) return;
  RemoveCustomParams();
  CopyEntityDataFrom(pSource);
  CopyMacroDataFrom(*pOther);
}

void CZMacroObjectInfo::RemoveCustomParams() {
  // Uses the releasing form of the removal, so links and parameters of the entries go too. The
  // flags and the id stay.
  ClearSnapEntries();
  SetSnapTypes(nullptr);
  SetTranslationModes(nullptr);
  SetRotationModes(nullptr);
  CZMacroObjectInfoBase::RemoveCustomParams();
}

// Parameters.

uint32_t CZMacroObjectInfo::GetParamType(int32_t nParamID) {
  int32_t s = 0;
  // The parameter methods below begin the same way: an id whose block holds an entry is answered
  // by that entry, with s as the setting within the block.
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) return pEntry->GetParamType(s);
  switch (nParamID) {
    case kZParamMOSnapTypes:
    case kZParamMOTranslationModes:
    case kZParamMORotationModes:
      return kZValueString;
    case kZParamMOSelectable:
    case kZParamMOSelected:
    case kZParamMOObstacle:
    case kZParamMOColliding:
      return kZValueBool;
    case kZParamMacroInfoID:
      return kZValueLong;
    // The entry list has elements but no value of its own.
    case kZParamMOSnapEntries:
      return kZValueEmpty;
    default:
      return CZMacroObjectInfoBase::GetParamType(nParamID);
  }
}

bool CZMacroObjectInfo::IsParamWritable(int32_t nParamID) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) return pEntry->IsParamWritable(s);
  if (IsOwnParam(nParamID))
    return nParamID != kZParamMOSelected && nParamID != kZParamMacroInfoID && nParamID != kZParamMOColliding;
  return nParamID != kZParamAll;
}

bool CZMacroObjectInfo::IsParamAnimatable(int32_t nParamID) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) return pEntry->IsParamAnimatable(s);
  if (IsOwnParam(nParamID))
    return nParamID != kZParamMOSelected && nParamID != kZParamMacroInfoID && nParamID != kZParamMOColliding;
  return nParamID != kZParamAll;
}

// The elements are numbered as in GetEntryAt, sources before targets.
int CZMacroObjectInfo::GetParamElemCount(int32_t nParamID) {
  return nParamID == kZParamMOSnapEntries ? GetEntryCount() : 1;
}

bool CZMacroObjectInfo::GetParamBool(int32_t nParamID) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) return pEntry->GetParamBool(s);
  switch (nParamID) {
    case kZParamMOSelectable:
      return HasFlag(kZMacroInfoSelectable);
    case kZParamMOSelected:
      return HasFlag(kZMacroInfoSelected);
    case kZParamMOObstacle:
      return HasFlag(kZMacroInfoObstacle);
    case kZParamMOColliding:
      return HasFlag(kZMacroInfoColliding);
    default:
      return CZMacroObjectInfoBase::GetParamBool(nParamID);
  }
}

void CZMacroObjectInfo::SetParamBool(int32_t nParamID, bool bValue) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    pEntry->SetParamBool(s, bValue);
    return;
  }
  switch (nParamID) {
    case kZParamMOSelectable:
      SetFlag(kZMacroInfoSelectable, bValue);
      return;
    case kZParamMOObstacle:
      SetFlag(kZMacroInfoObstacle, bValue);
      return;
    case kZParamMOSelected:
    case kZParamMOColliding:
      return;  // set by the selection and the placement engine only
    default:
      CZMacroObjectInfoBase::SetParamBool(nParamID, bValue);
  }
}

int32_t CZMacroObjectInfo::GetParamLong(int32_t nParamID, int32_t nSpace) {
  int32_t s = 0;
  // nSpace goes only to the base class; entries are asked without it, here and in the float,
  // vector, orientation and string methods.
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) return pEntry->GetParamLong(s);
  if (nParamID == kZParamMacroInfoID) return m_nID;
  return CZMacroObjectInfoBase::GetParamLong(nParamID, nSpace);
}

void CZMacroObjectInfo::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    pEntry->SetParamLong(s, nValue);
    return;
  }
  // Writes to the id are dropped silently; SetID changes it.
  if (nParamID == kZParamMacroInfoID) return;
  CZMacroObjectInfoBase::SetParamLong(nParamID, nSpace, nValue);
}

float CZMacroObjectInfo::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) return pEntry->GetParamFloat(s);
  return CZMacroObjectInfoBase::GetParamFloat(nParamID, nSpace);
}

void CZMacroObjectInfo::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    pEntry->SetParamFloat(s, fValue);
    return;
  }
  CZMacroObjectInfoBase::SetParamFloat(nParamID, nSpace, fValue);
}

void CZMacroObjectInfo::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    pEntry->GetParamVct3(s, out);
    return;
  }
  CZMacroObjectInfoBase::GetParamVct3(nParamID, nSpace, out);
}

void CZMacroObjectInfo::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    pEntry->SetParamVct3(s, value);
    return;
  }
  CZMacroObjectInfoBase::SetParamVct3(nParamID, nSpace, value);
}

void CZMacroObjectInfo::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    pEntry->GetParamOri(s, out);
    return;
  }
  CZMacroObjectInfoBase::GetParamOri(nParamID, nSpace, out);
}

void CZMacroObjectInfo::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    pEntry->SetParamOri(s, value);
    return;
  }
  CZMacroObjectInfoBase::SetParamOri(nParamID, nSpace, value);
}

// Returns the text as it was set, including mode tokens that ParseModeList dropped.
const char* CZMacroObjectInfo::GetParamString(int32_t nParamID, int32_t nSpace) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) return pEntry->GetParamString(s);
  switch (nParamID) {
    case kZParamMOSnapTypes:
      return m_SnapTypeText.GetText();
    case kZParamMOTranslationModes:
      return m_TranslationModeText.GetText();
    case kZParamMORotationModes:
      return m_RotationModeText.GetText();
    default:
      return CZMacroObjectInfoBase::GetParamString(nParamID, nSpace);
  }
}

void CZMacroObjectInfo::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  int32_t s = 0;
  if (SZSnapEntry* pEntry = EntryFor(nParamID, &s)) {
    // The snap types are the only entry setting that can be set as a string; others are ignored
    // and do not reach the base class.
    if (s == kZSnapSetSnapType) pEntry->SetSnapTypes(szValue);
    return;
  }
  switch (nParamID) {
    case kZParamMOSnapTypes:
      SetSnapTypes(szValue);
      return;
    case kZParamMOTranslationModes:
      SetTranslationModes(szValue);
      return;
    case kZParamMORotationModes:
      SetRotationModes(szValue);
      return;
    default:
      CZMacroObjectInfoBase::SetParamString(nParamID, nSpace, szValue);
  }
}

// For the entry list the changed mark is kept in each entry, and nIndex is the index across both
// lists. An index out of range is ignored.
void CZMacroObjectInfo::SetParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamMOSnapEntries) {
    CZMacroObjectInfoBase::SetParamChanged(nParamID, nIndex);
    return;
  }
  if (SZSnapEntry* pEntry = GetEntryAt(nIndex)) pEntry->SetChanged(true);
}

void CZMacroObjectInfo::ClearParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamMOSnapEntries) {
    CZMacroObjectInfoBase::ClearParamChanged(nParamID, nIndex);
    return;
  }
  if (SZSnapEntry* pEntry = GetEntryAt(nIndex)) pEntry->SetChanged(false);
}

bool CZMacroObjectInfo::IsParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamMOSnapEntries) return CZMacroObjectInfoBase::IsParamChanged(nParamID, nIndex);
  const SZSnapEntry* pEntry = GetEntryAt(nIndex);
  return pEntry && pEntry->IsChanged();
}

bool CZMacroObjectInfo::HasChangedParams() {
  if (CZMacroObjectInfoBase::HasChangedParams()) return true;
  // Entries keep their own marks, so they must be asked as well as the base class.
  for (int32_t i = 0; i < GetEntryCount(); ++i)
    if (GetEntryAt(i)->IsChanged()) return true;
  return false;
}

// Stream.

int CZMacroObjectInfo::WriteData(CZOStream& stream) {
  int nResult = CZMacroObjectInfoBase::WriteData(stream);
  if (nResult < 0) return nResult;
  // Writes the whole flag byte; ReadData masks out the session bits.
  nResult = stream.WriteByte(m_nFlags);
  if (nResult >= 0) nResult = stream.WriteCString(m_SnapTypeText.GetText());
  if (nResult >= 0) nResult = stream.WriteCString(m_TranslationModeText.GetText());
  if (nResult >= 0) nResult = stream.WriteCString(m_RotationModeText.GetText());
  if (nResult < 0) return nResult;
  nResult = stream.WriteInt32(m_Sources.GetCount());
  for (int i = 0; nResult >= 0 && i < m_Sources.GetCount(); ++i) nResult = m_Sources.GetAt(i)->Write(stream);
  if (nResult >= 0) nResult = stream.WriteInt32(m_Targets.GetCount());
  for (int i = 0; nResult >= 0 && i < m_Targets.GetCount(); ++i) nResult = m_Targets.GetAt(i)->Write(stream);
  // Blocks are stored, free ones included, so that each entry has the same parameter ids after
  // loading.
  if (nResult >= 0) nResult = stream.WriteInt32(m_Blocks.GetCount());
  for (int k = 0; nResult >= 0 && k < m_Blocks.GetCount(); ++k)
    nResult = stream.WriteInt32(m_Blocks.GetAt(k));
  return nResult;
}

int CZMacroObjectInfo::ReadEntries(CZIStream& stream, bool bTargets) {
  int32_t nCount = 0;
  int nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // A count of zero or less leaves the list empty and is no error.
  if (nCount <= 0) return nResult;
  // Checked before anything is allocated: both lists together hold at most 1000.
  if (nCount > kZMOMaxSnapEntries - GetEntryCount() || nCount * kMinEntryBytes > stream.GetBytesLeft())
    return kZReadError;
  // The limit counts what is already read: after 600 sources, 400 targets pass and 401 fail. The
  // size test needs 3 bytes an entry, so a count of 100 fails with fewer than 300 bytes left.
  CZSnapEntryPtrFArray& list = bTargets ? m_Targets : m_Sources;
  list.Reserve(nCount);
  CZObject* pObject = GetOwningObject();
  for (int32_t i = 0; i < nCount; ++i) {
    SZSnapEntry* pEntry = new SZSnapEntry(bTargets);
    nResult = pEntry->Read(stream);
    // Only the entry that failed is deleted here; those read before it are in the list and remain
    // owned by it.
    if (nResult < 0) {
      delete pEntry;
      return nResult;
    }
    // Does the wiring of Insert but assigns no block, because ReadData takes the blocks from the
    // stream.
    pEntry->SetHolder(this);
    pEntry->SetObject(pObject);
    list.Append(pEntry);
  }
  return nResult;
}

int CZMacroObjectInfo::ReadData(CZIStream& stream) {
  int nResult = kZOk;
  // The base data is read only above 3.0.38, and the two mode texts from 3.0.40 on. A 3.0.39
  // stream thus has the base data but no modes, and the modes held before stay as they are.
  if (stream.IsVersionNewerThan(3, 0, 38)) {
    nResult = CZMacroObjectInfoBase::ReadData(stream);
    if (nResult < 0) return nResult;
  }
  uint8_t nFlags = 0;
  nResult = stream.ReadByte(nFlags);
  if (nResult < 0) return nResult;
  // The selection and the collision state belong to the session, never to the stream.
  m_nFlags = static_cast<uint8_t>(nFlags & ~(kZMacroInfoSelected | kZMacroInfoColliding));
  const char* szText = nullptr;
  nResult = stream.ReadCString(&szText);
  if (nResult < 0) return nResult;
  SetSnapTypes(szText);
  if (!stream.IsVersionOlderThan(3, 0, 40)) {
    nResult = stream.ReadCString(&szText);
    if (nResult < 0) return nResult;
    SetTranslationModes(szText);
    nResult = stream.ReadCString(&szText);
    if (nResult < 0) return nResult;
    SetRotationModes(szText);
  }
  // Must come before ReadEntries, whose limit counts the entries held, and empties the blocks for
  // the loop that appends to them.
  DeleteEntries();
  nResult = ReadEntries(stream, false);
  if (nResult < 0) return nResult;
  nResult = ReadEntries(stream, true);
  if (nResult < 0) return nResult;
  int32_t nBlocks = 0;
  nResult = stream.ReadInt32(nBlocks);
  // Without stored blocks the entries can be reached by index, but GetEntryParamBase gives -1 for
  // them.
  if (nResult < 0 || nBlocks <= 0) return nResult;
  if (nBlocks > kZMOMaxSnapEntries || nBlocks * int64_t{4} > stream.GetBytesLeft()) return kZReadError;
  m_Blocks.Reserve(nBlocks);
  // Taken after both lists are read, since block values index across sources and targets.
  const int32_t nEntries = GetEntryCount();
  for (int32_t k = 0; k < nBlocks; ++k) {
    int32_t nIndex = -1;
    nResult = stream.ReadInt32(nIndex);
    if (nResult < 0) return nResult;
    // A block must address an entry read, and no entry two blocks: else it is free.
    if (nIndex < 0 || nIndex >= nEntries || m_Blocks.FindInt(nIndex) >= 0) nIndex = -1;
    // A bad value is stored as free rather than skipped, so later blocks keep their numbers and
    // ids. With 3 entries, the values {0, 5, 0, 1} become {0, -1, -1, 1}: 5 is out of range and
    // the second 0 is a duplicate.
    m_Blocks.Append(nIndex);
  }
  return nResult;
}
