/*
 * Answers parameter reads and writes by id, keeps the links to an entity's parameters in step with
 * them, and carries the entity to and from a stream. Callers with a typed value enter through
 * GetParamValue or SetParamValue, which pick a typed accessor by type code; the base accessors
 * here end in the custom parameter set. The indexed forms check the index and then use the
 * unindexed accessor. Address records are not deleted here: they leave through their own Unlink.
 * Write and ReadChunk mirror each other, so a change of layout in one needs the same change in the
 * other.
 */
#include "CZEntity.h"

#include <cstdint>
#include <cstring>

#include "CZColor.h"
#include "CZCustomParamSet.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "SZEntityAddr.h"

namespace {

// Raised by SetName when the text changes and by Reset when a name is lost. The counter can wrap,
// so a remembered value should be compared for equality, not for order.
uint32_t g_nNamingEpoch = 0;

// A typed value of a code whose type word carries the space in its high 16 bits.
uint32_t TypeWordOf(uint32_t nCode, int32_t nSpace) {
  // The cast to unsigned comes before the shift, so a negative space cannot make the shift
  // undefined. Space 1 contributes 0x00010000 and space 2 contributes 0x00020000.
  return (nCode & kZValueTypeMask) | (static_cast<uint32_t>(nSpace) << 16);
}

// Walks an address list from its last entry to its first. The visitor may
// unlink records (and so shorten the list), so the index is clamped to the
// current count at each step.
template <class Visit>
void WalkAddrsBackward(CZEntity& entity, Visit visit) {
  for (int i = entity.GetEntityAddrCount() - 1; i >= 0; --i) {
    // If the visit at index 5 of 6 records unlinks three of them, three remain; the loop goes on
    // with 4, which is clamped to 2.
    if (i >= entity.GetEntityAddrCount()) i = entity.GetEntityAddrCount() - 1;
    // The last visit may have emptied the list, and the clamp then gives -1.
    if (i < 0) break;
    SZEntityAddr* pAddr = entity.GetEntityAddrAt(i);
    if (pAddr) visit(*pAddr);
  }
}

}  // namespace

uint32_t ZNamingEpoch() {
  return g_nNamingEpoch;
}

void ZBumpNamingEpoch() {
  ++g_nNamingEpoch;
}

// The phase mask 2 has only bit 1 set, so a new entity takes part in load phase 1 alone until the
// mask is changed by a copy, a stream or a derived class.
CZEntity::CZEntity()
    : m_nWorldIndex(kZWorldNone),
      m_pUniverseMgr(nullptr),
      m_pCustomParams(nullptr),
      m_bAllChanged(false),
      m_bAuthoring(true),
      m_nStreamAddress(-1),
      m_nLoadPhaseMask(2),
      m_nMode(0),
      m_bSave(true),
      m_bLoaded(false),
      m_nFilings(0) {}

CZEntity::~CZEntity() {
  // Owners call Reset first; should one not, no record may keep pointing here
  // and the custom parameters must not leak.
  CZEntity::UnlinkAllEntityAddrs();
  // Detach deletes the records without calling back. RemoveAll would call DropParam on an object
  // whose derived part has already been destroyed.
  if (m_pCustomParams) {
    m_pCustomParams->Detach();
    delete m_pCustomParams;
    m_pCustomParams = nullptr;
  }
}

// Drops links, name and custom parameters, and can be called again on an entity already reset. The
// phase mask, the mode and the list of changed ids are not touched by the statements here.
void CZEntity::Reset() {
  UnlinkAllEntityAddrs();
  // Tested before the name is emptied, so that resetting an unnamed entity does not raise the
  // epoch.
  if (!m_Name.IsEmpty()) ZBumpNamingEpoch();
  m_Name.Empty();
  if (m_pCustomParams) {
    m_pCustomParams->Clear();
    m_pCustomParams->Detach();
    delete m_pCustomParams;
    m_pCustomParams = nullptr;
  }
  m_TextBuffer.Empty();
}

void CZEntity::CopyFrom(const CZEntity* pSource) {
  if (pSource) CopyEntityDataFrom(pSource);
}

// Copies the phase mask, the mode and the custom parameters. Name, links and change flags stay the
// entity's own. The source's parameters are appended, so one already here with the same id stays
// in front and is the one that Find returns.
void CZEntity::CopyEntityDataFrom(const CZEntity* pSource) {
  if (!pSource || pSource == this) return;
  m_nLoadPhaseMask = pSource->m_nLoadPhaseMask;
  m_nMode = pSource->m_nMode;
  if (pSource->m_pCustomParams) {
    if (!m_pCustomParams) {
      m_pCustomParams = new CZCustomParamSet();
      // The set needs its owner because RemoveAll reports each dropped id through it.
      m_pCustomParams->SetOwner(this);
    }
    m_pCustomParams->AppendCopiesOf(*pSource->m_pCustomParams);
  }
}

// Bit n of the mask stands for phase n. With mask 6, phases 1 and 2 are supported and phases 0 and
// 3 are not. The range check keeps the shift count within the eight bits that the stream stores.
bool CZEntity::SupportsLoadPhase(int nPhase) const {
  if (nPhase < 0 || nPhase > 7) return false;
  return ((m_nLoadPhaseMask >> nPhase) & 1) != 0;
}

// The base knows only custom parameters; other ids answer with the empty type, on which
// GetParamValue does nothing.
uint32_t CZEntity::GetParamType(int32_t nParamID) {
  return m_pCustomParams ? m_pCustomParams->GetParamType(nParamID) : kZValueEmpty;
}

// Generic access by typed value.

void CZEntity::GetParamValue(int32_t nParamID, CZTypedValue& value) {
  // A type already in the value decides which getter is asked, whatever type the parameter has.
  // Only an empty value lets the parameter choose through GetParamType. If that gives the empty
  // type as well, the value comes back unchanged.
  uint32_t nCode = value.GetType();
  if (nCode == kZValueEmpty) nCode = GetParamType(nParamID);
  switch (nCode) {
    case kZValueBool:
      value.SetBool(GetParamBool(nParamID));
      break;
    case kZValueFloat:
      value.SetFloat(GetParamFloat(nParamID, kZSpaceLocal));
      break;
    case kZValueLong:
      value.SetLong(GetParamLong(nParamID, kZSpaceLocal));
      break;
    case kZValueVct2: {
      CZVector2 v;
      GetParamVct2(nParamID, kZSpaceLocal, v);
      value.SetVector2(v);
      break;
    }
    case kZValueVct3: {
      CZVector3 v;
      GetParamVct3(nParamID, kZSpaceLocal, v);
      value.SetVector3(v);
      break;
    }
    case kZValueVct4: {
      CZVector4 v;
      GetParamVct4(nParamID, kZSpaceLocal, v);
      value.SetVector4(v);
      break;
    }
    case kZValueQuat: {
      CZQuat q;
      GetParamQuat(nParamID, kZSpaceLocal, q);
      value.SetQuat(q);
      break;
    }
    case kZValueOri: {
      CZOri ori;
      // Base getters leave their output alone when they find no match, so the identity is what the
      // caller then receives.
      ori.SetIdentity();
      GetParamOri(nParamID, kZSpaceLocal, ori);
      value.SetType(kZValueOri);
      value.SetOri(ori);
      break;
    }
    case kZValueColor: {
      // Getters that fill only red, green and blue leave alpha 1.
      CZColor color(0.0f, 0.0f, 0.0f, 1.0f);
      GetParamColor(nParamID, kZSpaceLocal, color);
      value.SetColor(color);
      break;
    }
    case kZValueString: {
      const char* szText = GetParamString(nParamID, kZSpaceLocal);
      value.SetType(kZValueString);
      value.SetString(szText);
      break;
    }
    case kZValueGeom: {
      value.SetType(kZValueGeom);
      // Whatever list the value carried is let go first, so the getter fills a newly allocated one
      // and not the earlier list.
      value.FreePayload();
      value.AllocPayload();
      if (CZVector3PtrArray* pList = value.GetVector3List()) GetParamGeom(nParamID, kZSpaceLocal, *pList);
      break;
    }
    default:
      break;
  }
}

// The value's type alone selects the setter; GetParamType is not asked. For a custom parameter the
// mismatch is caught later, in CZCustomParamSet::SetValue, which ignores a value of another type.
// Access is in local space throughout.
void CZEntity::SetParamValue(int32_t nParamID, const CZTypedValue& value) {
  switch (value.GetType()) {
    case kZValueBool:
      SetParamBool(nParamID, value.GetBool());
      break;
    case kZValueFloat:
      SetParamFloat(nParamID, kZSpaceLocal, value.GetFloat());
      break;
    case kZValueLong:
      SetParamLong(nParamID, kZSpaceLocal, value.GetLong());
      break;
    case kZValueVct2:
      // A value may have the type code but no payload, so the pointer kinds are tested before they
      // are dereferenced, and nothing is written without one.
      if (value.GetVector2()) SetParamVct2(nParamID, kZSpaceLocal, *value.GetVector2());
      break;
    case kZValueVct3:
      if (value.GetVector3()) SetParamVct3(nParamID, kZSpaceLocal, *value.GetVector3());
      break;
    case kZValueVct4:
      if (value.GetVector4()) SetParamVct4(nParamID, kZSpaceLocal, *value.GetVector4());
      break;
    case kZValueQuat:
      if (value.GetQuat()) SetParamQuat(nParamID, kZSpaceLocal, *value.GetQuat());
      break;
    case kZValueOri:
      if (value.GetOri()) SetParamOri(nParamID, kZSpaceLocal, *value.GetOri());
      break;
    case kZValueColor:
      if (value.GetColor()) SetParamColor(nParamID, kZSpaceLocal, *value.GetColor());
      break;
    case kZValueString:
      SetParamString(nParamID, kZSpaceLocal, value.GetString());
      break;
    case kZValueGeom: {
      if (value.GetVector3List()) {
        SetParamGeom(nParamID, kZSpaceLocal, *value.GetVector3List());
      } else {
        // Unlike the other pointer kinds, a missing list is not skipped: it is passed on as an
        // empty list, so the setter is still called.
        CZVector3PtrArray empty;
        SetParamGeom(nParamID, kZSpaceLocal, empty);
      }
      break;
    }
    default:
      break;
  }
}

// Follows GetParamValue but asks the indexed getters. For an index that the base getters refuse,
// the value still receives a result: false, 0, the identity orientation or opaque black, depending
// on the type. The caller therefore cannot tell a refused index from such a value.
void CZEntity::GetParamValueAt(int32_t nParamID, int32_t nIndex, CZTypedValue& value) {
  uint32_t nCode = value.GetType();
  if (nCode == kZValueEmpty) nCode = GetParamType(nParamID);
  switch (nCode) {
    case kZValueBool:
      value.SetBool(GetParamBoolAt(nParamID, nIndex));
      break;
    case kZValueFloat:
      value.SetFloat(GetParamFloatAt(nParamID, nIndex, kZSpaceLocal));
      break;
    case kZValueLong:
      value.SetLong(GetParamLongAt(nParamID, nIndex, kZSpaceLocal));
      break;
    case kZValueVct2: {
      CZVector2 v;
      GetParamVct2At(nParamID, nIndex, kZSpaceLocal, v);
      value.SetVector2(v);
      break;
    }
    case kZValueVct3: {
      CZVector3 v;
      GetParamVct3At(nParamID, nIndex, kZSpaceLocal, v);
      value.SetVector3(v);
      break;
    }
    case kZValueVct4: {
      CZVector4 v;
      GetParamVct4At(nParamID, nIndex, kZSpaceLocal, v);
      value.SetVector4(v);
      break;
    }
    case kZValueQuat: {
      CZQuat q;
      GetParamQuatAt(nParamID, nIndex, kZSpaceLocal, q);
      value.SetQuat(q);
      break;
    }
    case kZValueOri: {
      CZOri ori;
      ori.SetIdentity();
      GetParamOriAt(nParamID, nIndex, kZSpaceLocal, ori);
      value.SetType(kZValueOri);
      value.SetOri(ori);
      break;
    }
    case kZValueColor: {
      CZColor color(0.0f, 0.0f, 0.0f, 1.0f);
      GetParamColorAt(nParamID, nIndex, kZSpaceLocal, color);
      value.SetColor(color);
      break;
    }
    case kZValueString: {
      const char* szText = GetParamStringAt(nParamID, nIndex, kZSpaceLocal);
      value.SetType(kZValueString);
      value.SetString(szText);
      break;
    }
    case kZValueGeom: {
      value.SetType(kZValueGeom);
      value.FreePayload();
      value.AllocPayload();
      if (CZVector3PtrArray* pList = value.GetVector3List())
        GetParamGeomAt(nParamID, nIndex, kZSpaceLocal, *pList);
      break;
    }
    default:
      break;
  }
}

// Chooses by the value's type as SetParamValue does. The index check is left to the indexed
// setters, so an override of those decides for itself which indices it takes.
void CZEntity::SetParamValueAt(int32_t nParamID, int32_t nIndex, const CZTypedValue& value) {
  switch (value.GetType()) {
    case kZValueBool:
      SetParamBoolAt(nParamID, nIndex, value.GetBool());
      break;
    case kZValueFloat:
      SetParamFloatAt(nParamID, nIndex, kZSpaceLocal, value.GetFloat());
      break;
    case kZValueLong:
      SetParamLongAt(nParamID, nIndex, kZSpaceLocal, value.GetLong());
      break;
    case kZValueVct2:
      if (value.GetVector2()) SetParamVct2At(nParamID, nIndex, kZSpaceLocal, *value.GetVector2());
      break;
    case kZValueVct3:
      if (value.GetVector3()) SetParamVct3At(nParamID, nIndex, kZSpaceLocal, *value.GetVector3());
      break;
    case kZValueVct4:
      if (value.GetVector4()) SetParamVct4At(nParamID, nIndex, kZSpaceLocal, *value.GetVector4());
      break;
    case kZValueQuat:
      if (value.GetQuat()) SetParamQuatAt(nParamID, nIndex, kZSpaceLocal, *value.GetQuat());
      break;
    case kZValueOri:
      if (value.GetOri()) SetParamOriAt(nParamID, nIndex, kZSpaceLocal, *value.GetOri());
      break;
    case kZValueColor:
      if (value.GetColor()) SetParamColorAt(nParamID, nIndex, kZSpaceLocal, *value.GetColor());
      break;
    case kZValueString:
      SetParamStringAt(nParamID, nIndex, kZSpaceLocal, value.GetString());
      break;
    case kZValueGeom: {
      if (value.GetVector3List()) {
        SetParamGeomAt(nParamID, nIndex, kZSpaceLocal, *value.GetVector3List());
      } else {
        // A value without a list is written to the element as an empty list, as in the unindexed
        // form.
        CZVector3PtrArray empty;
        SetParamGeomAt(nParamID, nIndex, kZSpaceLocal, empty);
      }
      break;
    }
    default:
      break;
  }
}

// Base typed getters and setters: custom parameters. A getter asks with an
// empty value that carries the space, and takes the answer only when it has
// the getter's type; a setter offers a value of its own type.

bool CZEntity::GetParamBool(int32_t nParamID) {
  // If no custom parameter has this id, or there is no set, local stays as it was built and
  // GetBool answers for an empty value.
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, 0));
  GetCustomParamValue(nParamID, local);
  return local.GetBool();
}

void CZEntity::SetParamBool(int32_t nParamID, bool bValue) {
  CZTypedValue local;
  local.SetBool(bValue);
  // Bool has no space argument, so the space half of the word is 0.
  local.SetTypeWord(TypeWordOf(kZValueBool, 0));
  SetCustomParamValue(nParamID, local);
}

int32_t CZEntity::GetParamLong(int32_t nParamID, int32_t nSpace) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  return local.GetLong();
}

void CZEntity::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  CZTypedValue local;
  local.SetLong(nValue);
  // The type word is set after the value so that the space is the last thing put into it. The
  // space travels with local only: the set checks the type code and copies the payload, leaving
  // the stored word as it was.
  local.SetTypeWord(TypeWordOf(kZValueLong, nSpace));
  SetCustomParamValue(nParamID, local);
}

float CZEntity::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  return local.GetFloat();
}

void CZEntity::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  CZTypedValue local;
  local.SetFloat(fValue);
  local.SetTypeWord(TypeWordOf(kZValueFloat, nSpace));
  SetCustomParamValue(nParamID, local);
}

void CZEntity::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  // When the id is unknown or the stored type is another one, out keeps what the caller put in it.
  // Callers should give it a default first; the other getters with an out argument behave the same
  // way.
  if (const CZVector2* p = local.GetVector2()) out = *p;
}

void CZEntity::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  CZTypedValue local;
  local.SetVector2(value);
  local.SetTypeWord(TypeWordOf(kZValueVct2, nSpace));
  SetCustomParamValue(nParamID, local);
}

void CZEntity::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  if (const CZVector3* p = local.GetVector3()) out = *p;
}

void CZEntity::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  CZTypedValue local;
  local.SetVector3(value);
  local.SetTypeWord(TypeWordOf(kZValueVct3, nSpace));
  SetCustomParamValue(nParamID, local);
}

void CZEntity::GetParamVct4(int32_t nParamID, int32_t nSpace, CZVector4& out) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  if (const CZVector4* p = local.GetVector4()) out = *p;
}

void CZEntity::SetParamVct4(int32_t nParamID, int32_t nSpace, const CZVector4& value) {
  CZTypedValue local;
  local.SetVector4(value);
  local.SetTypeWord(TypeWordOf(kZValueVct4, nSpace));
  SetCustomParamValue(nParamID, local);
}

void CZEntity::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  // The orientation is copied out because local ends with this call.
  if (const CZOri* p = local.GetOri()) out.Assign(*p);
}

void CZEntity::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  CZTypedValue local;
  local.SetType(kZValueOri);
  local.SetOri(value);
  local.SetTypeWord(TypeWordOf(kZValueOri, nSpace));
  SetCustomParamValue(nParamID, local);
}

void CZEntity::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  // No match leaves out untouched, which is how the opaque black set up by GetParamValue survives
  // for an unknown id.
  if (const CZColor* p = local.GetColor()) out = *p;
}

void CZEntity::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  CZTypedValue local;
  local.SetColor(value);
  local.SetTypeWord(TypeWordOf(kZValueColor, nSpace));
  SetCustomParamValue(nParamID, local);
}

const char* CZEntity::GetParamString(int32_t nParamID, int32_t nSpace) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  const char* szText = local.GetString();
  // The text moves into the entity's own buffer because local is destroyed on return. The returned
  // pointer holds only until the buffer is used again, by another string read on this entity or by
  // Reset, so callers that need two texts at once must copy the first. A missing text is returned
  // as an empty one, not as null.
  m_TextBuffer.AssignText(szText ? szText : "");
  return m_TextBuffer.GetText();
}

void CZEntity::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  CZTypedValue local;
  local.SetType(kZValueString);
  local.SetString(szValue);
  local.SetTypeWord(TypeWordOf(kZValueString, nSpace));
  SetCustomParamValue(nParamID, local);
}

void CZEntity::GetParamGeom(int32_t nParamID, int32_t nSpace, CZVector3PtrArray& out) {
  CZTypedValue local;
  local.SetTypeWord(TypeWordOf(kZValueEmpty, nSpace));
  GetCustomParamValue(nParamID, local);
  // The list is copied because local ends here. If the parameter is absent or of another type, out
  // keeps its earlier content and is not emptied.
  if (const CZVector3PtrArray* pList = local.GetVector3List()) ZCopyVector3List(pList, out);
}

void CZEntity::SetParamGeom(int32_t nParamID, int32_t nSpace, const CZVector3PtrArray& value) {
  CZTypedValue local;
  local.SetType(kZValueGeom);
  // Takes the caller's list into the temporary value; the set then copies from that, and only if
  // the parameter exists with the list type.
  local.AssignVector3List(value);
  local.SetTypeWord(TypeWordOf(kZValueGeom, nSpace));
  SetCustomParamValue(nParamID, local);
}

// Indexed forms of the base: an index outside the element count answers
// nothing; a valid one is dropped.

bool CZEntity::GetParamBoolAt(int32_t nParamID, int32_t nIndex) {
  // A valid index reaches the one unindexed value, so elements 0 and 1 would read the same here. A
  // class with separate elements has to override the indexed forms.
  return IsElementIndexValid(nParamID, nIndex) && GetParamBool(nParamID);
}
void CZEntity::SetParamBoolAt(int32_t nParamID, int32_t nIndex, bool bValue) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamBool(nParamID, bValue);
}
int32_t CZEntity::GetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  // A refused index reads as 0, which looks the same as a stored 0.
  return IsElementIndexValid(nParamID, nIndex) ? GetParamLong(nParamID, nSpace) : 0;
}
void CZEntity::SetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, int32_t nValue) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamLong(nParamID, nSpace, nValue);
}
float CZEntity::GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  return IsElementIndexValid(nParamID, nIndex) ? GetParamFloat(nParamID, nSpace) : 0.0f;
}
void CZEntity::SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamFloat(nParamID, nSpace, fValue);
}
void CZEntity::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  // A refused index leaves out as the caller set it; the same holds for the other indexed getters
  // that fill an argument.
  if (IsElementIndexValid(nParamID, nIndex)) GetParamVct2(nParamID, nSpace, out);
}
void CZEntity::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamVct2(nParamID, nSpace, value);
}
void CZEntity::GetParamVct2AtSub(int32_t nParamID, int32_t nIndex, int32_t /*nSubIndex*/, int32_t nSpace,
                                 CZVector2& out) {
  // The sub-index has no meaning at this level, so the call falls back to the whole element,
  // including its index check.
  GetParamVct2At(nParamID, nIndex, nSpace, out);
}
void CZEntity::SetParamVct2AtSub(int32_t nParamID, int32_t nIndex, int32_t /*nSubIndex*/, int32_t nSpace,
                                 const CZVector2& value) {
  SetParamVct2At(nParamID, nIndex, nSpace, value);
}
void CZEntity::GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) {
  if (IsElementIndexValid(nParamID, nIndex)) GetParamVct3(nParamID, nSpace, out);
}
void CZEntity::SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector3& value) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamVct3(nParamID, nSpace, value);
}
void CZEntity::GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out) {
  if (IsElementIndexValid(nParamID, nIndex)) GetParamVct4(nParamID, nSpace, out);
}
void CZEntity::SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector4& value) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamVct4(nParamID, nSpace, value);
}
void CZEntity::GetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZQuat& out) {
  if (IsElementIndexValid(nParamID, nIndex)) GetParamQuat(nParamID, nSpace, out);
}
void CZEntity::SetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZQuat& value) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamQuat(nParamID, nSpace, value);
}
void CZEntity::GetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZOri& out) {
  if (IsElementIndexValid(nParamID, nIndex)) GetParamOri(nParamID, nSpace, out);
}
void CZEntity::SetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZOri& value) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamOri(nParamID, nSpace, value);
}
void CZEntity::GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out) {
  if (IsElementIndexValid(nParamID, nIndex)) GetParamColor(nParamID, nSpace, out);
}
void CZEntity::SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZColor& value) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamColor(nParamID, nSpace, value);
}
const char* CZEntity::GetParamStringAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  if (IsElementIndexValid(nParamID, nIndex)) return GetParamString(nParamID, nSpace);
  // A refused index gives an empty text and not null. Emptying the shared buffer also ends the
  // life of a string returned earlier.
  m_TextBuffer.Empty();
  return m_TextBuffer.GetText();
}
void CZEntity::SetParamStringAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const char* szValue) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamString(nParamID, nSpace, szValue);
}
void CZEntity::GetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3PtrArray& out) {
  if (IsElementIndexValid(nParamID, nIndex)) GetParamGeom(nParamID, nSpace, out);
}
void CZEntity::SetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                              const CZVector3PtrArray& value) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamGeom(nParamID, nSpace, value);
}
void CZEntity::GetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float* pOut3) {
  if (IsElementIndexValid(nParamID, nIndex)) GetParamPivot(nParamID, nSpace, pOut3);
}
void CZEntity::SetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const float* pValue3) {
  if (IsElementIndexValid(nParamID, nIndex)) SetParamPivot(nParamID, nSpace, pValue3);
}

// Reads, adds and writes back through the virtual indexed accessors, so overrides see an ordinary
// read followed by an ordinary write. The value starts empty, which makes the parameter's own
// type, not the type of delta, choose the getter.
void CZEntity::AddToParamValueAt(int32_t nParamID, int32_t nIndex, const CZTypedValue& delta) {
  CZTypedValue value;
  GetParamValueAt(nParamID, nIndex, value);
  value.Add(delta);
  SetParamValueAt(nParamID, nIndex, value);
}

// Change flags.

void CZEntity::SetParamChanged(int32_t nParamID, int32_t /*nIndex*/) {
  // The flag for the whole entity is separate from the list of ids. Setting it does not mark
  // single parameters, and IsParamChanged for a single id looks only at the list.
  if (nParamID == kZParamAll) {
    m_bAllChanged = true;
    return;
  }
  // The search before the append keeps each id in the list once, so one removal in
  // ClearParamChanged is enough.
  if (m_ChangedIDs.Find(nParamID) < 0) m_ChangedIDs.Append(nParamID);
}

void CZEntity::ClearParamChanged(int32_t nParamID, int32_t /*nIndex*/) {
  // Clears only the flag for the whole entity; ids marked one by one stay marked.
  if (nParamID == kZParamAll) {
    m_bAllChanged = false;
    return;
  }
  int i = m_ChangedIDs.Find(nParamID);
  if (i >= 0) m_ChangedIDs.RemoveAt(i);
}

bool CZEntity::IsParamChanged(int32_t nParamID, int32_t /*nIndex*/) {
  if (nParamID == kZParamAll) return m_bAllChanged;
  return m_ChangedIDs.Find(nParamID) >= 0;
}

// Custom parameters.

void CZEntity::RemoveCustomParams() {
  // RemoveAll reports each id to DropParam before its record is deleted, so links and change flags
  // go with it. The emptied set itself stays and can be filled again.
  if (m_pCustomParams) m_pCustomParams->RemoveAll();
}

void CZEntity::GetCustomParamValue(int32_t nParamID, CZTypedValue& value) {
  if (m_pCustomParams) m_pCustomParams->GetValue(nParamID, value);
}

void CZEntity::SetCustomParamValue(int32_t nParamID, const CZTypedValue& value) {
  // Without a set the write is lost: custom parameters come into being only through a stream or a
  // copy, not through a setter.
  if (m_pCustomParams) m_pCustomParams->SetValue(nParamID, value);
}

void CZEntity::DropParam(int32_t nParamID) {
  // Links come off before the flags are cleared, so a change mark for this id that is raised while
  // unlinking is removed as well.
  OnParamRemoved(nParamID);
  // Runs backward because RemoveAt moves the later entries down; a forward loop would step over
  // the entry after a removed one.
  for (int i = m_ChangedIDs.GetCount() - 1; i >= 0; --i)
    if (m_ChangedIDs.GetAt(i) == nParamID) m_ChangedIDs.RemoveAt(i);
}

// Address records.

SZEntityAddr* CZEntity::GetEntityAddrAt(int nIndex) const {
  // Null stands both for an index outside the list and for an empty slot, so callers make a single
  // test.
  if (nIndex < 0 || nIndex >= m_EntityAddrs.GetCount()) return nullptr;
  return static_cast<SZEntityAddr*>(m_EntityAddrs[nIndex].m_pPtr);
}

SZEntityAddr* CZEntity::AddEntityAddr(SZEntityAddr* pAddr, int* pOutPos) {
  const int nCount = m_EntityAddrs.GetCount();
  // Room is asked for in proportion to the size when the list is full: Reserve(4) for up to 4
  // records, Reserve(10) at 10. Long lists are then not grown one slot at a time.
  if (nCount >= m_EntityAddrs.GetCapacity()) m_EntityAddrs.Reserve(nCount > 4 ? nCount : 4);
  m_EntityAddrs.Append(pAddr);
  if (pOutPos) *pOutPos = m_EntityAddrs.GetCount() - 1;
  return pAddr;
}

// The search starts with the record added last. If a record is listed twice, the later position is
// returned, so removing by it leaves the earlier entry in place.
int CZEntity::FindEntityAddrFromEnd(const SZEntityAddr* pAddr) const {
  for (int i = m_EntityAddrs.GetCount() - 1; i >= 0; --i)
    if (m_EntityAddrs.GetAt(i) == pAddr) return i;
  return -1;
}

void CZEntity::SetEntityAddrAt(int nIndex, SZEntityAddr* pAddr) {
  if (nIndex < 0 || nIndex >= m_EntityAddrs.GetCount()) return;
  m_EntityAddrs.SetAt(nIndex, pAddr);
}

int CZEntity::RemoveEntityAddrAt(int nIndex) {
  // An index outside the list removes nothing and gives the current count.
  if (nIndex < 0 || nIndex >= m_EntityAddrs.GetCount()) return m_EntityAddrs.GetCount();
  return m_EntityAddrs.RemoveAt(nIndex);
}

void CZEntity::UnlinkAllEntityAddrs() {
  while (m_EntityAddrs.GetCount() > 0) {
    // The count is taken before Unlink because Unlink is expected to take the record out of this
    // list. Comparing it afterwards shows whether that happened.
    int nCount = m_EntityAddrs.GetCount();
    SZEntityAddr* pAddr = static_cast<SZEntityAddr*>(m_EntityAddrs[nCount - 1].m_pPtr);
    // Working from the end lets a record that removes itself do so without moving the others.
    // Unlink may also shorten the list by more than one, which is why the last position is worked
    // out again on each pass.
    if (pAddr) pAddr->Unlink();
    // A record that did not leave (it points elsewhere) is dropped here.
    if (m_EntityAddrs.GetCount() >= nCount) m_EntityAddrs.RemoveAt(m_EntityAddrs.GetCount() - 1);
  }
  // By now the list is empty, so only its memory is given back.
  m_EntityAddrs.FreeBuffer();
}

void CZEntity::OnParamRemoved(int32_t nParamID) {
  // The element index is not compared, so links to single elements of the parameter go together
  // with links to the whole of it.
  WalkAddrsBackward(*this, [nParamID](SZEntityAddr& addr) {
    if (addr.m_nParamID == nParamID) addr.Unlink();
  });
}

void CZEntity::OnParamElementRemoved(int32_t nParamID, int32_t nIndex) {
  // After the removal of element 2, a link to element 1 stays, the link to 2 is unlinked and a
  // link to 3 becomes 2. Without the renumbering, later links would point one element too far.
  WalkAddrsBackward(*this, [nParamID, nIndex](SZEntityAddr& addr) {
    if (addr.m_nParamID != nParamID) return;
    if (addr.m_nIndex == nIndex)
      addr.Unlink();
    else if (addr.m_nIndex > nIndex)
      addr.m_nIndex -= 1;
  });
}

void CZEntity::OnParamElementInserted(int32_t nParamID, int32_t nIndex) {
  // A link at nIndex itself moves as well, because the element it meant now stands behind the new
  // one. Inserting at 2 turns links 2 and 3 into 3 and 4 and leaves 1 alone.
  ShiftParamElementLinks(nParamID, nIndex, 1);
}

void CZEntity::ShiftParamElementLinks(int32_t nParamID, int32_t nFirst, int32_t nCount) {
  // Nothing is unlinked here, only renumbered, so a plain forward loop is enough.
  for (int i = 0; i < m_EntityAddrs.GetCount(); ++i) {
    SZEntityAddr* pAddr = GetEntityAddrAt(i);
    // With nFirst 2 and nCount 3, index 4 becomes 7 and index 1 is left alone. The count may be
    // negative, which moves links down without removing those whose elements are gone.
    if (!pAddr || pAddr->m_nParamID != nParamID || pAddr->m_nIndex < nFirst) continue;
    // Indices come from streams: saturate rather than overflow.
    int64_t nShifted = static_cast<int64_t>(pAddr->m_nIndex) + nCount;
    if (nShifted > INT32_MAX) nShifted = INT32_MAX;
    if (nShifted < INT32_MIN) nShifted = INT32_MIN;
    pAddr->m_nIndex = static_cast<int32_t>(nShifted);
  }
}

// Renumbers links after an element went from nFrom to nTo, where nTo is its final position. A move
// from 1 to 3 turns 1 into 3, 2 into 1 and 3 into 2; a move from 3 to 1 turns 3 into 1, 1 into 2
// and 2 into 3. Indices outside that range stay.
void CZEntity::OnParamElementMoved(int32_t nParamID, int32_t nFrom, int32_t nTo) {
  if (nFrom == nTo) return;
  for (int i = 0; i < m_EntityAddrs.GetCount(); ++i) {
    SZEntityAddr* pAddr = GetEntityAddrAt(i);
    if (!pAddr || pAddr->m_nParamID != nParamID) continue;
    int32_t& nIndex = pAddr->m_nIndex;
    // The branches exclude each other, so a link is renumbered once. Separate tests would catch
    // the moved link a second time at its new index.
    if (nIndex == nFrom)
      nIndex = nTo;
    else if (nFrom < nTo && nIndex > nFrom && nIndex <= nTo)
      nIndex -= 1;
    else if (nFrom > nTo && nIndex >= nTo && nIndex < nFrom)
      nIndex += 1;
  }
}

void CZEntity::SetName(const char* szName) {
  const char* szCurrent = m_Name.GetText();
  // Passing the entity's own text back in ends here, before the buffer could be reassigned from
  // itself.
  if (szName == szCurrent) return;
  const char* szNew = szName ? szName : "";
  // Equal text does not raise the epoch. A null name counts as empty, so clearing an unnamed
  // entity also ends here.
  if (std::strcmp(szNew, szCurrent) == 0) return;
  ZBumpNamingEpoch();
  if (szName)
    m_Name.AssignText(szName);
  else
    m_Name.Empty();
}

// Stream chunks.

void CZEntity::SetCheckValues(CZPersistContext& context) const {
  // Gives the stream this class's tag and version, which the head and tail checks then work with.
  // Both values are cut to 16 bits, the width in which the phase records write them.
  context.SetCheckValues(static_cast<uint16_t>(GetChunkTag()), static_cast<uint16_t>(GetChunkVersion()));
}

// Writes the tag, then a block with the phase mask, the mode in stream mode 1, and the data and
// references parts that the stream's options ask for. The first failure is returned at once,
// leaving the block open.
int CZEntity::Write(CZOStream& stream) {
  SetCheckValues(stream);
  int nResult = stream.WriteWord(static_cast<uint16_t>(GetChunkTag()));
  if (nResult < 0) return nResult;
  nResult = stream.BeginBlock();
  if (nResult < 0) return nResult;
  nResult = stream.WriteByte(m_nLoadPhaseMask);
  if (nResult < 0) return nResult;
  if (stream.GetStreamMode() == 1) {
    // The mode has three possible values, 0 to 2, the same range that ReadChunk accepts.
    nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nMode));
    if (nResult < 0) return nResult;
  }
  uint16_t nOptions = stream.GetOptionFlags();
  if (nOptions & CZPersistContext::kOptionData) {
    nResult = WriteData(stream);
    if (nResult < 0) return nResult;
  }
  if (nOptions & CZPersistContext::kOptionReferences) {
    nResult = WriteReferences(stream);
    if (nResult < 0) return nResult;
  }
  // The hooks may have written records of their own in between.
  SetCheckValues(stream);
  return stream.EndBlock();
}

// Reads what Write put in the block, in the same order and under the same mode and option tests.
// It does not mark the entity as loaded, because ReadPhase may still have phases to come; Read
// does that for a single pass.
int CZEntity::ReadChunk(CZIStream& stream) {
  SetCheckValues(stream);
  int nResult = stream.BeginBlock();
  if (nResult < 0) return nResult;
  nResult = stream.ReadByte(m_nLoadPhaseMask);
  if (nResult < 0) return nResult;
  if (stream.GetStreamMode() == 1) {
    uint32_t nMode = 0;
    nResult = stream.ReadIndex(3, nMode);
    if (nResult < 0) return nResult;
    // The mode is checked before it is stored, so a damaged stream leaves the earlier mode in
    // place.
    if (nMode > 2) return kZReadError;
    m_nMode = static_cast<int32_t>(nMode);
  }
  uint16_t nOptions = stream.GetOptionFlags();
  if (nOptions & CZPersistContext::kOptionData) {
    nResult = ReadData(stream);
    if (nResult < 0) return nResult;
  }
  if (nOptions & CZPersistContext::kOptionReferences) {
    nResult = ReadReferences(stream);
    if (nResult < 0) return nResult;
  }
  // Unread bytes are not skipped: a data part longer than the class reads fails here.
  SetCheckValues(stream);
  return stream.CheckTailValue();
}

int CZEntity::Read(CZIStream& stream) {
  int nResult = ReadChunk(stream);
  // Marked only after the whole chunk, tail check included, was read without error.
  if (nResult >= 0) SetLoaded();
  return nResult;
}

// Phase 1 is the full chunk of Write. The other phases use a plainer record without a block: tag
// word, phase data, phase references, version word. An unsupported phase writes nothing, so the
// reader has to hold the same phase mask to stay in step.
int CZEntity::WritePhase(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) {
  if (!SupportsLoadPhase(nPhase)) return kZNothingToDo;
  if (nPhase == 1) return Write(stream);
  SetCheckValues(stream);
  int nResult = stream.WriteWord(static_cast<uint16_t>(GetChunkTag()));
  if (nResult < 0) return nResult;
  nResult = WritePhaseData(stream, nPhase, nArg1, nArg2, pData);
  if (nResult < 0) return nResult;
  nResult = WritePhaseReferences(stream, nPhase, nArg1, nArg2);
  if (nResult < 0) return nResult;
  nResult = stream.WriteWord(static_cast<uint16_t>(GetChunkVersion()));
  // Phase records have no EndBlock call, so the check values are taken off the stream here by
  // hand.
  stream.ClearCheckValues();
  return nResult;
}

int CZEntity::ReadPhase(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) {
  if (!SupportsLoadPhase(nPhase)) return kZNothingToDo;
  if (nPhase == 1) {
    int nResult = ReadChunk(stream);
    // Entities with later phases are complete only after them.
    if (nResult >= 0 && !SupportsLoadPhase(2) && !SupportsLoadPhase(3)) SetLoaded();
    return nResult;
  }
  SetCheckValues(stream);
  // The head check stands against the tag word that WritePhase put first, and the tail check below
  // against the version word it put last.
  int nResult = stream.CheckHeadValue();
  if (nResult < 0) return nResult;
  nResult = ReadPhaseData(stream, nPhase, nArg1, nArg2);
  if (nResult < 0) return nResult;
  nResult = ReadPhaseReferences(stream, nPhase, nArg1, nArg2);
  if (nResult < 0) return nResult;
  // The phase hooks may have read other records from this stream, so the check values are set
  // again before the tail is compared.
  SetCheckValues(stream);
  return stream.CheckTailValue();
}

// The base has no data for phases other than 1; a class that turns on further bits in its mask
// overrides these four hooks, keeping each write hook and its read hook in step.
int CZEntity::WritePhaseData(CZOStream& /*stream*/, int /*nPhase*/, int32_t /*nArg1*/, int32_t /*nArg2*/,
                             void* /*pData*/) {
  return kZNothingToDo;
}
int CZEntity::WritePhaseReferences(CZOStream& /*stream*/, int /*nPhase*/, int32_t /*nArg1*/,
                                   int32_t /*nArg2*/) {
  return kZNothingToDo;
}
int CZEntity::ReadPhaseData(CZIStream& /*stream*/, int /*nPhase*/, int32_t /*nArg1*/, int32_t /*nArg2*/) {
  return kZNothingToDo;
}
int CZEntity::ReadPhaseReferences(CZIStream& /*stream*/, int /*nPhase*/, int32_t /*nArg1*/,
                                  int32_t /*nArg2*/) {
  return kZNothingToDo;
}

int CZEntity::WriteData(CZOStream& stream) {
  bool bName = HasPersistentName();
  bool bCustom = m_pCustomParams && m_pCustomParams->GetCount() > 0;
  // The two flags come first and tell the reader which of the optional parts follow. An empty
  // custom set is written as absent, so it costs no count.
  int nResult = stream.WriteFlags2(bName, bCustom);
  if (nResult < 0) return nResult;
  if (bName) {
    nResult = stream.WriteCString(m_Name.GetText());
    if (nResult < 0) return nResult;
  }
  if (stream.GetStreamMode() == 1) {
    nResult = stream.WriteBool(m_bAuthoring);
    if (nResult < 0) return nResult;
  }
  // The custom parameters come last, behind the name and the authoring flag; without them the
  // result of the previous write is returned.
  if (bCustom) nResult = m_pCustomParams->Write(stream);
  return nResult;
}

int CZEntity::ReadData(CZIStream& stream) {
  bool bName = false;
  bool bCustom = false;
  int nResult =
      stream.IsVersionNewerThan(1, 5, 122) ? stream.ReadFlags2(bName, bCustom) : stream.ReadBool(bName);
  if (nResult < 0) return nResult;
  if (bName) {
    const char* szName = nullptr;
    nResult = stream.ReadCString(&szName);
    if (nResult < 0) return nResult;
    // The text has been read by now even if this entity keeps no name, because skipping the read
    // would leave the stream in the wrong place. SetName also raises the naming epoch when the
    // text differs.
    if (HasPersistentName()) SetName(szName);
  }
  if (stream.GetStreamMode() == 1) {
    nResult = stream.ReadBool(m_bAuthoring);
    if (nResult < 0) return nResult;
  }
  if (bCustom) {
    if (!m_pCustomParams) {
      m_pCustomParams = new CZCustomParamSet();
      m_pCustomParams->SetOwner(this);
    }
    // Read replaces the set's content. When the stream has no custom parameters this step is
    // skipped, and those the entity already has remain.
    nResult = m_pCustomParams->Read(stream);
  }
  return nResult;
}
