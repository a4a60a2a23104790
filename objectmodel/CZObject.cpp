/*
 * Implements what scene objects share: parameters addressed by id, links to parents and shared
 * properties, copying, distance measuring and streaming. Ids are sorted by FlagOfParam and
 * IsVectorParam, and those unknown here pass on to CZIOEntity. Links to the kinematic state and
 * the macro-object info have two sides, so code that changes such a pointer also updates the
 * property's owner list and, for the info, the flag bit. When loading, ReadData must run before
 * ReadReferences, because the flags it reads decide whether an info reference is expected.
 */
#include "CZObject.h"

#include <cmath>

#include "CZBox3D.h"
#include "CZCompositeObject.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZMacroObjectInfoBase.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "CZVector3.h"
#include "IZConstraint.h"
#include "IZLabelBitmap.h"
#include "IZUniverseMgr.h"
#include "ZObjectDrawHooks.h"

namespace {

// The flag bit behind a boolean object parameter, or 0.
uint8_t FlagOfParam(int32_t nParamID) {
  // Each flag has a nonzero bit, so 0 can mean "not a flag" and callers use the result directly as
  // a condition.
  switch (nParamID) {
    case kZParamObjVisible:
      return kZObjFlagVisible;
    case kZParamObjFlag1:
      return kZObjFlag1;
    case kZParamObjFlag2:
      return kZObjFlag2;
    case kZParamObjMacroInfo:
      return kZObjFlagMacroInfo;
    case kZParamObjFlag4:
      return kZObjFlag4;
    case kZParamObjCastShadows:
      return kZObjFlagCastShadows;
    default:
      return 0;
  }
}

bool IsVectorParam(int32_t nParamID) {
  // The range covers four consecutive ids, 30000010 to 30000013; the global size, 30000007, lies
  // outside it and is tested by itself.
  return nParamID == kZParamObjGlobalSize ||
         (nParamID >= kZParamObjCentreOffset && nParamID <= kZParamObjPlacementB);
}

// Transparency stays within [0, 1]; a NaN counts as 0.
float ClampTransparency(float f) {
  // A NaN fails every ordered comparison, so the negated test catches it together with negative
  // values; a plain f < 0 would let it through.
  if (!(f >= 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

}  // namespace

// The default flags 0x33 are visible (0x01), flag 1 (0x02), flag 4 (0x10) and cast shadows (0x20),
// so flag 2 and macro info start clear. The cached distance starts at -1, which DistanceTo never
// accepts as a hit.
CZObject::CZObject()
    : m_pKinematicState(nullptr),
      m_pMacroObjectInfo(nullptr),
      m_nSetting(0),
      m_nFlags(kZObjDefaultFlags),
      m_fTransparency(0.0f),
      m_fInheritedTransparency(0.0f),
      m_nInheritedDepth(0),
      m_fCachedDistance(-1.0f),
      m_nCachedCounter(0),
      m_nCachedOtherCounter(0),
      m_pCachedObject(nullptr),
      m_pLabelBitmap(nullptr),
      m_LabelTextColor(0.0f, 0.0f, 0.0f, 1.0f),
      m_LabelBackgroundColor(1.0f, 1.0f, 0.8824f, 1.0f),
      m_nDisplayState(0),
      m_nRTMarks(0) {}

// The label text and the parent list free themselves as members; an object
// deleted without Reset still frees its label bitmap.
CZObject::~CZObject() {
  delete m_pLabelBitmap;
}

void CZObject::Reset() {
  // Each parent takes the object out of its members. Should a parent not hold
  // it, the call leaves the list as it was: drop the entry here so the loop ends.
  while (m_Parents.GetCount() > 0) {
    int nCount = m_Parents.GetCount();
    CZCompositeObject* pParent = m_Parents.GetAt(nCount - 1);
    int nIndex = pParent ? pParent->FindMember(this) : -1;
    if (nIndex >= 0) pParent->RemoveMemberAt(nIndex);
    // An unchanged count means that nothing was unlinked, as with a null parent; if the parent
    // already removed the entry, a second removal here would drop another parent.
    if (m_Parents.GetCount() == nCount) m_Parents.RemoveAt(nCount - 1);
  }
  if (m_pKinematicState) {
    DetachFromProperty(m_pKinematicState);
    m_pKinematicState = nullptr;
  }
  m_pCachedObject = nullptr;
  SetMacroObjectInfo(false);
  m_LabelText.Empty();
  delete m_pLabelBitmap;
  m_pLabelBitmap = nullptr;
  CZIOEntity::Reset();
}

// Parameters.

uint32_t CZObject::GetParamType(int32_t nParamID) {
  if (FlagOfParam(nParamID) != 0 || nParamID == kZParamObjDisplayState) return kZValueBool;
  if (IsVectorParam(nParamID)) return kZValueVct3;
  if (nParamID == kZParamObjTransparency || nParamID == kZParamObjEffectiveTransparency) return kZValueFloat;
  return CZIOEntity::GetParamType(nParamID);
}

bool CZObject::IsParamWritable(int32_t nParamID) {
  if (FlagOfParam(nParamID) != 0 || nParamID == kZParamObjTransparency) return true;
  if (nParamID == kZParamObjDisplayState || IsVectorParam(nParamID) ||
      nParamID == kZParamObjEffectiveTransparency)
    return false;
  return CZIOEntity::IsParamWritable(nParamID);
}

bool CZObject::IsParamAnimatable(int32_t nParamID) {
  // Must precede the flag test below, which would otherwise report this parameter as animatable
  // because it has a flag bit too.
  if (nParamID == kZParamObjMacroInfo) return false;
  if (FlagOfParam(nParamID) != 0 || nParamID == kZParamObjTransparency) return true;
  if (nParamID == kZParamObjDisplayState || IsVectorParam(nParamID) ||
      nParamID == kZParamObjEffectiveTransparency)
    return false;
  return CZIOEntity::IsParamAnimatable(nParamID);
}

bool CZObject::GetParamBool(int32_t nParamID) {
  if (uint8_t nBit = FlagOfParam(nParamID)) return HasFlag(nBit);
  if (nParamID == kZParamObjDisplayState) return (m_nDisplayState & kZObjDisplayReadOnly) != 0;
  return CZIOEntity::GetParamBool(nParamID);
}

void CZObject::SetParamBool(int32_t nParamID, bool bValue) {
  // These three ids are handled before the general flag path: the display state is read-only,
  // shadows go through a virtual setter that a derived class may extend, and macro info needs an
  // object created or deleted along with its bit.
  switch (nParamID) {
    case kZParamObjDisplayState:
      return;
    case kZParamObjCastShadows:
      SetCastShadows(bValue);
      return;
    case kZParamObjMacroInfo: {
      // In the player the info can be created through the parameter, not dropped.
      IZUniverseMgr* pMgr = GetUniverseMgr();
      if (bValue || (pMgr && pMgr->IsHostEventHookActive())) SetMacroObjectInfo(bValue);
      return;
    }
    default:
      break;
  }
  if (uint8_t nBit = FlagOfParam(nParamID)) {
    SetFlag(nBit, bValue);
    return;
  }
  CZIOEntity::SetParamBool(nParamID, bValue);
}

float CZObject::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamObjTransparency) return m_fTransparency;
  // Asks the virtual method, so a derived class decides the value; the base answers 0 whatever the
  // own transparency is.
  if (nParamID == kZParamObjEffectiveTransparency) return GetEffectiveTransparency();
  return CZIOEntity::GetParamFloat(nParamID, nSpace);
}

void CZObject::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamObjTransparency) {
    SetTransparency(fValue);
    return;
  }
  if (nParamID == kZParamObjEffectiveTransparency) return;
  CZIOEntity::SetParamFloat(nParamID, nSpace, fValue);
}

void CZObject::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (!IsVectorParam(nParamID)) {
    CZIOEntity::GetParamVct3(nParamID, nSpace, out);
    return;
  }
  // Handled ahead of the box check, since free space depends on constraints and can be reported
  // for an object without a box.
  if (nParamID == kZParamObjPlacementA || nParamID == kZParamObjPlacementB) {
    // A constraint that keeps objects apart reports the free space around
    // this one; without one the relation is absent.
    CZVector3 before, after;
    if (GetOwnFreeSpace(before, after))
      out = nParamID == kZParamObjPlacementA ? before : after;
    else
      out.Set(-1.0f, -1.0f, -1.0f);
    return;
  }
  const CZBox3D* pBox = GetBBox();
  if (!pBox || !m_pKinematicState) {
    out.SetZero();
    return;
  }
  if (nParamID == kZParamObjGlobalSize) {
    const CZVector3& scale = m_pKinematicState->GetScale();
    // Measured along the object's own axes, so rotation does not matter. The absolute value keeps
    // a mirrored axis positive: from -1 to 2 with scale -2 gives 6.
    for (int i = 0; i < 3; ++i) out[i] = std::fabs((pBox->m_Max[i] - pBox->m_Min[i]) * scale[i]);
    return;
  }
  CZVector3 centre = (pBox->m_Min + pBox->m_Max) * 0.5f;
  m_pKinematicState->LocalToGlobalPointInPlace(centre);
  // The offset is the centre relative to the object's position, in global axes. With a box from
  // (0,0,0) to (2,4,6), position (10,0,0), unit scale and no rotation, the global centre is
  // (11,2,3) and the offset (1,2,3).
  if (nParamID == kZParamObjCentreOffset) centre -= m_pKinematicState->GetPosition();
  out = centre;
}

int CZObject::GetParamManipKind(int32_t nParamID) {
  if (nParamID == kZParamObjGlobalSize) return 8;
  if (nParamID == kZParamObjCentreOffset || nParamID == kZParamObjGlobalCentre) return 1;
  return 0;
}

void CZObject::RemoveCustomParams() {
  SetMacroObjectInfo(false);
  CZIOEntity::RemoveCustomParams();
}

// Object operations.

void CZObject::CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) {
  if (!pSource || pSource == this) return;
  // Calls the base version by name, because CopyFrom of this class deliberately does nothing.
  CZIOEntity::CopyFrom(pSource);
  CopyObjectFlagsFrom(pSource);
  // The clone gets the state passed in, not the source's; null leaves it without one.
  AdoptKinematicState(pState);
}

void CZObject::GetBBoxOfKind(int /*nKind*/, CZBox3D& out) {
  if (const CZBox3D* pBox = GetBBox()) {
    out = *pBox;
  } else {
    out.SetEmpty();
  }
}

bool CZObject::IsHighlighted() {
  return m_pMacroObjectInfo && (m_pMacroObjectInfo->GetInfoFlags() & kZMacroInfoSelected) != 0;
}

void CZObject::SetMarked(bool bMarked) {
  m_nDisplayState =
      bMarked ? (m_nDisplayState | kZObjDisplayMarked) : (m_nDisplayState & ~kZObjDisplayMarked);
}

void CZObject::SetCastShadows(bool bCast) {
  SetFlag(kZObjFlagCastShadows, bCast);
}

void CZObject::SetInheritedTransparency(float fValue, int32_t nDepth) {
  m_fInheritedTransparency = fValue;
  m_nInheritedDepth = nDepth;
}

void CZObject::ClearInheritedTransparency() {
  m_fInheritedTransparency = 0.0f;
  m_nInheritedDepth = 0;
}

void CZObject::AddParent(CZCompositeObject* pParent, int* pOutPos) {
  // The count before appending is the index the new entry will have. Only this side of the link is
  // made here; the parent's member list is not touched.
  if (pOutPos) *pOutPos = m_Parents.GetCount();
  m_Parents.Append(pParent);
}

void CZObject::InsertParentAt(CZCompositeObject* pParent, int nIndex) {
  // An index equal to the count is allowed and appends, whereas SetParentAt and RemoveParentAt
  // need an existing entry.
  if (nIndex < 0 || nIndex > m_Parents.GetCount()) return;
  m_Parents.Insert(nIndex, pParent);
}

void CZObject::SetParentAt(int nIndex, CZCompositeObject* pParent) {
  if (nIndex < 0 || nIndex >= m_Parents.GetCount()) return;
  m_Parents.SetAt(nIndex, pParent);
}

void CZObject::RemoveParentAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_Parents.GetCount()) return;
  m_Parents.RemoveAt(nIndex);
}

void CZObject::SetKinematicState(CZProperty* pProperty) {
  SetLoaded();
  // A property that is not a kinematic state casts to null, and the object then gives up the state
  // it had.
  AdoptKinematicState(ZKindCast<CZKinematicStateBase>(pProperty));
}

void CZObject::AdoptKinematicState(CZKinematicStateBase* pState) {
  // The state keeps a list of its owners: a replaced state must not keep this
  // object in it, and the same state must not list it twice.
  if (pState == m_pKinematicState) return;
  if (m_pKinematicState) DetachFromProperty(m_pKinematicState);
  m_pKinematicState = pState;
  if (pState) pState->AddOwner(this);
}

void CZObject::DetachFromProperty(CZProperty* pProperty) {
  if (!pProperty) return;
  // Removes only the entry in the owner list and leaves the property alive. An object that is not
  // listed changes nothing, so a repeated call does no harm.
  int nIndex = pProperty->FindOwner(this);
  if (nIndex >= 0) pProperty->RemoveOwnerAt(nIndex);
}

void CZObject::ReleaseShared(CZEntity* pShared) {
  if (!pShared) return;
  if (pShared == m_pKinematicState) {
    DetachFromProperty(m_pKinematicState);
    m_pKinematicState = nullptr;
  }
  // The info is only detached here, while SetMacroObjectInfo(false) also has the manager delete
  // it. Pointer and flag are cleared together so that the flag never promises an info that is
  // gone.
  if (pShared == m_pMacroObjectInfo) {
    IZUniverseMgr* pMgr = GetUniverseMgr();
    if (pMgr) pMgr->RemoveMacroObject(this);
    DetachFromProperty(m_pMacroObjectInfo);
    m_pMacroObjectInfo = nullptr;
    SetFlag(kZObjFlagMacroInfo, false);
  }
}

void CZObject::SetTransparency(float fValue) {
  fValue = ClampTransparency(fValue);
  // Compared after clamping, so setting 1.4 and then 1.2 stores 1 once and returns early the
  // second time.
  if (fValue == m_fTransparency) return;
  m_fTransparency = fValue;
  // An ancestor's value stays in force over the own one.
  if (m_nInheritedDepth != 0) return;
  if (fValue > 0.0f) {
    // Depth 0 marks the value as the object's own, so a later call may replace it.
    SetInheritedTransparency(fValue, 0);
  } else {
    ClearInheritedTransparency();
  }
}

void CZObject::SetMacroObjectInfo(bool bOn) {
  // The flag, not the pointer, tells whether there is anything to do, so repeating a setting is
  // free.
  if (bOn == HasFlag(kZObjFlagMacroInfo)) return;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The object leaves the manager's macro objects under its old flag and is added again at the end
  // under the new one, whether or not an info could be created.
  if (pMgr) pMgr->RemoveMacroObject(this);
  if (bOn) {
    CZMacroObjectInfoBase* pInfo =
        pMgr ? ZKindCast<CZMacroObjectInfoBase>(pMgr->CreateProperty(kZClassMacroObjectInfo)) : nullptr;
    // Without a manager, or when creation fails, the flag stays clear and the request has no
    // effect; callers must check the pointer afterwards.
    if (pInfo) {
      pInfo->Init();
      pInfo->AddOwner(this);
      pInfo->SetOwnerObject(this);
      // Only an object already in a world registers its info there. The manager cannot be null
      // here, since the info came from it.
      if (GetWorldIndex() != kZWorldNone) pMgr->AddProperty(pInfo, GetWorldIndex());
      m_pMacroObjectInfo = pInfo;
      SetFlag(kZObjFlagMacroInfo, true);
    }
  } else {
    // The flag may have come from a stream without its info: nothing to free then.
    if (m_pMacroObjectInfo) {
      // Detached before deletion, so that the property no longer lists this object as an owner
      // when it is destroyed.
      DetachFromProperty(m_pMacroObjectInfo);
      if (pMgr) pMgr->DeleteProperty(m_pMacroObjectInfo);
      m_pMacroObjectInfo = nullptr;
    }
    SetFlag(kZObjFlagMacroInfo, false);
  }
  if (pMgr) pMgr->AddMacroObject(this);
}

void CZObject::CopyObjectFlagsFrom(const CZObject* pSource) {
  if (!pSource || pSource == this) return;
  m_nSetting = pSource->m_nSetting;
  constexpr uint8_t kCopied = kZObjFlagVisible | kZObjFlag1 | kZObjFlag2 | kZObjFlag4;
  // The mask is 0x17. Own flags 0x33 and source flags 0x05 give 0x20 | 0x05 = 0x25, and the shadow
  // call below then clears 0x20. Shadows and macro info stay out of the mask because their setters
  // do more than flip a bit.
  m_nFlags = static_cast<uint8_t>((m_nFlags & ~kCopied) | (pSource->m_nFlags & kCopied));
  SetCastShadows(pSource->HasFlag(kZObjFlagCastShadows));
  // Works one way: a source without info leaves this object's info in place. The copy gets an info
  // of its own, filled from the source's, so the two objects do not share one.
  if (pSource->m_pMacroObjectInfo) {
    SetMacroObjectInfo(true);
    if (m_pMacroObjectInfo) m_pMacroObjectInfo->AssignFrom(pSource->m_pMacroObjectInfo);
  }
}

void CZObject::CopyObjectDataFrom(const CZObject* pSource) {
  if (!pSource || pSource == this) return;
  CopyEntityDataFrom(pSource);
  CopyObjectFlagsFrom(pSource);
}

bool CZObject::HasAncestor(const CZObject* pObject) const {
  if (!pObject) return false;
  // An object can sit in several composites, so every parent branch is searched until one matches.
  // The object does not count as its own ancestor. The recursion needs parent links without a
  // cycle.
  for (int i = 0; i < m_Parents.GetCount(); ++i) {
    const CZObject* pParent = m_Parents.GetAt(i);
    if (!pParent) continue;
    if (pParent == pObject || pParent->HasAncestor(pObject)) return true;
  }
  return false;
}

bool CZObject::HasMarkedParent() const {
  for (const CZObject* p = this; p->GetParentCount() > 0;) {
    // Moves up before testing, so the object's own mark is not counted. Marks on a second or later
    // parent are not seen, unlike in HasAncestor.
    p = p->GetParentAt(0);
    if (!p) return false;
    if (p->IsMarked()) return true;
  }
  return false;
}

void CZObject::ShiftParentGeomOffsets(CZObject* pObject, int32_t n) {
  if (!pObject) return;
  // Only direct parents are called, each with the object itself so that it can tell which member
  // changed.
  for (int i = 0; i < pObject->GetParentCount(); ++i)
    if (CZCompositeObject* pParent = pObject->GetParentAt(i)) pParent->SubtractMemberVertices(pObject, n);
}

void CZObject::GrowParentGeomOffsets(CZObject* pObject, int32_t n) {
  if (!pObject || n <= 0) return;
  for (int i = 0; i < pObject->GetParentCount(); ++i)
    if (CZCompositeObject* pParent = pObject->GetParentAt(i)) pParent->AddMemberVertices(pObject, n);
}

void CZObject::RefreshTransparency(CZObject* pObject) {
  // Clears the inherited value and its depth, and with depth 0 a later SetTransparency takes
  // effect again. The own transparency is left alone.
  if (pObject) pObject->ClearInheritedTransparency();
}

float CZObject::DistanceTo(CZObject* pOther) {
  if (!pOther || !m_pKinematicState || !pOther->m_pKinematicState) {
    // A distance sorted on must not be one to another viewer.
    m_fCachedDistance = -1.0f;
    // Forgetting the other object also forces a new measurement once both have states again.
    m_pCachedObject = nullptr;
    return -1.0f;
  }
  int32_t nCounter = m_pKinematicState->GetChangeCounter();
  int32_t nOtherCounter = pOther->m_pKinematicState->GetChangeCounter();
  // The cache holds for one partner and one pair of change counters. Measured at counters 5 and 9,
  // it is reused until either changes; a viewer now at 10 makes it measure again. The partner's
  // own cache is not written.
  if (pOther == m_pCachedObject && m_fCachedDistance >= 0.0f && nCounter == m_nCachedCounter &&
      nOtherCounter == m_nCachedOtherCounter)
    return m_fCachedDistance;
  m_fCachedDistance = m_pKinematicState->GetPosition().DistanceTo(pOther->m_pKinematicState->GetPosition());
  m_nCachedCounter = nCounter;
  m_nCachedOtherCounter = nOtherCounter;
  m_pCachedObject = pOther;
  return m_fCachedDistance;
}

void CZObject::SetLabel(const char* szText) {
  // Null is turned into an empty text before it reaches the string and the renderer.
  m_LabelText.AssignText(szText ? szText : "");
  delete m_pLabelBitmap;
  m_pLabelBitmap = ZRenderObjectLabel(m_LabelText.GetText());
}

void CZObject::DrawLabel(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (m_pLabelBitmap && pPort) m_pLabelBitmap->Draw(this, pOptions, pPort);
}

const CZFontBitmap* CZObject::GetLabelBitmap() const {
  return m_pLabelBitmap ? m_pLabelBitmap->GetBitmap() : nullptr;
}

// Stream.

int CZObject::WriteData(CZOStream& stream) {
  // The order of fields here is the order ReadData expects, and a negative result stops at once.
  // The flags go out as one byte, the form read from version 3.0.36 on.
  int nResult = CZIOEntity::WriteData(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nSetting));
  if (nResult < 0) return nResult;
  nResult = stream.WriteByte(m_nFlags);
  if (nResult < 0) return nResult;
  return stream.WriteFloat(m_fTransparency);
}

int CZObject::ReadData(CZIStream& stream) {
  int nResult = CZIOEntity::ReadData(stream);
  if (nResult < 0) return nResult;
  uint32_t nSetting = 0;
  nResult = stream.ReadIndex(4, nSetting);
  if (nResult < 0) return nResult;
  m_nSetting = static_cast<int32_t>(nSetting);
  // The oldest form has three booleans, the third being flag 1 inverted: true, false, false sets
  // visible, clears flag 2 and sets flag 1. Flags absent from the stream keep their current value.
  if (stream.IsVersionOlderThan(3, 0, 15)) {
    bool b0 = false, b1 = false, b2 = false;
    nResult = stream.ReadFlags3(b0, b1, b2);
    if (nResult < 0) return nResult;
    SetFlag(kZObjFlagVisible, b0);
    SetFlag(kZObjFlag2, b1);
    SetFlag(kZObjFlag1, !b2);
  } else if (stream.IsVersionOlderThan(3, 0, 36)) {
    bool b0 = false, b1 = false, b2 = false, b3 = false, b4 = false;
    nResult = stream.ReadFlags5(b0, b1, b2, b3, b4);
    if (nResult < 0) return nResult;
    SetFlag(kZObjFlagVisible, b0);
    SetFlag(kZObjFlag2, b1);
    SetFlag(kZObjFlag1, !b2);
    SetFlag(kZObjFlag4, b3);
    // Five booleans cover every flag but macro info, whose bit is therefore not changed by streams
    // of this age.
    SetCastShadows(b4);
  } else {
    uint8_t nFlags = 0;
    nResult = stream.ReadByte(nFlags);
    if (nResult < 0) return nResult;
    // Takes the macro-info bit too, before any info is attached; until ReadReferences has run,
    // flag and pointer may disagree.
    m_nFlags = nFlags;
  }
  // Version 3.0.42 itself still has no transparency field; reading one there would consume bytes
  // that belong to what follows.
  if (stream.IsVersionNewerThan(3, 0, 42)) {
    float fTransparency = 0.0f;
    nResult = stream.ReadFloat(fTransparency);
    if (nResult < 0) return nResult;
    m_fTransparency = ClampTransparency(fTransparency);
  }
  return nResult;
}

int CZObject::WriteReferences(CZOStream& stream) {
  int nResult = CZIOEntity::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // References are written by the manager, so without one this fails instead of leaving a gap in
  // the stream.
  if (!pMgr) return kZWriteError;
  nResult = pMgr->WriteEntityReference(stream, m_pKinematicState);
  if (nResult < 0) return nResult;
  // Written only under the flag that WriteData stored, which is how the reader knows whether a
  // second reference follows.
  if (HasFlag(kZObjFlagMacroInfo)) nResult = pMgr->WriteEntityReference(stream, m_pMacroObjectInfo);
  return nResult;
}

int CZObject::ReadReferences(CZIStream& stream) {
  int nResult = CZIOEntity::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) {
    // Even on this failure the flag is brought back in line with the pointer, since ReadData may
    // have set it from the stream.
    SetFlag(kZObjFlagMacroInfo, m_pMacroObjectInfo != nullptr);
    return kZReadError;
  }
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadOptionalEntityReference(stream, kZClassFullKS, &pEntity);
  if (nResult >= 0) {
    // A missing reference or one of another kind keeps the present state, unlike
    // SetKinematicState, which would drop it.
    if (CZKinematicStateBase* pState = ZKindCast<CZKinematicStateBase>(pEntity)) AdoptKinematicState(pState);
  }
  if (nResult >= 0 && HasFlag(kZObjFlagMacroInfo)) {
    pEntity = nullptr;
    nResult = pMgr->ReadOptionalEntityReference(stream, kZClassMacroObjectInfo, &pEntity);
    if (nResult >= 0) {
      CZMacroObjectInfoBase* pInfo = ZKindCast<CZMacroObjectInfoBase>(pEntity);
      // Adding the same info again would list this object twice among its owners. The old info may
      // be null here, which DetachFromProperty accepts.
      if (pInfo && pInfo != m_pMacroObjectInfo) {
        DetachFromProperty(m_pMacroObjectInfo);
        m_pMacroObjectInfo = pInfo;
        pInfo->AddOwner(this);
        pInfo->SetOwnerObject(this);
      }
    }
  }
  // The flag promises an info: without one (absent or unreadable) it must not stay set.
  SetFlag(kZObjFlagMacroInfo, m_pMacroObjectInfo != nullptr);
  return nResult;
}

bool CZObject::GetOwnFreeSpace(CZVector3& before, CZVector3& after) {
  if (!m_pKinematicState) return false;
  // The constraints that place the state write into its pose mixers.
  const CZProcessorPtrFArray& mixers = m_pKinematicState->GetWriterProcessors();
  for (int i = 0; i < mixers.GetCount(); ++i) {
    CZProcessor* pMixer = mixers.GetAt(i);
    if (!pMixer) continue;
    const CZProcessorPtrFArray& writers = pMixer->GetWriterProcessors();
    for (int j = 0; j < writers.GetCount(); ++j)
      if (IZConstraint* pCns = ZKindCast<IZConstraint>(writers.GetAt(j)))
        if (pCns->GetFreeSpaceOf(this, before, after)) return true;
  }
  return false;
}
