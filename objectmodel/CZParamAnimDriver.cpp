/*
 * Moves values sampled from a keyed map at a given time into one parameter of a target entity.
 * Bind and ReadReferences supply the map and the target and check the map's class, which is what
 * lets each Apply downcast the map with a static_cast. Apply samples the map, combines the sample
 * with the parameter's current value where the driver is relative and supports it, and writes the
 * result. ReadData has to run before ReadReferences, because the parameter id it loads is needed
 * when the target is remapped and linked.
 */
#include "CZParamAnimDriver.h"

#include "CZIStream.h"
#include "CZKeyedAnimMap_Bool.h"
#include "CZKeyedAnimMap_Color.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZKeyedAnimMap_Geom.h"
#include "CZKeyedAnimMap_Long.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZKeyedAnimMap_Vct2.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZOStream.h"
#include "IZUniverseMgr.h"
#include "SZEntityAddr.h"

namespace {

// Valid spaces are 0 to 6. The writer and the reader pass this same count, so changing it also
// changes which indices ReadData accepts.
constexpr uint32_t kZSpaceCount = 7;

// Adds in 64 bits, where two 32-bit values cannot overflow, then clamps to the 32-bit range:
// 2147483647 + 1 gives 2147483647 instead of wrapping to a negative number.
int32_t SaturatedSum(int32_t a, int32_t b) {
  int64_t n = static_cast<int64_t>(a) + b;
  if (n > 2147483647) return 2147483647;
  if (n < -2147483647 - 1) return -2147483647 - 1;
  return static_cast<int32_t>(n);
}

}  // namespace

// Shared part.

float CZParamAnimDriver::GetMapStartTime() {
  return m_pMap ? m_pMap->GetStartTime() : 0.0f;
}

// Like the start time, the end time is 0 without a map, so an unbound driver spans no time.
float CZParamAnimDriver::GetMapEndTime() {
  return m_pMap ? m_pMap->GetEndTime() : 0.0f;
}

void CZParamAnimDriver::Reset() {
  // Comes before the fields are cleared: afterwards GetInput and GetOutput could no longer name
  // the entities the driver is linked to.
  Disconnect();
  m_pMap = nullptr;
  m_pTarget = nullptr;
  m_nTargetParamID = kZParamNone;
  m_nSpace = 2;
  CZAnimDriver::Reset();
}

// Unlinks under the old map and target, then links under the new ones, so the fields must not
// change before Disconnect or after Connect.
void CZParamAnimDriver::Bind(CZKeyedAnimMap* pMap, CZEntity* pTarget, int32_t nTargetParamID) {
  Disconnect();
  // A map of another class is dropped to null while the target is still stored. Apply then returns
  // early and IsPersistent answers false.
  m_pMap = pMap && pMap->IsKindOf(GetMapClassID()) ? pMap : nullptr;
  m_pTarget = pTarget;
  m_nTargetParamID = nTargetParamID;
  Connect();
}

// Input 0 is left to the base class, input 1 is the whole map, and input 2 exists only for a
// relative driver. For another index the caller's variables stay untouched, so they should be set
// beforehand. Either pointer may be null.
void CZParamAnimDriver::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamNone;
  if (i == 0) {
    CZAnimDriver::GetInput(i, &pEntity, &nParamID);
  } else if (i == 1) {
    pEntity = m_pMap;
    nParamID = kZParamAll;
  } else if (i == 2 && IsRelative()) {
    // A relative Apply reads the parameter before writing it, so the same parameter is both input
    // and output.
    pEntity = m_pTarget;
    nParamID = m_nTargetParamID;
  } else {
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZParamAnimDriver::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pTarget;
  if (pParamID) *pParamID = m_nTargetParamID;
}

// Writes the base data, then the parameter id, then the space index. The two hooks
// StoresTargetParam and HasSpace cut this short, and ReadData tests them in the same order to stay
// in step.
int CZParamAnimDriver::WriteData(CZOStream& stream) {
  int nResult = CZAnimDriver::WriteData(stream);
  if (nResult < 0) return nResult;
  if (!StoresTargetParam()) return nResult;
  nResult = stream.WriteInt32(m_nTargetParamID);
  if (nResult < 0 || !HasSpace()) return nResult;
  // SetSpace accepts any number, so a space outside 0 to 6 is stored as 2; a space of 9, for
  // example, comes back as 2.
  uint32_t nSpace = m_nSpace >= 0 && m_nSpace < 7 ? static_cast<uint32_t>(m_nSpace) : 2;
  return stream.WriteIndex(kZSpaceCount, nSpace);
}

int CZParamAnimDriver::ReadData(CZIStream& stream) {
  int nResult = CZAnimDriver::ReadData(stream);
  if (nResult < 0 || !StoresTargetParam()) return nResult;
  uint32_t nParamID = 0;
  nResult = stream.ReadULong(nParamID);
  if (nResult < 0) return nResult;
  // The id is read as unsigned and cast back, so a negative id survives: 4294967294 becomes -2.
  m_nTargetParamID = static_cast<int32_t>(nParamID);
  if (!HasSpace()) return kZOk;
  uint32_t nSpace = 0;
  nResult = stream.ReadIndex(kZSpaceCount, nSpace);
  if (nResult < 0) return nResult;
  // Checked before the assignment, so a bad index leaves m_nSpace as it was, although the
  // parameter id has already been replaced.
  if (nSpace >= kZSpaceCount) return kZReadError;
  m_nSpace = static_cast<int32_t>(nSpace);
  return kZOk;
}

int CZParamAnimDriver::WriteReferences(CZOStream& stream) {
  int nResult = CZAnimDriver::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // The map goes before the target, the order in which ReadReferences resolves them.
  nResult = pMgr->WriteEntityReference(stream, m_pMap);
  if (nResult < 0) return nResult;
  return pMgr->WriteEntityReference(stream, m_pTarget);
}

int CZParamAnimDriver::ReadReferences(CZIStream& stream) {
  int nResult = CZAnimDriver::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZEntity* pMap = nullptr;
  nResult = pMgr->ReadEntityReference(stream, GetMapClassID(), &pMap);
  if (nResult < 0) return nResult;
  CZEntity* pTarget = nullptr;
  nResult = pMgr->ReadEntityReference(stream, GetTargetClassID(), &pTarget);
  if (nResult < 0) return nResult;
  // The framework resolved both with their expected classes.
  CZKeyedAnimMap* pKeyed = ZKindCast<CZKeyedAnimMap>(pMap);
  // Both entities are required, and the members are assigned only after this test, so a refused
  // stream leaves the earlier map and target in place.
  if (!pKeyed || !pKeyed->IsKindOf(GetMapClassID()) || !pTarget) return kZReadError;
  m_pMap = pKeyed;
  m_pTarget = pTarget;
  if (RemapsLegacyParticleParam()) {
    SZEntityAddr addr;
    addr.m_pEntity = m_pTarget;  // not linked: only the remap reads it
    SZEntityAddr::RemapLegacyParticleParam(stream, addr, m_nTargetParamID);
    m_pTarget = addr.m_pEntity;
    addr.m_pEntity = nullptr;
  }
  // Linking comes last so that it uses the target and parameter id as they stand after any remap.
  Connect();
  return kZOk;
}

// Typed drivers. Every write goes to element 0 of the target parameter.

int32_t CZFloatAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapFloat;
}

// A failed sample leaves the target untouched. A relative driver adds to whatever the parameter
// holds at the time of the call: a sample of 2.5 over a current 1.0 writes 3.5.
void CZFloatAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Float*>(m_pMap);
  float fValue;
  if (!SampleValue(pMap, fTime, nPreMode, nPostMode, fValue)) return;
  if (IsRelative()) fValue += m_pTarget->GetParamFloatAt(m_nTargetParamID, 0, kZSpaceLocal);
  m_pTarget->SetParamFloatAt(m_nTargetParamID, 0, kZSpaceLocal, fValue);
}

int32_t CZLongAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapLong;
}

void CZLongAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Long*>(m_pMap);
  int32_t nValue;
  if (!SampleValue(pMap, fTime, nPreMode, nPostMode, nValue)) return;
  // The sum saturates: a sample of 2000000000 over a current 2000000000 writes 2147483647.
  if (IsRelative())
    nValue = SaturatedSum(nValue, m_pTarget->GetParamLongAt(m_nTargetParamID, 0, kZSpaceLocal));
  m_pTarget->SetParamLongAt(m_nTargetParamID, 0, kZSpaceLocal, nValue);
}

int32_t CZBoolAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapBool;
}

// The sample is written as it is, whether or not the driver is relative, since there is no sum of
// two flags.
void CZBoolAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Bool*>(m_pMap);
  bool bValue;
  if (!SampleValue(pMap, fTime, nPreMode, nPostMode, bValue)) return;
  m_pTarget->SetParamBoolAt(m_nTargetParamID, 0, bValue);
}

int32_t CZColorAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapColor;
}

void CZColorAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Color*>(m_pMap);
  if (!SampleInto(pMap, fTime, nPreMode, nPostMode, m_cValue)) return;
  // The sum is made on a copy, so m_cValue keeps the plain sample. The current colour is read and
  // the result written in the same space.
  CZColor value = m_cValue;
  if (IsRelative()) {
    CZColor current;
    m_pTarget->GetParamColorAt(m_nTargetParamID, 0, m_nSpace, current);
    value.Add(current);
  }
  m_pTarget->SetParamColorAt(m_nTargetParamID, 0, m_nSpace, value);
}

int32_t CZOriAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapOri;
}

int CZOriAnimDriver::ReadData(CZIStream& stream) {
  int nResult = CZParamAnimDriver::ReadData(stream);
  // A Bezier kind is replaced by linear once the whole read has succeeded, in line with the kinds
  // this driver limits itself to in AcceptsInterpKind.
  if (nResult >= 0 && GetInterpKind() == kZInterpBezier) SetInterpKindField(kZInterpLinear);
  return nResult;
}

void CZOriAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Ori*>(m_pMap);
  if (!SampleInto(pMap, fTime, nPreMode, nPostMode, m_Value)) return;
  if (IsRelative()) {
    // The animated rotation first, then the current one.
    m_pTarget->GetParamOriAt(m_nTargetParamID, 0, m_nSpace, m_Current);
    // Rotations do not commute, so exchanging the two operands would give a different orientation.
    m_Value.Append(m_Current);
  }
  m_pTarget->SetParamOriAt(m_nTargetParamID, 0, m_nSpace, m_Value);
}

int32_t CZVct2AnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapVct2;
}

// The relative sum is made per component in m_nSpace: a sample of (1, 2) over a current (10, 20)
// writes (11, 22).
void CZVct2AnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Vct2*>(m_pMap);
  if (!SampleInto(pMap, fTime, nPreMode, nPostMode, m_vValue)) return;
  if (IsRelative()) {
    CZVector2 current;
    m_pTarget->GetParamVct2At(m_nTargetParamID, 0, m_nSpace, current);
    m_vValue += current;
  }
  m_pTarget->SetParamVct2At(m_nTargetParamID, 0, m_nSpace, m_vValue);
}

int32_t CZVct3AnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapVct3;
}

void CZVct3AnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Vct3*>(m_pMap);
  if (!SampleInto(pMap, fTime, nPreMode, nPostMode, m_vValue)) return;
  if (IsRelative()) {
    CZVector3 current;
    m_pTarget->GetParamVct3At(m_nTargetParamID, 0, m_nSpace, current);
    // Adds into the member itself, so after a relative call m_vValue holds the sum and not the
    // sample.
    m_vValue += current;
  }
  m_pTarget->SetParamVct3At(m_nTargetParamID, 0, m_nSpace, m_vValue);
}

// The shared constructor leaves the id at kZParamNone, and the stream never supplies one for this
// driver, so it is fixed here.
CZGeomAnimDriver::CZGeomAnimDriver() {
  m_nTargetParamID = kZParamGeomVertexPositions;
}

int32_t CZGeomAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapGeom;
}

int32_t CZGeomAnimDriver::GetTargetClassID() const {
  return kZClassGeometryEntity;
}

void CZGeomAnimDriver::Reset() {
  CZParamAnimDriver::Reset();
  // Must follow the shared Reset, which has just set the id to kZParamNone.
  m_nTargetParamID = kZParamGeomVertexPositions;
}

void CZGeomAnimDriver::BindGeometry(CZKeyedAnimMap* pMap, CZEntity* pGeometry) {
  Bind(pMap, pGeometry, kZParamGeomVertexPositions);
}

// Input 2 is reported whether or not the driver is relative, to agree with the constant count of 3
// in GetNbInputs.
void CZGeomAnimDriver::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 2) {
    CZParamAnimDriver::GetInput(i, ppEntity, pParamID);
    return;
  }
  if (ppEntity) *ppEntity = m_pTarget;
  if (pParamID) *pParamID = kZParamGeomVertexPositions;
}

// Unlike the other drivers, this one never holds the sampled value: the map writes to the target
// itself. The time is first classified as before, after or within the keys' range of use, and for
// a result other than the three cases nothing is written.
void CZGeomAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pTarget) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Geom*>(m_pMap);
  switch (ClassifyApplyTime(fTime, nPreMode, nPostMode)) {
    case kZApplyFirst:
      pMap->ApplyFirst(IsRelative(), m_pTarget);
      return;
    case kZApplyLast:
      pMap->ApplyLast(IsRelative(), m_pTarget);
      return;
    case kZApplySample:
      pMap->ApplyAt(fTime, GetInterpKind(), nPreMode, nPostMode, IsRelative(), m_pTarget);
      return;
    default:
      return;
  }
}
