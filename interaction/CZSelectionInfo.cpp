/*
 * Keeps the list of selected objects as linked records, and keeps the selected flag in each
 * object's info, the id texts and the lists of shared modes in step with it. A gesture starts with
 * BeginChanges, which empties the two change texts. It then goes through ApplyToObject or
 * ApplyToList to Select, Unselect and UnselectAll, where entries are added or dropped. Picking
 * helpers climb first parents to turn a hit object into the macro object to select. UpdateBBox
 * must run before DrawGizmo, which draws the stored box without recomputing it when there are
 * several entries.
 */
#include "CZSelectionInfo.h"

#include <cmath>

#include "CZBBoxUpdater.h"
#include "CZCompositeObject.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZMacroObjectInfoBase.h"
#include "CZMaterial.h"
#include "CZMatrix4.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "SZDisplayOptions.h"
#include "SZEntityAddr.h"
#include "ZDrawRoutines.h"

namespace {

// A walk up first parents never needs more steps than this; a longer one is a loop.
constexpr int kMaxClimb = 1 << 16;

// Infinities fail here as well as NaN. The check comes before Clamp in both callers, so that a
// broken component is refused rather than clamped into a valid-looking colour.
bool IsFiniteColor(const CZColor& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
}

const char* const* ModeNames(bool bRotation) {
  return bRotation ? kZRotationModeNames : kZTranslationModeNames;
}

const int32_t* ModeIDs(bool bRotation) {
  return bRotation ? kZRotationModeIDs : kZTranslationModeIDs;
}

const CZIntFArray* ModesOf(const CZMacroObjectInfoBase* pInfo, bool bRotation) {
  return bRotation ? pInfo->GetRotationModes() : pInfo->GetTranslationModes();
}

}  // namespace

CZSelectionInfo::CZSelectionInfo()
    : m_AlertColor(1.0f, 0.0f, 0.0f, 1.0f),
      m_bDrawBox(true),
      m_bDrawCorners(true),
      m_pMaterial(nullptr),
      m_nModesLiveCount(0) {}

CZSelectionInfo::~CZSelectionInfo() {
  for (int i = m_Entries.GetCount() - 1; i >= 0; --i) DeleteEntry(i);
}

// Entries go from the back because DeleteEntry closes the gap behind it. The mode lists, their
// texts and m_nModesLiveCount are cleared together: a count left over from before would make the
// next Select trust lists that no longer exist.
void CZSelectionInfo::Reset() {
  for (int i = m_Entries.GetCount() - 1; i >= 0; --i) DeleteEntry(i);
  m_Entries.FreeBuffer();
  for (int i = 0; i < 2; ++i) m_CommonModes[i].FreeBuffer();
  m_nModesLiveCount = 0;
  m_CommonTranslationModes.Empty();
  m_CommonRotationModes.Empty();
  SetMaterial(nullptr, false);
  CZSelectionInfoBase::Reset();
}

// ---- Parameters ----

uint32_t CZSelectionInfo::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSelEntryCount:
      return kZValueLong;
    case kZParamSelSelectedIDs:
    case kZParamSelNewlySelectedIDs:
    case kZParamSelUnselectedIDs:
    case kZParamSelTranslationModes:
    case kZParamSelRotationModes:
      return kZValueString;
    case kZParamSelDrawBox:
    case kZParamSelDrawCorners:
      return kZValueBool;
    case kZParamSelAlertColor:
      return kZValueColor;
    default:
      return CZSelectionInfoBase::GetParamType(nParamID);
  }
}

// The count, the id texts and the mode texts are results of Select and Unselect, so writing them
// from outside is refused. The drawing switches and the alert colour are plain settings. Ids not
// listed here are left to the base class.
bool CZSelectionInfo::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSelEntryCount:
    case kZParamSelSelectedIDs:
    case kZParamSelNewlySelectedIDs:
    case kZParamSelUnselectedIDs:
    case kZParamSelTranslationModes:
    case kZParamSelRotationModes:
      return false;
    case kZParamSelDrawBox:
    case kZParamSelDrawCorners:
    case kZParamSelAlertColor:
      return true;
    default:
      return CZSelectionInfoBase::IsParamWritable(nParamID);
  }
}

bool CZSelectionInfo::IsParamAnimatable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSelEntryCount:
    case kZParamSelSelectedIDs:
    case kZParamSelNewlySelectedIDs:
    case kZParamSelUnselectedIDs:
    case kZParamSelTranslationModes:
    case kZParamSelRotationModes:
      return false;
    case kZParamSelDrawBox:
    case kZParamSelDrawCorners:
    case kZParamSelAlertColor:
      return true;
    default:
      return CZSelectionInfoBase::IsParamAnimatable(nParamID);
  }
}

bool CZSelectionInfo::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamSelDrawBox) return m_bDrawBox;
  if (nParamID == kZParamSelDrawCorners) return m_bDrawCorners;
  return CZSelectionInfoBase::GetParamBool(nParamID);
}

void CZSelectionInfo::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSelDrawBox) {
    m_bDrawBox = bValue;
  } else if (nParamID == kZParamSelDrawCorners) {
    m_bDrawCorners = bValue;
  } else {
    CZSelectionInfoBase::SetParamBool(nParamID, bValue);
  }
}

int32_t CZSelectionInfo::GetParamLong(int32_t nParamID, int32_t nSpace) {
  // This counts records, including those whose object has been deleted since. HasSelectedObjects
  // tells whether a living object is left.
  if (nParamID == kZParamSelEntryCount) return m_Entries.GetCount();
  return CZSelectionInfoBase::GetParamLong(nParamID, nSpace);
}

void CZSelectionInfo::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  if (nParamID == kZParamSelAlertColor) {
    out = m_AlertColor;
    return;
  }
  CZSelectionInfoBase::GetParamColor(nParamID, nSpace, out);
}

void CZSelectionInfo::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (nParamID != kZParamSelAlertColor) {
    CZSelectionInfoBase::SetParamColor(nParamID, nSpace, value);
    return;
  }
  if (!IsFiniteColor(value)) return;
  m_AlertColor = value;
  m_AlertColor.Clamp();
}

const char* CZSelectionInfo::GetParamString(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamSelSelectedIDs:
      return m_SelectedIDs.GetText();
    case kZParamSelNewlySelectedIDs:
      return m_NewlySelectedIDs.GetText();
    case kZParamSelUnselectedIDs:
      return m_UnselectedIDs.GetText();
    case kZParamSelTranslationModes:
      return m_CommonTranslationModes.GetText();
    case kZParamSelRotationModes:
      return m_CommonRotationModes.GetText();
    default:
      return CZSelectionInfoBase::GetParamString(nParamID, nSpace);
  }
}

// ---- Stream ----

int CZSelectionInfo::WriteData(CZOStream& stream) {
  int nResult = CZSelectionInfoBase::WriteData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteFlags2(m_bDrawBox, m_bDrawCorners)) < 0) return nResult;
  for (int i = 0; i < 4 && nResult >= 0; ++i) nResult = stream.WriteFloat(m_AlertColor[i]);
  return nResult;
}

// The base data and the two flags come first, in the order WriteData puts them. The flags go
// straight into the members, while the colour is checked in a local before it replaces the current
// one.
int CZSelectionInfo::ReadData(CZIStream& stream) {
  int nResult = CZSelectionInfoBase::ReadData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.ReadFlags2(m_bDrawBox, m_bDrawCorners)) < 0) return nResult;
  // Streams up to 3.0.45 are read as ending after the flags, so the alert colour keeps the value
  // it already has. Reading on would take bytes that belong to the next record.
  if (!stream.IsVersionNewerThan(3, 0, 45)) return nResult;
  float rgba[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && nResult >= 0; ++i) nResult = stream.ReadFloat(rgba[i]);
  if (nResult < 0) return nResult;
  CZColor color;
  color[0] = rgba[0], color[1] = rgba[1], color[2] = rgba[2], color[3] = rgba[3];
  if (!IsFiniteColor(color)) return kZReadError;
  color.Clamp();
  m_AlertColor = color;
  return nResult;
}

int CZSelectionInfo::WriteReferences(CZOStream& stream) {
  int nResult = CZSelectionInfoBase::WriteReferences(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteBool(m_pMaterial != nullptr)) < 0) return nResult;
  // This number carries nothing, but ReadReferences reads one in the same place. Both sides must
  // keep it, or the material reference after it would be read from the wrong position.
  if ((nResult = stream.WriteLong(0)) < 0) return nResult;
  if (!m_pMaterial) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pMaterial);
}

int CZSelectionInfo::ReadReferences(CZIStream& stream) {
  int nResult = CZSelectionInfoBase::ReadReferences(stream);
  if (nResult < 0) return nResult;
  bool bHasMaterial = false;
  int32_t nIgnored = 0;
  if ((nResult = stream.ReadBool(bHasMaterial)) < 0) return nResult;
  if ((nResult = stream.ReadLong(nIgnored)) < 0) return nResult;
  if (!bHasMaterial) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  if ((nResult = pMgr->ReadEntityReference(stream, kZClassMaterial, &pEntity)) < 0) return nResult;
  // An entity of another kind casts to null and leaves the present material alone; the read still
  // succeeds.
  if (CZProperty* pMaterial = ZKindCast<CZProperty>(pEntity)) SetMaterial(pMaterial, false);
  return nResult;
}

void CZSelectionInfo::ReleaseShared(CZEntity* pShared) {
  // The material is let go before the base class handles the release, so m_pMaterial does not
  // outlast the shared property it points to.
  if (pShared && pShared == m_pMaterial) SetMaterial(nullptr, false);
  CZSelectionInfoBase::ReleaseShared(pShared);
}

// Changes the material and registers this object as one of its owners. With bKeepOld the link to
// the old property is not detached here, so the caller must account for it. Setting the same
// material again does nothing, which avoids a second attach.
void CZSelectionInfo::SetMaterial(CZProperty* pMaterial, bool bKeepOld) {
  if (pMaterial == m_pMaterial) return;
  if (!bKeepOld && m_pMaterial) DetachFromProperty(m_pMaterial);
  m_pMaterial = pMaterial;
  if (pMaterial) AttachToProperty(pMaterial);
}

void CZSelectionInfo::Init(CZProperty* pState) {
  SetKinematicState(pState);
  SetFlag(kZObjFlag1, false);
}

// ---- Lookups ----

CZMacroObjectInfoBase* CZSelectionInfo::InfoOf(const CZObject* pObject) {
  // The flag is tested before the info is asked for, so null and ordinary objects both give null.
  // Most methods here rely on this and test only the result.
  return pObject && pObject->HasFlag(kZObjFlagMacroInfo) ? pObject->GetMacroObjectInfo() : nullptr;
}

bool CZSelectionInfo::IsMacroObject(const CZObject* pObject) {
  return InfoOf(pObject) != nullptr;
}

bool CZSelectionInfo::IsSelectedMacro(const CZObject* pObject) {
  CZMacroObjectInfoBase* pInfo = InfoOf(pObject);
  return pInfo && (pInfo->GetInfoFlags() & kZMacroInfoSelected) != 0;
}

// Starts at the object itself, so a selectable object is its own owner. The climb follows parent 0
// only; an object reachable only through another parent is not found. The step limit ends the walk
// if the parents form a loop.
CZObject* CZSelectionInfo::FindSelectableOwner(CZObject* pObject) {
  CZObject* p = pObject;
  for (int n = 0; p && n < kMaxClimb; ++n, p = p->GetParentAt(0)) {
    CZMacroObjectInfoBase* pInfo = InfoOf(p);
    if (pInfo && (pInfo->GetInfoFlags() & kZMacroInfoSelectable)) return p;
  }
  return nullptr;
}

CZObject* CZSelectionInfo::FindSelectedOwner(CZObject* pObject) {
  CZObject* p = pObject;
  for (int n = 0; p && n < kMaxClimb; ++n, p = p->GetParentAt(0))
    if (IsSelectedMacro(p)) return p;
  return nullptr;
}

// Finds what a press selects, moving one level out for each level already selected. Take a shape
// in a wheel in a car, with wheel and car selectable. With nothing selected the result is the
// wheel; with the wheel selected it is the car; with the car selected nothing lies above, so it
// falls back to the wheel.
CZObject* CZSelectionInfo::FindPickTarget(CZObject* pObject) {
  CZObject* pOwner = FindSelectableOwner(pObject);
  if (!pOwner) return nullptr;
  CZObject* pCandidate = pOwner;
  for (int n = 0; n < kMaxClimb; ++n) {
    CZObject* pSelected = FindSelectedOwner(pCandidate);
    if (!pSelected) return pCandidate;
    // The search resumes above the selected object, not above the candidate, so levels inside a
    // selected group are skipped and each round starts higher up.
    CZObject* pAbove = FindSelectableOwner(pSelected->GetParentAt(0));
    if (!pAbove) return pOwner;
    pCandidate = pAbove;
  }
  return pOwner;
}

// Keeps out free of duplicates and of pairs where one object contains the other. For the list a,
// x, G, where G contains a, out grows to a, x; then G removes a and is appended, leaving x, G. A
// later member of G is skipped.
void CZSelectionInfo::ResolvePickList(const CZPtrFArray<CZObject>& objects, bool bClimb,
                                      CZPtrFArray<CZObject>& out) {
  out.RemoveAll();
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pTarget = bClimb ? FindPickTarget(objects.GetAt(i)) : FindSelectableOwner(objects.GetAt(i));
    if (!pTarget || out.Contains(pTarget)) continue;
    bool bInside = false;
    for (int j = 0; j < out.GetCount() && !bInside; ++j) bInside = pTarget->HasAncestor(out.GetAt(j));
    if (bInside) continue;
    // A group added after its members takes their place.
    for (int j = out.GetCount() - 1; j >= 0; --j)
      if (out.GetAt(j)->HasAncestor(pTarget)) out.RemoveAt(j);
    out.Append(pTarget);
  }
}

// ---- Entries and texts ----

CZObject* CZSelectionInfo::GetEntryObject(int i) const {
  if (i < 0 || i >= m_Entries.GetCount()) return nullptr;
  // The cast holds because Select is the one place that adds records, and it links them to a
  // CZObject.
  return static_cast<CZObject*>(m_Entries.GetAt(i)->m_pEntity);
}

bool CZSelectionInfo::HasSelectedObjects() const {
  for (int i = 0; i < m_Entries.GetCount(); ++i)
    if (m_Entries.GetAt(i)->m_pEntity) return true;
  return false;
}

int CZSelectionInfo::FindEntry(const CZObject* pObject) const {
  // Without this test a null argument would match the first entry whose object was deleted.
  if (!pObject) return -1;
  for (int i = 0; i < m_Entries.GetCount(); ++i)
    if (m_Entries.GetAt(i)->m_pEntity == pObject) return i;
  return -1;
}

// The record is unlinked before it is freed, so the object is not left linked to dead memory.
// Later entries move down by one, which is why loops that delete run from the last index to the
// first.
void CZSelectionInfo::DeleteEntry(int i) {
  SZEntityAddr* pAddr = m_Entries.GetAt(i);
  pAddr->Unlink();
  delete pAddr;
  m_Entries.RemoveAt(i);
}

// Appends the object's id after a space if the text already holds one, so ids 12 and 7 read "12
// 7". An object without info adds nothing, not even the space.
void CZSelectionInfo::AppendID(CZString& text, const CZObject* pObject) {
  CZMacroObjectInfoBase* pInfo = InfoOf(pObject);
  if (!pInfo) return;
  if (!text.IsEmpty()) text.AppendChar(' ');
  text.AppendLong(pInfo->GetParamLong(kZParamMacroInfoID, 0));
}

void CZSelectionInfo::RebuildSelectedIDs() {
  m_SelectedIDs.Empty();
  for (int i = 0; i < m_Entries.GetCount(); ++i) AppendID(m_SelectedIDs, GetEntryObject(i));
}

// Recomputes one list from all entries. This is needed whenever an object leaves: if A allows
// modes 1 and 2 and B only 1, the shared list is 1, and dropping B must bring 2 back, which
// narrowing cannot do.
void CZSelectionInfo::UpdateCommonModes(bool bRotation) {
  CZIntFArray& common = m_CommonModes[bRotation ? 1 : 0];
  // Needed for a selection with no living object, where the loop never reaches
  // IntersectCommonModes and the old list would stay.
  common.RemoveAll();
  int nLive = 0;
  for (int e = 0; e < m_Entries.GetCount(); ++e) {
    CZMacroObjectInfoBase* pInfo = InfoOf(GetEntryObject(e));
    if (!pInfo) continue;
    IntersectCommonModes(bRotation, pInfo, nLive++);
  }
  m_nModesLiveCount = nLive;
  RebuildModeText(bRotation);
}

// Narrows the list by one more object; nBefore is the number of objects already taken into
// account. An object without a mode list allows nothing, so it empties the result.
void CZSelectionInfo::IntersectCommonModes(bool bRotation, const CZMacroObjectInfoBase* pInfo, int nBefore) {
  CZIntFArray& common = m_CommonModes[bRotation ? 1 : 0];
  const CZIntFArray* pModes = ModesOf(pInfo, bRotation);
  if (nBefore == 0) {
    // The first object's list, in its order.
    common.RemoveAll();
    for (int i = 0; pModes && i < pModes->GetCount(); ++i) common.Append(pModes->GetAt(i));
    return;
  }
  // A mode survives while every later object allows it.
  int nKept = 0;
  // Survivors are moved forward in place, which works because nKept never passes i. With the list
  // 1, 2, 3, 4 and an object allowing 4 and 2, modes 2 and 4 land in slots 0 and 1 and the last
  // two slots are cut off.
  for (int i = 0; i < common.GetCount(); ++i)
    if (pModes && pModes->Find(common.GetAt(i)) >= 0) common.SetAt(nKept++, common.GetAt(i));
  while (common.GetCount() > nKept) common.RemoveAt(common.GetCount() - 1);
}

void CZSelectionInfo::RebuildModeText(bool bRotation) {
  CZString& text = bRotation ? m_CommonRotationModes : m_CommonTranslationModes;
  const CZIntFArray& common = m_CommonModes[bRotation ? 1 : 0];
  text.Empty();
  const char* const* pNames = ModeNames(bRotation);
  const int32_t* pIDs = ModeIDs(bRotation);
  // Names and ids are parallel tables with kZManipModeNameCount entries each. The text follows the
  // order of the list, not of the tables, and a mode without a table entry is left out.
  for (int i = 0; i < common.GetCount(); ++i) {
    for (int k = 0; k < kZManipModeNameCount; ++k) {
      if (pIDs[k] != common.GetAt(i)) continue;
      if (!text.IsEmpty()) text.AppendChar(' ');
      text.AppendText(pNames[k]);
      break;
    }
  }
}

// ---- Gestures ----

void CZSelectionInfo::BeginChanges() {
  m_NewlySelectedIDs.Empty();
  m_UnselectedIDs.Empty();
}

// Adds the object at the end unless it is already there, so selection order is kept and no object
// has two entries. Objects without macro info are ignored.
void CZSelectionInfo::Select(CZObject* pObject) {
  CZMacroObjectInfoBase* pInfo = InfoOf(pObject);
  if (!pInfo) return;
  // One walk: whether it is there, and how many entries still have their object.
  bool bFound = false;
  int nLive = 0;
  for (int i = 0; i < m_Entries.GetCount() && !bFound; ++i) {
    CZEntity* pEntity = m_Entries.GetAt(i)->m_pEntity;
    bFound = pEntity == pObject;
    nLive += pEntity != nullptr;
  }
  if (!bFound) {
    SZEntityAddr* pAddr = new SZEntityAddr();
    pAddr->InitForEntity(pObject);
    // The entry is appended before the modes are updated, because the full recomputation below
    // reads the entries and must include the new object.
    m_Entries.Append(pAddr);
    AppendID(m_SelectedIDs, pObject);
    AppendID(m_NewlySelectedIDs, pObject);
    EnsureGroupBoxUpdater(pObject);
    // The mode lists were made from m_nModesLiveCount objects. If that was 3 and 3 are still
    // alive, narrowing by the new object is enough. If one was deleted, nLive is 2 and its
    // restrictions must be lifted by starting over.
    if (nLive == m_nModesLiveCount) {
      // The lists so far stand: the new object only narrows them.
      IntersectCommonModes(false, pInfo, nLive);
      IntersectCommonModes(true, pInfo, nLive);
      m_nModesLiveCount = nLive + 1;
      RebuildModeText(false);
      RebuildModeText(true);
    } else {
      // An object selected before was deleted since: recompute from the entries.
      UpdateCommonModes(false);
      UpdateCommonModes(true);
    }
  }
  // The flag is set even when the entry existed, so that flag and list agree after the call.
  pInfo->SetSelectedFlag(true);
}

void CZSelectionInfo::EnsureGroupBoxUpdater(CZObject* pObject) {
  // A selected group shows its members' box: something must keep it current.
  CZCompositeObject* pGroup = pObject->IsComposite() ? ZKindCast<CZCompositeObject>(pObject) : nullptr;
  // Nothing is done for objects that are not composite, or for a group that already has a box
  // updater writing to it; otherwise each new selection of the same group would add another one.
  if (!pGroup || pGroup->FindWriterProcessor(kZClassBBoxUpdater, -1, 0) >= 0) return;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZProcessor* pProcessor = pMgr ? pMgr->CreateProcessor(kZClassBBoxUpdater) : nullptr;
  if (!pProcessor) return;
  CZBBoxUpdater* pUpdater = ZKindCast<CZBBoxUpdater>(pProcessor);
  // A processor of an unexpected kind goes back to the manager that created it and is not added to
  // the world.
  if (!pUpdater) {
    pMgr->DeleteProcessor(pProcessor);
    return;
  }
  pUpdater->Init(pGroup);
  pMgr->AddProcessorToCurrentWorld(pUpdater, true);
}

// Takes the object out of the list and clears its flag. The flag is cleared even if no entry was
// found, so a stray mark does not survive. The id text is rebuilt from the entries, as an id
// cannot simply be cut from its end.
void CZSelectionInfo::Unselect(CZObject* pObject) {
  if (!pObject) return;
  int i = FindEntry(pObject);
  if (i >= 0) {
    DeleteEntry(i);
    RebuildSelectedIDs();
    AppendID(m_UnselectedIDs, pObject);
    UpdateCommonModes(false);
    UpdateCommonModes(true);
  }
  if (CZMacroObjectInfoBase* pInfo = InfoOf(pObject)) pInfo->SetSelectedFlag(false);
}

// Runs from the last entry to the first, so the unselected ids appear in reverse selection order.
// Entries whose object was deleted are dropped without reporting an id, since there is no info
// left to ask.
void CZSelectionInfo::UnselectAll() {
  for (int i = m_Entries.GetCount() - 1; i >= 0; --i) {
    CZObject* pObject = GetEntryObject(i);
    if (pObject) {
      m_Entries.GetAt(i)->Unlink();
      if (CZMacroObjectInfoBase* pInfo = InfoOf(pObject)) pInfo->SetSelectedFlag(false);
      AppendID(m_UnselectedIDs, pObject);
    }
    DeleteEntry(i);
  }
  m_Entries.RemoveAll();
  m_SelectedIDs.Empty();
  m_CommonTranslationModes.Empty();
  m_CommonRotationModes.Empty();
  m_CommonModes[0].RemoveAll();
  m_CommonModes[1].RemoveAll();
  m_nModesLiveCount = 0;
}

void CZSelectionInfo::ApplyToObject(CZObject* pObject, int32_t nMode) {
  switch (nMode) {
    case kZSelectToggle:
      if (IsSelectedMacro(pObject))
        Unselect(pObject);
      else
        Select(pObject);
      break;
    case kZSelectAdd:
      Select(pObject);
      break;
    case kZSelectReplace:
      // Pressing an object that is already selected keeps the whole selection, so one of five
      // selected objects can be pressed without losing the other four. Both change texts then stay
      // empty.
      if (IsSelectedMacro(pObject)) break;
      UnselectAll();
      Select(pObject);
      break;
    default:
      break;
  }
}

void CZSelectionInfo::ApplyToList(const CZPtrFArray<CZObject>& objects, int32_t nMode) {
  if (nMode != kZSelectReplace && nMode != kZSelectToggle && nMode != kZSelectAdd) return;
  // Unlike the single-object case, a list replaces the selection even where the two overlap. An
  // object that was selected and is in the list shows up in both the unselected and the newly
  // selected ids.
  if (nMode == kZSelectReplace) UnselectAll();
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (nMode == kZSelectToggle && IsSelectedMacro(pObject))
      Unselect(pObject);
    else
      Select(pObject);
  }
}

// An object qualifies for moving or turning only if it can do so itself and its own list holds the
// requested mode; scaling has no mode to check. An unknown channel gives an empty list. Entries
// without a living macro object are skipped.
void CZSelectionInfo::CollectManipulable(int32_t nChannel, int32_t nMoveMode, int32_t nRotationMode,
                                         CZPtrFArray<CZObject>& out) {
  out.RemoveAll();
  out.Reserve(m_Entries.GetCount());
  for (int i = 0; i < m_Entries.GetCount(); ++i) {
    CZObject* pObject = GetEntryObject(i);
    CZMacroObjectInfoBase* pInfo = InfoOf(pObject);
    if (!pInfo) continue;
    bool bEligible = false;
    if (nChannel == kZManipChannelPosition) {
      const CZIntFArray* pModes = pInfo->GetTranslationModes();
      bEligible = pObject->CanTranslate() && pModes && pModes->Find(nMoveMode) >= 0;
    } else if (nChannel == kZManipChannelOrientation) {
      const CZIntFArray* pModes = pInfo->GetRotationModes();
      bEligible = pObject->CanRotate() && pModes && pModes->Find(nRotationMode) >= 0;
    } else if (nChannel == kZManipChannelScale) {
      bEligible = pObject->CanScale();
    }
    if (bEligible) out.Append(pObject);
  }
}

// ---- Box and drawing ----

void CZSelectionInfo::UpdateBBox() {
  m_Box.SetEmpty();
  for (int i = 0; i < m_Entries.GetCount(); ++i) {
    CZObject* pObject = GetEntryObject(i);
    const CZBox3D* pBox = pObject ? pObject->GetBBox() : nullptr;
    if (!pBox || pBox->IsEmpty()) continue;
    CZKinematicStateBase* pState = pObject->GetKinematicState();
    CZVector3 centre, size;
    pBox->GetCenter(centre);
    pBox->GetSize(size);
    CZVector3 half = size * 0.5f;
    if (pState) {
      // The eight corners carried to the world span the carried centre plus, per
      // world axis, the absolute matrix column times the half size.
      CZMatrix4 m;
      pState->GetLocalToGlobalMatrix(m);
      centre.TransformPointInPlace(m);
      CZVector3 extent;
      // For half sizes 1, 2, 3 and a quarter turn about z, the extents become 2, 1, 3. Absolute
      // values are needed because opposite signs in the matrix would otherwise cancel and shrink
      // the box.
      for (int k = 0; k < 3; ++k)
        extent[k] = std::fabs(m.m_fM[0][k]) * half[0] + std::fabs(m.m_fM[1][k]) * half[1] +
                    std::fabs(m.m_fM[2][k]) * half[2];
      half = extent;
    }
    m_Box.AddPoint(centre - half);
    m_Box.AddPoint(centre + half);
  }
}

namespace {

// The colour of one selected object's box: the alert colour while it collides.
void SetObjectBoxColor(IZGraphPort3D* pPort, CZObject* pObject, CZMaterial* pMaterial, const CZColor& alert) {
  CZMacroObjectInfoBase* pInfo = CZSelectionInfo::InfoOf(pObject);
  const bool bColliding = pInfo && (pInfo->GetInfoFlags() & kZMacroInfoColliding);
  // Collision wins over the material. Without a material the box is white; otherwise the
  // material's own switch decides between its diffuse and its main colour.
  CZColor color = bColliding                       ? alert
                  : !pMaterial                     ? CZColor(1, 1, 1, 1)
                  : pMaterial->IsAlternateColors() ? pMaterial->GetDiffuseColor()
                                                   : pMaterial->GetMainColor();
  pPort->SetColor(color[0], color[1], color[2], color[3]);
}

// Pushes even when the object has no state, so each caller can pop exactly once.
void PushStateMatrix(IZGraphPort3D* pPort, CZObject* pObject) {
  pPort->PushMatrix();
  if (CZKinematicStateBase* pState = pObject->GetKinematicState()) {
    CZMatrix4 matrix;
    pState->GetLocalToGlobalMatrix(matrix);
    pPort->MultMatrix(matrix);
  }
}

void DrawBoxCube(IZGraphPort3D* pPort, const CZBox3D& box) {
  CZVector3 centre, size;
  box.GetCenter(centre);
  box.GetSize(size);
  pPort->PushMatrix();
  // The move comes before the scale so that the centre itself is not scaled. A box from 2 to 6
  // along x is drawn as a cube of size 1, stretched to 4 and centred at 4.
  pPort->Translatev(centre);
  pPort->Scalev(size);
  ZDrawWireCube(pPort, 1.0f);
  pPort->PopMatrix();
}

}  // namespace

void CZSelectionInfo::DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (!pPort || m_Entries.IsEmpty()) return;
  CZMaterial* pMaterial = ZKindCast<CZMaterial>(m_pMaterial);
  if (!pMaterial && pOptions) pMaterial = ZKindCast<CZMaterial>(pOptions->m_pDefaultMaterial);
  const float fWidth = pMaterial ? pMaterial->GetParamFloat(kZParamMatOutlineWidth, 0) : 1.0f;
  const float fOldWidth = pPort->GetLineWidth();
  // Widths below 1 are raised to 1. The port's previous width is put back at the end, since the
  // port is shared with other drawing.
  pPort->SetLineWidth(fWidth > 1.0f ? fWidth : 1.0f);
  const int nEntries = m_Entries.GetCount();
  if (m_bDrawBox) {
    // A single object gets its box in its own frame, so the box turns with it. Several entries
    // share the world-aligned m_Box, and corners then mark each object. The count includes entries
    // whose object is gone.
    if (nEntries == 1) {
      CZObject* pObject = GetEntryObject(0);
      const CZBox3D* pBox = pObject ? pObject->GetBBox() : nullptr;
      if (pBox && !pBox->IsEmpty()) {
        PushStateMatrix(pPort, pObject);
        SetObjectBoxColor(pPort, pObject, pMaterial, m_AlertColor);
        DrawBoxCube(pPort, *pBox);
        pPort->PopMatrix();
      }
    } else if (!m_Box.IsEmpty()) {
      DrawBoxCube(pPort, m_Box);
    }
  }
  if (m_bDrawCorners && nEntries != 1) {
    for (int i = 0; i < nEntries; ++i) {
      CZObject* pObject = GetEntryObject(i);
      const CZBox3D* pBox = pObject ? pObject->GetBBox() : nullptr;
      if (!pBox || pBox->IsEmpty()) continue;
      PushStateMatrix(pPort, pObject);
      SetObjectBoxColor(pPort, pObject, pMaterial, m_AlertColor);
      ZDrawBoxCorners(pPort, *pBox, 0.2f, 1.02f);
      pPort->PopMatrix();
    }
  }
  pPort->SetLineWidth(fOldWidth);
}
