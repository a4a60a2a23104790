/*
 * Gives bool keys indexed parameter access and sampling by time. kZParamKeyValue addresses the
 * bool alone and kZParamKey a vector of time and value; other ids pass to the accessors without an
 * index or, for types, to the base class. Indexed paths test IsKeyIndexValid before KeyAt, whose
 * cast checks nothing. Sampling finds a segment and returns its key's bool unblended.
 */
#include "CZKeyedAnimMap_Bool.h"

#include "CZTypedValue.h"
#include "CZVector2.h"

uint32_t CZKeyedAnimMap_Bool::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueBool;
  if (nParamID == kZParamKey) return kZValueVct2;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

bool CZKeyedAnimMap_Bool::GetParamBoolAt(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamKeyValue) return GetParamBool(nParamID);
  return GetKeyValue(nIndex);
}

void CZKeyedAnimMap_Bool::SetParamBoolAt(int32_t nParamID, int32_t nIndex, bool bValue) {
  if (nParamID != kZParamKeyValue) {
    SetParamBool(nParamID, bValue);
    return;
  }
  SetKeyValue(nIndex, bValue);
}

void CZKeyedAnimMap_Bool::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  if (nParamID != kZParamKey) {
    GetParamVct2(nParamID, nSpace, out);
    return;
  }
  // An invalid index leaves out as the caller passed it.
  if (IsKeyIndexValid(nIndex)) out.Set(KeyAt(nIndex)->m_fTime, KeyAt(nIndex)->m_bValue ? 1.0f : 0.0f);
}

void CZKeyedAnimMap_Bool::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         const CZVector2& value) {
  if (nParamID != kZParamKey) {
    SetParamVct2(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  // Any nonzero component means true, so 0.5 is stored as true and reads back as 1.0. The value
  // goes in before the time, while nIndex still names the key just checked.
  SetKeyValue(nIndex, value[1] != 0.0f);
  SetKeyTime(nIndex, value[0], true);
}

bool CZKeyedAnimMap_Bool::GetKeyValue(int nIndex) const {
  return IsKeyIndexValid(nIndex) && KeyAt(nIndex)->m_bValue;
}

int CZKeyedAnimMap_Bool::SetKeyValue(int nIndex, bool bValue) {
  if (!IsKeyIndexValid(nIndex)) return 0;
  KeyAt(nIndex)->m_bValue = bValue;
  return 1;
}

bool CZKeyedAnimMap_Bool::GetFirstValue() const {
  return GetKeyCount() > 0 && KeyAt(0)->m_bValue;
}

bool CZKeyedAnimMap_Bool::GetLastValue() const {
  // The count test comes first, so an empty map gives false and KeyAt never sees index -1.
  return GetKeyCount() > 0 && KeyAt(GetKeyCount() - 1)->m_bValue;
}

bool CZKeyedAnimMap_Bool::GetValueAt(float fTime, int /*nKind*/, int /*nPreMode*/, int /*nPostMode*/) {
  if (GetKeyCount() == 0) return false;
  int i = FindSegment(fTime);
  // A negative index means no key was found for this time, and the first key stands in.
  return i < 0 ? GetFirstValue() : KeyAt(i)->m_bValue;
}
