/*
 * Drives a pose mixer from a reference state. Evaluate builds a global target for each enabled
 * channel from the reference's current pose and a stored offset, then adds it to the mixer with
 * the mix weight. The capture methods run the same arithmetic backwards, from the mixer's state to
 * an offset, so that evaluating after a capture leaves the object where it was. One flag byte
 * steers it all: its low bits pick the channels, two higher bits pick the space of the position
 * offset, and both decide which parameters are reported to the graph. The entities must be
 * unregistered before their pointers change and registered afterwards.
 */
#include "CZBasePoseCns.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "ZProcessorStreamHelpers.h"

namespace {

// a / b per axis; where b is 0, the largest float with the sign of a (+ for 0).
float RatioOrHuge(float a, float b) {
  // The result is later multiplied by the same scale, so it has to stay finite: FLT_MAX * 0 is 0,
  // whereas infinity * 0 would be NaN. With b = 0, a = 2 gives FLT_MAX and a = -2 gives -FLT_MAX.
  if (b != 0.0f) return a / b;
  return a >= 0.0f ? FLT_MAX : -FLT_MAX;
}

// Expects exactly one channel bit; anything that is neither position nor orientation, including a
// combination, comes back as scale.
int32_t MixerChannelOf(uint8_t nBit) {
  switch (nBit) {
    case kZPoseCnsPosition:
      return kZPoseChannelPosition;
    case kZPoseCnsOrientation:
      return kZPoseChannelOrientation;
    default:
      return kZPoseChannelScale;
  }
}

// The reference's parameter read for the channels on, by offset space (bits 5, 4).
int32_t ReferenceParamOf(uint8_t nFlags) {
  const bool bIgnoreRotation = (nFlags & kZPoseCnsIgnoreRotation) != 0;
  const bool bIgnoreScale = (nFlags & kZPoseCnsIgnoreScale) != 0;
  switch (nFlags & kZPoseCnsChannels) {
    case kZPoseCnsPosition:
      // A position target reads the reference's rotation only to turn the offset and its scale
      // only to stretch it, so an ignored part drops out of the dependency. Flags 1 | 32 = 33, for
      // instance, give kZParamKSPosRot.
      if (bIgnoreRotation && bIgnoreScale) return kZParamKSPosition;
      if (bIgnoreRotation) return kZParamKSPosScale;
      if (bIgnoreScale) return kZParamKSPosRot;
      return kZParamAll;
    case kZPoseCnsOrientation:
      return kZParamKSRotation;
    case kZPoseCnsPosition | kZPoseCnsOrientation:
      // The orientation channel needs the rotation anyway, so here only ignoring scale can narrow
      // the parameter.
      return bIgnoreScale ? kZParamKSPosRot : kZParamAll;
    case kZPoseCnsScale:
      return kZParamKSScale;
    case kZPoseCnsPosition | kZPoseCnsScale:
      // The scale channel reads the scale in any case, so only ignoring rotation makes a
      // difference.
      return bIgnoreRotation ? kZParamKSPosScale : kZParamAll;
    case kZPoseCnsOrientation | kZPoseCnsScale:
      return kZParamKSRotScale;
    default:
      // Reached with all three channels on, which need the whole pose, or with none, in which case
      // GetNbInputs reports no inputs.
      return kZParamAll;
  }
}

// The offset space bits are masked away: they change what is read from the reference, not what is
// written to the mixer.
int32_t OutputChannelOf(uint8_t nFlags) {
  switch (nFlags & kZPoseCnsChannels) {
    case kZPoseCnsPosition:
      return kZPoseChannelPosition;
    case kZPoseCnsOrientation:
      return kZPoseChannelOrientation;
    case kZPoseCnsScale:
      return kZPoseChannelScale;
    case kZPoseCnsPosition | kZPoseCnsOrientation:
      return kZPoseChannelPosOri;
    case kZPoseCnsPosition | kZPoseCnsScale:
      return kZPoseChannelPosScale;
    case kZPoseCnsOrientation | kZPoseCnsScale:
      return kZPoseChannelOriScale;
    case kZPoseCnsChannels:
      return kZPoseChannelAll;
    default:
      return kZParamNone;
  }
}

// Keeps the sign while raising the size: with fMin = 0.01, -0.001 becomes -0.01 and 0 becomes
// +0.01.
float AtLeastMagnitude(float f, float fMin) {
  if (std::fabs(f) >= fMin) return f;
  return f < 0.0f ? -fMin : fMin;
}

}  // namespace

// Starts with all channels on and both ignore bits clear, so the position offset follows the
// reference's rotation and scale. Ratios of 1 leave the reference's scale unchanged.
CZBasePoseCns::CZBasePoseCns()
    : m_pReference(nullptr), m_pMixer(nullptr), m_ScaleRatio(1.0f, 1.0f, 1.0f), m_nFlags(kZPoseCnsChannels) {}

void CZBasePoseCns::Reset() {
  // Has to run before the pointers are cleared, since Unlink uses them to find the entities to
  // leave.
  Unlink();
  m_pReference = nullptr;
  m_pMixer = nullptr;
  CZConstraintOf<IZBasePoseConstraint>::Reset();
}

// Binding.

void CZBasePoseCns::InitPose(CZKinematicStateBase* pReference, IZPoseMixer* pOutput, bool bCapture) {
  Init(ZKindCast<CZFullKS>(pReference), ZKindCast<CZPoseMixer>(pOutput), bCapture);
}

// Either entity may be null. The flags are reset before the capture because it consults them, both
// for the channels to take and for the space of the position offset. Without bCapture the earlier
// offsets stay in place and apply to the new reference.
void CZBasePoseCns::Init(CZFullKS* pReference, CZPoseMixer* pOutput, bool bCapture) {
  Unlink();
  m_pReference = pReference;
  m_pMixer = pOutput;
  Link();
  m_nFlags = kZPoseCnsChannels;
  if (bCapture) CaptureCurrentState(2, kZParamAll);
}

void CZBasePoseCns::Link() {
  if (m_pReference) m_pReference->AddReaderProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

// Leaves both pointers set; Reset, Init and ReadReferences replace them right afterwards.
void CZBasePoseCns::Unlink() {
  if (m_pReference) m_pReference->RemoveReaderProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
}

// Moves only the writer registration to the new mixer. The reference and the offsets stay as they
// are and nothing is recaptured, so the new mixer's state is driven to the old target.
int CZBasePoseCns::SetOutputEntity(int /*nIndex*/, CZEntity* pEntity) {
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  m_pMixer = ZKindCast<CZPoseMixer>(pEntity);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
  return 1;
}

// The state is looked up through the mixer on each call instead of being stored, so it follows a
// change of mixer; without a mixer it is null.
CZFullKS* CZBasePoseCns::GetConstrainedState() const {
  return m_pMixer ? m_pMixer->GetState() : nullptr;
}

CZKinematicStateBase* CZBasePoseCns::GetConstrainedKS() {
  return GetConstrainedState();
}

CZKinematicStateBase* CZBasePoseCns::GetReferenceKS() {
  return m_pReference;
}

void CZBasePoseCns::NotifyInputsChanged() {
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

// Offsets and targets.

void CZBasePoseCns::GetTargetPosition(CZVector3& out) const {
  // With no reference the offset itself counts as the global position, matching the same branch in
  // OffsetFromGlobal.
  if (!m_pReference) {
    out = m_PositionOffset;
    return;
  }
  const CZVector3& p = m_pReference->GetPosition();
  switch (m_nFlags & (kZPoseCnsIgnoreRotation | kZPoseCnsIgnoreScale)) {
    case 0:
      m_pReference->LocalToGlobalPoint(m_PositionOffset, out);
      break;
    case kZPoseCnsIgnoreRotation: {
      const CZVector3& s = m_pReference->GetScale();
      // Scales the offset along the global axes without turning it: position 10, offset 2 and
      // scale 3 give 16.
      for (int k = 0; k < 3; ++k) out[k] = p[k] + m_PositionOffset[k] * s[k];
      break;
    }
    case kZPoseCnsIgnoreScale:
      m_pReference->GetRotationRef().Rotate(m_PositionOffset, out);
      out += p;
      break;
    default:
      out = p + m_PositionOffset;
      break;
  }
}

// The inverse of GetTargetPosition, case by case. A change to one switch must be mirrored in the
// other, or a captured object would jump at the next evaluation.
void CZBasePoseCns::OffsetFromGlobal(const CZVector3& global, CZVector3& out) const {
  if (!m_pReference) {
    out = global;
    return;
  }
  const CZVector3 d = global - m_pReference->GetPosition();
  switch (m_nFlags & (kZPoseCnsIgnoreRotation | kZPoseCnsIgnoreScale)) {
    case 0:
      m_pReference->GlobalToLocalPoint(global, out);
      break;
    case kZPoseCnsIgnoreRotation: {
      const CZVector3& s = m_pReference->GetScale();
      // Undoes the scaled case: global 16 with the reference at 10 and scale 3 gives (16 - 10) / 3
      // = 2. A zero scale gives a huge offset that multiplies back to 0.
      for (int k = 0; k < 3; ++k) out[k] = RatioOrHuge(d[k], s[k]);
      break;
    }
    case kZPoseCnsIgnoreScale:
      m_pReference->GetRotationRef().InverseRotate(d, out);
      break;
    default:
      out = d;
      break;
  }
}

void CZBasePoseCns::GetTargetOrientation(CZOri& out) const {
  if (!m_pReference) {
    out.Assign(m_OrientationOffset);
    return;
  }
  CZOri reference;
  m_pReference->GetRotation(reference);
  // The reference is the first factor and the offset the second; rotations do not commute, so
  // swapping them would no longer match the offset captured relative to the reference. The offset
  // space bits play no part here.
  out.SetProduct(reference, m_OrientationOffset);
}

void CZBasePoseCns::GetTargetScale(CZVector3& out) const {
  const CZVector3 s = m_pReference ? m_pReference->GetScale() : CZVector3(1.0f, 1.0f, 1.0f);
  // Ratios multiply per axis: reference scale 2 with ratio 1.5 gives 3. A missing reference counts
  // as scale 1.
  for (int k = 0; k < 3; ++k) out[k] = s[k] * m_ScaleRatio[k];
}

void CZBasePoseCns::CapturePositionOffset() {
  CZFullKS* pState = GetConstrainedState();
  // The offset is expressed in the space the flags select at this moment, so set those bits before
  // capturing. With no constrained state the old offset is kept.
  if (pState) OffsetFromGlobal(pState->GetPosition(), m_PositionOffset);
}

void CZBasePoseCns::CaptureOrientationOffset() {
  CZFullKS* pState = GetConstrainedState();
  if (!pState) return;
  CZOri rotation;
  pState->GetRotation(rotation);
  CZFullKS::ToLocalRotation(m_pReference, rotation, m_OrientationOffset);
}

void CZBasePoseCns::CaptureScaleRatio() {
  CZFullKS* pState = GetConstrainedState();
  if (!pState) return;
  const CZVector3 s = m_pReference ? m_pReference->GetScale() : CZVector3(1.0f, 1.0f, 1.0f);
  // The divisor is the reference's scale: a constrained scale of 3 over a reference scale of 2
  // stores 1.5, which GetTargetScale turns back into 3.
  for (int k = 0; k < 3; ++k) m_ScaleRatio[k] = RatioOrHuge(pState->GetScale()[k], s[k]);
}

void CZBasePoseCns::CaptureAllOffsets() {
  CapturePositionOffset();
  CaptureOrientationOffset();
  CaptureScaleRatio();
}

// Picks the offsets by the edited parameter alone and, unlike CaptureCurrentState, also refreshes
// channels that are switched off. The range tests rely on the per-axis ids lying between the
// whole-vector id and its Z id. Other ids change nothing.
void CZBasePoseCns::CaptureOffsets(int32_t nEditedParamID) {
  if (nEditedParamID >= kZParamKSPosition && nEditedParamID <= kZParamKSPositionZ) {
    CapturePositionOffset();
  } else if (nEditedParamID == kZParamKSRotation) {
    CaptureOrientationOffset();
  } else if (nEditedParamID >= kZParamKSScale && nEditedParamID <= kZParamKSScaleZ) {
    CaptureScaleRatio();
  } else if (nEditedParamID == kZParamKSPosRot) {
    CapturePositionOffset();
    CaptureOrientationOffset();
  } else if (nEditedParamID == kZParamKSPosScale) {
    CapturePositionOffset();
    CaptureScaleRatio();
  } else if (nEditedParamID == kZParamKSRotScale) {
    CaptureOrientationOffset();
    CaptureScaleRatio();
  } else if (nEditedParamID == kZParamAll) {
    CaptureAllOffsets();
  }
}

void CZBasePoseCns::SetPositionOffset(const CZVector3& offset) {
  m_PositionOffset = offset;
}

void CZBasePoseCns::SetRotationOffset(const CZOri& offset) {
  m_OrientationOffset.Assign(offset);
}

void CZBasePoseCns::SetScaleOffset(const CZVector3& ratios) {
  m_ScaleRatio = ratios;
}

// Recaptures just the enabled channels that nParamID touches, and returns 1 if at least one
// matched, otherwise 0.
int CZBasePoseCns::CaptureCurrentState(int /*nKind*/, int32_t nParamID) {
  if (!(m_nFlags & kZPoseCnsChannels)) return 0;
  bool bCaptured = false;
  for (uint8_t nBit : {kZPoseCnsPosition, kZPoseCnsOrientation, kZPoseCnsScale}) {
    if (!(m_nFlags & nBit)) continue;
    int32_t nChannel = MixerChannelOf(nBit);
    // The mixer decides whether two ids overlap; without one, only kZParamAll or the channel's own
    // id matches.
    bool bMatch = m_pMixer ? m_pMixer->ParamIDsMatch(nChannel, nParamID)
                           : (nParamID == kZParamAll || nParamID == nChannel);
    if (!bMatch) continue;
    if (nBit == kZPoseCnsPosition) CapturePositionOffset();
    if (nBit == kZPoseCnsOrientation) CaptureOrientationOffset();
    if (nBit == kZPoseCnsScale) CaptureScaleRatio();
    bCaptured = true;
  }
  return bCaptured ? 1 : 0;
}

// Channels and offset spaces.

void CZBasePoseCns::SetChannel(uint8_t nBit, bool bOn) {
  // Setting a channel to the state it already has must not recapture, or a deliberately edited
  // offset would be overwritten by the current pose.
  if (((m_nFlags & nBit) != 0) == bOn) return;
  if (bOn) {
    // Taking the offset from the current pose before the channel goes live keeps the object in
    // place when it is switched on.
    if (nBit == kZPoseCnsPosition) CapturePositionOffset();
    if (nBit == kZPoseCnsOrientation) CaptureOrientationOffset();
    if (nBit == kZPoseCnsScale) CaptureScaleRatio();
    m_nFlags = static_cast<uint8_t>(m_nFlags | nBit);
  } else {
    m_nFlags = static_cast<uint8_t>(m_nFlags & ~nBit);
  }
  // Either direction changes the parameters reported by GetInput and GetOutput, and clearing the
  // last channel drops the input count from 2 to 0.
  NotifyInputsChanged();
}

void CZBasePoseCns::SetPositionEnabled(bool bOn) {
  SetChannel(kZPoseCnsPosition, bOn);
}

void CZBasePoseCns::SetOrientationEnabled(bool bOn) {
  SetChannel(kZPoseCnsOrientation, bOn);
}

void CZBasePoseCns::SetScaleEnabled(bool bOn) {
  SetChannel(kZPoseCnsScale, bOn);
}

void CZBasePoseCns::SetOffsetSpaceBit(uint8_t nBit, bool bIgnore) {
  if (((m_nFlags & nBit) != 0) == bIgnore) return;
  // The bit must flip before the capture, because OffsetFromGlobal reads it to choose the space.
  // Take an unrotated reference at 10 with scale 3 and an object at 16: the offset is 2 while
  // scale is followed and becomes 6 once it is ignored.
  m_nFlags = static_cast<uint8_t>(bIgnore ? (m_nFlags | nBit) : (m_nFlags & ~nBit));
  // The offset is re-expressed in the new space so that the object does not jump.
  if (m_nFlags & kZPoseCnsPosition) {
    CapturePositionOffset();
    // Needed only with position on: otherwise ReferenceParamOf gives the same answer for either
    // setting, and the offset is captured anew when the channel is enabled.
    NotifyInputsChanged();
  }
}

void CZBasePoseCns::SetOffsetFollowsRotation(bool bFollows) {
  // The parameter says "follows" while the bit means "ignore", hence the negation; GetParamBool
  // inverts it again on reading.
  SetOffsetSpaceBit(kZPoseCnsIgnoreRotation, !bFollows);
}

void CZBasePoseCns::SetOffsetFollowsScale(bool bFollows) {
  SetOffsetSpaceBit(kZPoseCnsIgnoreScale, !bFollows);
}

// Parameters.

uint32_t CZBasePoseCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPoseCnsPosition:
    case kZParamPoseCnsScale:
      return kZValueVct3;
    case kZParamPoseCnsOrientation:
      return kZValueOri;
    case kZParamPoseCnsPositionOn:
    case kZParamPoseCnsOrientationOn:
    case kZParamPoseCnsScaleOn:
    case kZParamPoseCnsFollowsRotation:
    case kZParamPoseCnsFollowsScale:
      return kZValueBool;
    default:
      return CZConstraintOf<IZBasePoseConstraint>::GetParamType(nParamID);
  }
}

bool CZBasePoseCns::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPoseCnsPositionOn:
      return (m_nFlags & kZPoseCnsPosition) != 0;
    case kZParamPoseCnsOrientationOn:
      return (m_nFlags & kZPoseCnsOrientation) != 0;
    case kZParamPoseCnsScaleOn:
      return (m_nFlags & kZPoseCnsScale) != 0;
    case kZParamPoseCnsFollowsRotation:
      return (m_nFlags & kZPoseCnsIgnoreRotation) == 0;
    case kZParamPoseCnsFollowsScale:
      return (m_nFlags & kZPoseCnsIgnoreScale) == 0;
    default:
      return CZConstraintOf<IZBasePoseConstraint>::GetParamBool(nParamID);
  }
}

void CZBasePoseCns::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamPoseCnsPositionOn:
      // Goes through the setter so that the capture and the input update happen; writing the flag
      // bit directly would skip both.
      SetPositionEnabled(bValue);
      break;
    case kZParamPoseCnsOrientationOn:
      SetOrientationEnabled(bValue);
      break;
    case kZParamPoseCnsScaleOn:
      SetScaleEnabled(bValue);
      break;
    case kZParamPoseCnsFollowsRotation:
      SetOffsetFollowsRotation(bValue);
      break;
    case kZParamPoseCnsFollowsScale:
      SetOffsetFollowsScale(bValue);
      break;
    default:
      CZConstraintOf<IZBasePoseConstraint>::SetParamBool(nParamID, bValue);
      break;
  }
}

void CZBasePoseCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamPoseCnsPosition) {
    // In the global target space the caller sees where the object should be; in any other space it
    // gets the raw stored offset.
    if (nSpace == kZSpaceGlobalTarget)
      GetTargetPosition(out);
    else
      out = m_PositionOffset;
  } else if (nParamID == kZParamPoseCnsScale) {
    out = m_ScaleRatio;
  } else {
    CZConstraintOf<IZBasePoseConstraint>::GetParamVct3(nParamID, nSpace, out);
  }
}

void CZBasePoseCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID != kZParamPoseCnsPosition && nParamID != kZParamPoseCnsScale) {
    CZConstraintOf<IZBasePoseConstraint>::SetParamVct3(nParamID, nSpace, value);
    return;
  }
  // NaN or infinite input is dropped silently and the previous value stays, since a bad offset
  // would spread into the mixer at each evaluation.
  if (!ZIsFiniteVector(value)) return;
  if (nParamID == kZParamPoseCnsPosition) {
    if (nSpace == kZSpaceGlobalTarget)
      OffsetFromGlobal(value, m_PositionOffset);
    else
      m_PositionOffset = value;
  } else {
    // Keeps each ratio at least 0.01 in size so that an edit cannot flatten the target scale to
    // zero: 0.001 is stored as 0.01 and -0.005 as -0.01. Negative ratios remain negative.
    for (int k = 0; k < 3; ++k) m_ScaleRatio[k] = AtLeastMagnitude(value[k], 0.01f);
  }
}

void CZBasePoseCns::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  if (nParamID != kZParamPoseCnsOrientation) {
    CZConstraintOf<IZBasePoseConstraint>::GetParamOri(nParamID, nSpace, out);
    return;
  }
  if (nSpace == kZSpaceGlobalTarget)
    GetTargetOrientation(out);
  else
    out.Assign(m_OrientationOffset);
}

void CZBasePoseCns::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (nParamID != kZParamPoseCnsOrientation) {
    CZConstraintOf<IZBasePoseConstraint>::SetParamOri(nParamID, nSpace, value);
    return;
  }
  if (!ZIsFiniteOri(value)) return;
  // A global rotation is converted to one relative to the reference, so that reading it back in
  // the same space reproduces it.
  if (nSpace == kZSpaceGlobalTarget)
    CZFullKS::ToLocalRotation(m_pReference, value, m_OrientationOffset);
  else
    m_OrientationOffset.Assign(value);
}

// Graph.

void CZBasePoseCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  if (i == 0) {
    // The constraint is its own first input, so its offsets and switches count as dependencies
    // alongside the reference.
    pEntity = this;
  } else if (i == 1) {
    pEntity = m_pReference;
    nParamID = ReferenceParamOf(m_nFlags);
  } else {
    // An index out of range leaves the caller's variables untouched, so they should be initialized
    // beforehand.
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZBasePoseCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pMixer;
  if (pParamID) *pParamID = OutputChannelOf(m_nFlags);
}

int CZBasePoseCns::Evaluate() {
  // Nothing is contributed without a reference, even though the target getters can still answer in
  // that case from the offsets alone.
  if (!(m_nFlags & kZPoseCnsChannels) || !m_pMixer || !m_pReference) return kZNothingToDo;
  // One weight serves all the enabled channels; the targets are added as contributions rather than
  // written to the state directly.
  const float w = GetMixWeight();
  if (m_nFlags & kZPoseCnsPosition) {
    CZVector3 position;
    GetTargetPosition(position);
    m_pMixer->AddPosition(position, w);
  }
  if (m_nFlags & kZPoseCnsOrientation) {
    CZOri rotation;
    GetTargetOrientation(rotation);
    m_pMixer->AddOrientation(rotation, w);
  }
  if (m_nFlags & kZPoseCnsScale) {
    CZVector3 scale;
    GetTargetScale(scale);
    m_pMixer->AddScale(scale, w);
  }
  return kZOk;
}

int CZBasePoseCns::GetAllowedTranslation(CZTypedValue& value) {
  // Emptied first so that the caller finds no stale value when the position channel is off. With
  // it on, the one position allowed is the current target.
  ZEmptyTypedValue(value);
  if (!(m_nFlags & kZPoseCnsPosition)) return kZLimitNone;
  CZVector3 position;
  GetTargetPosition(position);
  value.SetVector3(position);
  return kZLimitFixed;
}

// Stream.

int CZBasePoseCns::WriteData(CZOStream& stream) {
  // The base's data comes first, then position, orientation, scale and flags; ReadData depends on
  // exactly this order.
  int nResult = CZConstraintOf<IZBasePoseConstraint>::WriteData(stream);
  if (nResult < 0) return nResult;
  nResult = m_PositionOffset.Write(stream);
  if (nResult < 0) return nResult;
  nResult = m_OrientationOffset.Write(stream);
  if (nResult < 0) return nResult;
  nResult = m_ScaleRatio.Write(stream);
  if (nResult < 0) return nResult;
  return stream.WriteByte(m_nFlags);
}

int CZBasePoseCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraintOf<IZBasePoseConstraint>::ReadData(stream);
  if (nResult < 0) return nResult;
  // Values are read into locals and stored only after the last read succeeds, so a truncated
  // stream cannot leave a mix of old and new offsets.
  CZVector3 position, scale;
  CZOri orientation;
  uint8_t nFlags = 0;
  nResult = ZReadFiniteVector(stream, position);
  if (nResult < 0) return nResult;
  nResult = ZReadFiniteOri(stream, orientation);
  if (nResult < 0) return nResult;
  nResult = ZReadFiniteVector(stream, scale);
  if (nResult < 0) return nResult;
  nResult = stream.ReadByte(nFlags);
  if (nResult < 0) return nResult;
  m_PositionOffset = position;
  m_OrientationOffset.Assign(orientation);
  m_ScaleRatio = scale;
  m_nFlags = nFlags;
  return kZOk;
}

int CZBasePoseCns::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // The reference goes before the mixer, the order in which ReadReferences asks for their classes.
  int nResult = pMgr->WriteEntityReference(stream, m_pReference);
  if (nResult < 0) return nResult;
  return pMgr->WriteEntityReference(stream, m_pMixer);
}

int CZBasePoseCns::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pReference = nullptr;
  CZEntity* pMixer = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pReference);
  if (nResult < 0) return nResult;
  nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  CZFullKS* pState = ZKindCast<CZFullKS>(pReference);
  CZPoseMixer* pPoseMixer = ZKindCast<CZPoseMixer>(pMixer);
  // Both entities are required, in line with IsPersistent. Checking before Unlink means a failed
  // read leaves the existing binding intact.
  if (!pState || !pPoseMixer) return kZReadError;
  Unlink();
  m_pReference = pState;
  m_pMixer = pPoseMixer;
  // Registers with the new entities but captures nothing: the offsets belong to the stream's data,
  // and a capture here would replace them with the current pose.
  Link();
  return kZOk;
}
