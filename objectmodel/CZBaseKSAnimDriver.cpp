/*
 * Samples a keyed map and passes the result to a pose mixer, in absolute or relative form. The
 * base part holds the links to map, mixer and reference state, stores them and reports them as
 * inputs and outputs. The three drivers at the end do the work in Apply: sample the map, combine
 * the value with the reference state if one is in use, then add it to their channel with the mix
 * weight. The number of inputs depends on the reference and on relative mode, so switching the
 * reference on or off has to tell the universe manager.
 */
#include "CZBaseKSAnimDriver.h"

#include <cmath>

#include "CZIStream.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"

// Shared part.

CZEntity* CZBaseKSAnimDriver::GetTarget() {
  return m_pPoseMixer;
}

float CZBaseKSAnimDriver::GetMapStartTime() {
  return m_pMap ? m_pMap->GetStartTime() : 0.0f;
}

float CZBaseKSAnimDriver::GetMapEndTime() {
  return m_pMap ? m_pMap->GetEndTime() : 0.0f;
}

bool CZBaseKSAnimDriver::IsResolved() {
  // The reference state is optional and does not count here.
  return GetTimeSource() && m_pMap && m_pPoseMixer;
}

void CZBaseKSAnimDriver::Connect() {
  CZAnimDriver::Connect();
  // The state lists this driver as a reader even while m_bUseReference is off.
  if (m_pReferenceKS) m_pReferenceKS->AddReaderProcessor(this);
}

void CZBaseKSAnimDriver::Disconnect() {
  CZAnimDriver::Disconnect();
  if (m_pReferenceKS) m_pReferenceKS->RemoveReaderProcessor(this);
}

void CZBaseKSAnimDriver::Bind(CZKeyedAnimMap* pMap, IZPoseMixer* pMixer) {
  // Must come first: Disconnect works on the links still held in the fields. The reference state
  // is left and joined again, not changed.
  Disconnect();
  m_pMap = pMap && pMap->IsKindOf(GetMapClassID()) ? pMap : nullptr;
  m_pPoseMixer = pMixer;
  Connect();
}

void CZBaseKSAnimDriver::Reset() {
  Disconnect();
  m_pMap = nullptr;
  m_pPoseMixer = nullptr;
  m_pReferenceKS = nullptr;
  m_bUseReference = false;
  CZAnimDriver::Reset();
}

uint32_t CZBaseKSAnimDriver::GetParamType(int32_t nParamID) {
  return nParamID == kZParamDriverUseReference ? kZValueBool : CZAnimDriver::GetParamType(nParamID);
}

bool CZBaseKSAnimDriver::IsParamWritable(int32_t nParamID) {
  if (nParamID == kZParamDriverUseReference) return m_pReferenceKS != nullptr;
  return CZAnimDriver::IsParamWritable(nParamID);
}

bool CZBaseKSAnimDriver::GetParamBool(int32_t nParamID) {
  return nParamID == kZParamDriverUseReference ? m_bUseReference : CZAnimDriver::GetParamBool(nParamID);
}

void CZBaseKSAnimDriver::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamDriverUseReference)
    SetUseReference(bValue);
  else
    CZAnimDriver::SetParamBool(nParamID, bValue);
}

void CZBaseKSAnimDriver::SetUseReference(bool bUse) {
  // Switching on without a reference is ignored, in line with IsParamWritable; switching off needs
  // no reference.
  if ((bUse && !m_pReferenceKS) || bUse == m_bUseReference) return;
  m_bUseReference = bUse;
  if (GetUniverseMgr()) GetUniverseMgr()->UpdateProcessorInputs(this);
}

void CZBaseKSAnimDriver::SetReferenceObject(CZKinematicStateBase* pState) {
  if (pState == m_pReferenceKS) return;
  if (m_pReferenceKS) m_pReferenceKS->RemoveReaderProcessor(this);
  m_pReferenceKS = pState;
  if (m_pReferenceKS) m_pReferenceKS->AddReaderProcessor(this);
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Losing the reference also clears the flag, so a later reference stays unused until
  // SetUseReference(true).
  if (!m_pReferenceKS && m_bUseReference) {
    m_bUseReference = false;
    if (pMgr) pMgr->UpdateProcessorInputs(this);
  }
  if (pMgr) pMgr->UpdateProcessorInputs(this);
}

// The index is ignored and the result is 1 whatever entity comes in; the old mixer loses its
// writer entry before the new one gains it.
int CZBaseKSAnimDriver::SetOutputEntity(int /*nIndex*/, CZEntity* pMixer) {
  if (m_pPoseMixer) m_pPoseMixer->RemoveWriterProcessor(this);
  m_pPoseMixer = ZKindCast<IZPoseMixer>(pMixer);
  if (m_pPoseMixer) m_pPoseMixer->AddWriterProcessor(this);
  return 1;
}

int CZBaseKSAnimDriver::GetNbInputs() {
  return 2 + (UsesReference() ? 1 : 0) + (IsRelative() ? 1 : 0);
}

// Slots are packed: 0 is the base driver's input, 1 the map, then the reference if used, then the
// mixer if relative. With both, the mixer is slot 3; without a reference it is slot 2. This must
// agree with GetNbInputs. An index beyond that leaves the caller's variables untouched.
void CZBaseKSAnimDriver::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamNone;
  if (i == 0) {
    CZAnimDriver::GetInput(i, &pEntity, &nParamID);
  } else if (i == 1) {
    pEntity = m_pMap;
    nParamID = kZParamAll;
  } else if (i == 2 && UsesReference()) {
    pEntity = m_pReferenceKS;
    nParamID = GetReferenceParamID();
  } else if (i == (UsesReference() ? 3 : 2) && IsRelative()) {
    // A relative driver reads the absolute channel and writes the one after it, see GetOutput.
    pEntity = m_pPoseMixer;
    nParamID = GetChannel();
  } else {
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZBaseKSAnimDriver::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pPoseMixer;
  if (pParamID) *pParamID = GetChannel() + (IsRelative() ? 1 : 0);
}

bool CZBaseKSAnimDriver::IsInput(CZEntity* pEntity, int32_t nParamID) {
  // Matches the reference even while it is unused, and under kZParamAll although the orientation
  // and scale drivers list another parameter in GetInput.
  if (pEntity && pEntity == m_pReferenceKS && nParamID == kZParamAll) return true;
  return CZAnimDriver::IsInput(pEntity, nParamID);
}

int CZBaseKSAnimDriver::WriteData(CZOStream& stream) {
  int nResult = CZAnimDriver::WriteData(stream);
  if (nResult < 0) return nResult;
  return stream.WriteBool(m_bUseReference);
}

int CZBaseKSAnimDriver::ReadData(CZIStream& stream) {
  int nResult = CZAnimDriver::ReadData(stream);
  if (nResult < 0) return nResult;
  return stream.ReadBool(m_bUseReference);
}

int CZBaseKSAnimDriver::WriteReferences(CZOStream& stream) {
  int nResult = CZAnimDriver::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  nResult = pMgr->WriteEntityReference(stream, m_pPoseMixer);
  if (nResult < 0) return nResult;
  // This flag tells ReadReferences whether a reference state sits between mixer and map.
  nResult = stream.WriteBool(m_pReferenceKS != nullptr);
  if (nResult < 0) return nResult;
  if (m_pReferenceKS) {
    nResult = pMgr->WriteEntityReference(stream, m_pReferenceKS);
    if (nResult < 0) return nResult;
  }
  return pMgr->WriteEntityReference(stream, m_pMap);
}

// Everything is read into locals first, so a failure leaves this class's links as they were.
// Connect comes last because it registers the driver with the links it finds.
int CZBaseKSAnimDriver::ReadReferences(CZIStream& stream) {
  int nResult = CZAnimDriver::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZEntity* pMixer = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  bool bHasReference = false;
  nResult = stream.ReadBool(bHasReference);
  if (nResult < 0) return nResult;
  CZEntity* pReference = nullptr;
  if (bHasReference) {
    nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pReference);
    if (nResult < 0) return nResult;
  }
  CZEntity* pMap = nullptr;
  nResult = pMgr->ReadEntityReference(stream, GetMapClassID(), &pMap);
  if (nResult < 0) return nResult;
  IZPoseMixer* pPoseMixer = ZKindCast<IZPoseMixer>(pMixer);
  CZKeyedAnimMap* pKeyed = ZKindCast<CZKeyedAnimMap>(pMap);
  // Mixer and map are both required, matching IsPersistent; a missing reference is accepted.
  if (!pPoseMixer || !pKeyed || !pKeyed->IsKindOf(GetMapClassID())) return kZReadError;
  m_pPoseMixer = pPoseMixer;
  m_pReferenceKS = ZKindCast<CZKinematicStateBase>(pReference);
  m_pMap = pKeyed;
  Connect();
  return kZOk;
}

// Position.

int32_t CZKSPosAnimDriver::GetChannel() const {
  return kZPoseChannelPosition;
}
int32_t CZKSPosAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapVct3;
}

void CZKSPosAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pPoseMixer) return;
  // Bind and ReadReferences let in only maps of GetMapClassID, which this cast relies on.
  auto* pMap = static_cast<CZKeyedAnimMap_Vct3*>(m_pMap);
  if (!SampleInto(pMap, fTime, nPreMode, nPostMode, m_vValue)) return;
  if (UsesReference()) m_pReferenceKS->LocalToGlobalPointInPlace(m_vValue);
  if (IsRelative())
    m_pPoseMixer->AddRelativePosition(m_vValue, GetMixWeight());
  else
    m_pPoseMixer->AddPosition(m_vValue, GetMixWeight());
}

// Orientation.

int32_t CZKSOriAnimDriver::GetChannel() const {
  return kZPoseChannelOrientation;
}
int32_t CZKSOriAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapOri;
}

int CZKSOriAnimDriver::ReadReferences(CZIStream& stream) {
  int nResult = CZBaseKSAnimDriver::ReadReferences(stream);
  // A stored Bezier kind becomes linear on load, once the base part has succeeded.
  if (nResult >= 0 && GetInterpKind() == kZInterpBezier) SetInterpKindField(kZInterpLinear);
  return nResult;
}

void CZKSOriAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pPoseMixer) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Ori*>(m_pMap);
  if (!SampleInto(pMap, fTime, nPreMode, nPostMode, m_Value)) return;
  if (UsesReference()) {
    // The animated rotation first, then the reference's.
    m_pReferenceKS->GetRotation(m_Reference);
    // Append changes m_Value in place. Rotations do not commute, so swapping the two would give
    // another pose.
    m_Value.Append(m_Reference);
  }
  if (IsRelative())
    m_pPoseMixer->AddRelativeOrientation(m_Value, GetMixWeight());
  else
    m_pPoseMixer->AddOrientation(m_Value, GetMixWeight());
}

// Scale.

int32_t CZKSSclAnimDriver::GetChannel() const {
  return kZPoseChannelScale;
}
int32_t CZKSSclAnimDriver::GetMapClassID() const {
  return kZClassKeyedAnimMapVct3;
}

void CZKSSclAnimDriver::Apply(float fTime, int nPreMode, int nPostMode) {
  if (!m_pMap || !m_pPoseMixer) return;
  auto* pMap = static_cast<CZKeyedAnimMap_Vct3*>(m_pMap);
  if (!SampleInto(pMap, fTime, nPreMode, nPostMode, m_vValue)) return;
  if (UsesReference()) {
    const CZVector3& scale = m_pReferenceKS->GetScale();
    for (int c = 0; c < 3; ++c) m_vValue[c] *= scale[c];
  }
  if (IsRelative()) {
    m_pPoseMixer->AddRelativeScale(m_vValue, GetMixWeight());
    return;
  }
  // Only the absolute channel drops the sign: a sampled -2 with reference scale 1.5 gives -3,
  // passed as 3 here but as -3 to the relative channel.
  for (int c = 0; c < 3; ++c) m_vValue[c] = std::fabs(m_vValue[c]);
  m_pPoseMixer->AddScale(m_vValue, GetMixWeight());
}
