/*
 * Gathers weighted contributions to one state's position, orientation and scale, then writes the
 * blend into the state in a single Evaluate. Writers call the Add methods first; Evaluate empties
 * the accumulators afterwards, so nothing carries over to the next round. Absolute values are held
 * as running means, relative ones as sums or a product that Evaluate finishes according to their
 * count. Binding registers the mixer with its state as both reader and writer, so Unlink has to
 * run while the old state pointer is still in place. The mixer that tops its state's writers also
 * keeps a snapshot, which tells whether an evaluation really changed the state.
 */
#include "CZPoseMixer.h"

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZConstraint.h"
#include "IZUniverseMgr.h"

namespace {

// Lets a simulator compete with the mixers for the top place in SwitchActiveWriter.
constexpr int32_t kZClassRigidBodySimulator = 117;
// Bounds for a level read from a stream. The upper one stays below the 1000000 that the mixer
// reports as the priority of its own contributions input. Init stores its level without applying
// them.
constexpr int32_t kZMinLevel = 1;
constexpr int32_t kZMaxLevel = 999999;

// Components of a channel: bit 0 position, bit 1 orientation, bit 2 scale;
// bit 3 marks the relative channels. 0 for any other id.
int ChannelBits(int32_t nID) {
  switch (nID) {
    case kZPoseChannelPosition:
    case kZParamRigidBodyPosition:
      return 1;
    case kZPoseChannelOrientation:
      return 2;
    case kZPoseChannelScale:
      return 4;
    case kZPoseChannelPosOri:
      return 3;
    case kZPoseChannelPosScale:
      return 5;
    case kZPoseChannelOriScale:
      return 6;
    case kZPoseChannelAll:
      return 7;
    case kZPoseChannelRelPosition:
      // The low three bits match the absolute twin, so masking with 7 compares components and bit
      // 3 alone tells the two families apart.
      return 8 | 1;
    case kZPoseChannelRelOrientation:
      return 8 | 2;
    case kZPoseChannelRelScale:
      return 8 | 4;
    case kZPoseChannelRelPosOri:
      return 8 | 3;
    case kZPoseChannelRelPosScale:
      return 8 | 5;
    case kZPoseChannelRelOriScale:
      return 8 | 6;
    case kZPoseChannelRelAll:
      return 8 | 7;
    default:
      return 0;
  }
}

}  // namespace

CZPoseMixer::CZPoseMixer()
    : m_pState(nullptr), m_nLevel(-1), m_nOutputParam(kZParamAll), m_pSnapshot(nullptr) {
  // The accumulators are not in the initialiser list, so this call gives the weights and counts
  // their first values.
  EmptyAccumulators();
}

CZPoseMixer::~CZPoseMixer() {
  ReleaseSnapshot();
}

// The weights are what matters: a weight of 0 means no contribution, and Evaluate then leaves that
// component alone. The values are set to neutral ones: zero, identity or ones.
void CZPoseMixer::EmptyAccumulators() {
  m_vPosition.SetZero();
  m_fPositionWeight = 0.0f;
  m_Orientation.SetIdentity();
  m_fOrientationWeight = 0.0f;
  m_vScale.Set(1.0f, 1.0f, 1.0f);
  m_fScaleWeight = 0.0f;
  m_vRelPosition.SetZero();
  m_fRelPositionWeight = 0.0f;
  m_nRelPositionCount = 0;
  m_RelOrientation.SetIdentity();
  m_fRelOrientationWeight = 0.0f;
  m_nRelOrientationCount = 0;
  m_vRelScale.Set(1.0f, 1.0f, 1.0f);
  m_fRelScaleWeight = 0.0f;
  m_nRelScaleCount = 0;
}

void CZPoseMixer::Reset() {
  // Needs m_pState, so it comes before the pointer is cleared. The level is kept.
  Unlink();
  m_pState = nullptr;
  ReleaseSnapshot();
  EmptyAccumulators();
  CZProcessor::Reset();
}

// Parameters.

bool CZPoseMixer::ParamIDsMatch(int32_t nA, int32_t nB) const {
  if (nA == nB || nA == kZParamAll || nB == kZParamAll) return true;
  // The rigid-body position channel matches the absolute channels with a
  // position as the first id, and only the plain position channel as the second.
  if (nB == kZParamRigidBodyPosition) return nA == kZPoseChannelPosition;
  // Two channels match when they belong to the same family and share a component. Position with
  // orientation (3) and orientation with scale (6) share bit 2 and match; position (1) and scale
  // (4) do not; position (1) and relative position (9) differ in bit 3.
  int a = ChannelBits(nA), b = ChannelBits(nB);
  // An id that is no channel matches only itself or kZParamAll.
  if (a == 0 || b == 0) return false;
  if ((a & 8) != (b & 8)) return false;
  return (a & b & 7) != 0;
}

uint32_t CZPoseMixer::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZPoseChannelPosition:
    case kZPoseChannelRelPosition:
    case kZPoseChannelScale:
    case kZPoseChannelRelScale:
      return kZValueVct3;
    case kZPoseChannelOrientation:
    case kZPoseChannelRelOrientation:
      return kZValueOri;
    default:
      return CZProcessor::GetParamType(nParamID);
  }
}

// Graph.

void CZPoseMixer::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // Input 0 is the mixer itself, standing for the contributions its writers make to it. Input 1 is
  // the state, requested at a priority one below this level, so that it is read as the lower
  // levels left it. Any other index leaves the caller's variables unchanged.
  CZEntity* pEntity = i == 0 ? static_cast<CZEntity*>(this) : (i == 1 ? m_pState : nullptr);
  if (i < 0 || i > 1) return;
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZPoseMixer::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pState;
  if (pParamID) *pParamID = m_nOutputParam;
}

void CZPoseMixer::Init(CZFullKS* pState, int32_t nLevel) {
  // Unregisters from the previous state before the pointer is overwritten. A null pState simply
  // leaves the mixer unbound.
  Unlink();
  m_pState = pState;
  m_nLevel = nLevel;
  Link();
}

void CZPoseMixer::Link() {
  if (!m_pState) return;
  m_pState->AddReaderProcessor(this);
  m_pState->AddWriterProcessor(this);
}

void CZPoseMixer::Unlink() {
  if (!m_pState) return;
  m_pState->RemoveReaderProcessor(this);
  m_pState->RemoveWriterProcessor(this);
}

// Contributions.

void CZPoseMixer::AddPosition(const CZVector3& position, float fWeight) {
  // Written as a negation so that a NaN weight is refused along with zero and negative ones. The
  // other Add methods use the same test.
  if (!(fWeight > 0.0f)) return;
  if (m_fPositionWeight == 0.0f) {
    m_vPosition = position;
    m_fPositionWeight = fWeight;
    return;
  }
  m_fPositionWeight += fWeight;
  // Incremental weighted mean: 10 at weight 1 followed by 20 at weight 3 gives t = 0.75 and a
  // result of 17.5, the same as (10 + 60) / 4.
  float t = fWeight / m_fPositionWeight;
  for (int c = 0; c < 3; ++c) m_vPosition[c] += (position[c] - m_vPosition[c]) * t;
}

// The first contribution replaces the neutral ones instead of being averaged with them; later ones
// move the mean as in AddPosition.
void CZPoseMixer::AddScale(const CZVector3& scale, float fWeight) {
  if (!(fWeight > 0.0f)) return;
  if (m_fScaleWeight == 0.0f) {
    m_vScale = scale;
    m_fScaleWeight = fWeight;
    return;
  }
  m_fScaleWeight += fWeight;
  float t = fWeight / m_fScaleWeight;
  for (int c = 0; c < 3; ++c) m_vScale[c] += (scale[c] - m_vScale[c]) * t;
}

void CZPoseMixer::AddOrientation(const CZOri& rotation, float fWeight) {
  if (!(fWeight > 0.0f)) return;
  if (m_fOrientationWeight == 0.0f) {
    m_Orientation.Assign(rotation);
    m_fOrientationWeight = fWeight;
    return;
  }
  m_fOrientationWeight += fWeight;
  CZQuat q;
  // The newcomer's share of the total weight is the slerp fraction, so two rotations of equal
  // weight meet halfway. With three or more about different axes the result can depend on the
  // order of arrival.
  q.SetSlerp(m_Orientation.GetQuat(), rotation.GetQuat(), fWeight / m_fOrientationWeight, true);
  m_Orientation.SetQuat(q);
}

void CZPoseMixer::AddOrientationQuat(const CZQuat& rotation, float fWeight) {
  CZOri ori;
  ori.SetQuat(rotation);
  AddOrientation(ori, fWeight);
}

void CZPoseMixer::AddRelativePosition(const CZVector3& offset, float fWeight) {
  if (!(fWeight > 0.0f)) return;
  // Only the weighted sum is kept; whether it is divided by the total weight depends on the count,
  // which is known only in Evaluate.
  m_vRelPosition += offset * fWeight;
  m_fRelPositionWeight += fWeight;
  ++m_nRelPositionCount;
}

void CZPoseMixer::AddRelativeScale(const CZVector3& factors, float fWeight) {
  if (!(fWeight > 0.0f)) return;
  // The resting value is ones, so it must be cleared before summing; otherwise a single factor 2
  // at weight 1 would come out as 3.
  if (m_nRelScaleCount == 0) m_vRelScale.SetZero();
  m_vRelScale += factors * fWeight;
  m_fRelScaleWeight += fWeight;
  ++m_nRelScaleCount;
}

void CZPoseMixer::AddRelativeOrientation(const CZOri& rotation, float fWeight) {
  if (!(fWeight > 0.0f)) return;
  CZQuat q = rotation.GetQuat();
  // A fraction of a rotation is its power: 90 degrees at weight 0.5 becomes 45. A weight of 1 or
  // more applies the whole rotation, though the full weight still goes into the total.
  if (fWeight < 1.0f) {
    CZQuat powered;
    powered.SetPower(q, fWeight);
    q = powered;
  }
  if (m_nRelOrientationCount == 0)
    m_RelOrientation.SetQuat(q);
  else
    m_RelOrientation.AppendQuat(q);
  m_fRelOrientationWeight += fWeight;
  ++m_nRelOrientationCount;
}

// Evaluation.

int CZPoseMixer::Evaluate() {
  if (!m_pState) {
    // Contributions made while unbound are dropped, so they cannot reach a state bound later.
    EmptyAccumulators();
    return kZNothingToDo;
  }
  // The absolute value goes in first because the relative step starts from the state's current
  // position. Without an absolute contribution, that is what the lower levels left.
  if (m_fPositionWeight > 0.0f) m_pState->SetPosition(m_vPosition);
  if (m_fRelPositionWeight > 0.0f) {
    // One contribution moves by w x; several by their weighted mean.
    CZVector3 offset = m_vRelPosition;
    // Offsets 4 and 8 at weight 0.5 each sum to 6 over a weight of 1 and move by 6; the offset 4
    // alone at weight 0.5 moves by 2.
    if (m_nRelPositionCount > 1) offset /= m_fRelPositionWeight;
    if (!offset.IsZero()) m_pState->SetPosition(m_pState->GetPosition() + offset);
  }
  if (m_fOrientationWeight > 0.0f) m_pState->SetRotation(m_Orientation);
  if (m_fRelOrientationWeight > 0.0f) {
    CZOri rotation;
    // The root turns the product back into an average: two 40 degree turns about one axis at
    // weight 1 multiply to 80, and the power 1/2 gives 40. A single contribution was already
    // powered by its weight.
    if (m_nRelOrientationCount > 1)
      rotation.SetPower(m_RelOrientation, 1.0f / m_fRelOrientationWeight);
    else
      rotation.Assign(m_RelOrientation);
    // An identity rotation is not applied, so it causes no write to the state.
    if (!rotation.IsIdentity()) m_pState->AppendRotation(rotation);
  }
  if (m_fScaleWeight > 0.0f) m_pState->SetScale(m_vScale);
  if (m_fRelScaleWeight > 0.0f) {
    CZVector3 factors;
    // Several factors give their weighted mean, so 2 and 4 at weight 1 scale by 3. A single factor
    // 3 at weight 0.5 is stored as 1.5 and becomes 1 + (1.5 - 0.5) = 2.
    if (m_nRelScaleCount > 1) {
      factors = m_vRelScale / m_fRelScaleWeight;
    } else {
      // One factor x at weight w scales by 1 + w (x - 1): weight 0 leaves the scale, 1 applies x.
      for (int c = 0; c < 3; ++c) factors[c] = 1.0f + (m_vRelScale[c] - m_fRelScaleWeight);
    }
    m_pState->MultiplyScale(factors);
  }
  EmptyAccumulators();
  // Runs after the last write, so the comparison sees the finished pose.
  if (m_pSnapshot) SyncSnapshot();
  return kZOk;
}

// Snapshot and the top-level writer.

void CZPoseMixer::EnsureSnapshot() {
  // Repeated calls keep the existing snapshot, so its counters and values are not replaced
  // halfway.
  if (m_pSnapshot || !m_pState) return;
  m_pSnapshot = new SZKSSnapshot();
  m_pSnapshot->Capture(*m_pState);
}

void CZPoseMixer::ReleaseSnapshot() {
  delete m_pSnapshot;
  m_pSnapshot = nullptr;
}

void CZPoseMixer::SyncSnapshot() {
  if (!m_pSnapshot || !m_pState) return;
  // Lower levels and this one may rewrite the state and still arrive at the old pose. If the
  // values equal the snapshot, the old change counters are put back, so the state does not count
  // as changed; otherwise the new pose becomes the reference for next time.
  if (m_pSnapshot->SameValuesAs(*m_pState))
    m_pState->SetChangeCounters(m_pSnapshot->m_nChangeCounter, m_pSnapshot->m_nScaleChangeCounter);
  else
    m_pSnapshot->Capture(*m_pState);
}

// Picks the highest-priority mixer or simulator first, then hands out snapshots in a second pass
// over the same list. When a simulator wins, no mixer equals pTop and all of them release theirs.
void CZPoseMixer::SwitchActiveWriter(CZFullKS* pState, CZPoseMixer* pExcluded) {
  if (!pState) return;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  CZProcessor* pTop = nullptr;
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* p = writers.GetAt(i);
    if (!p || p == pExcluded) continue;
    if (!p->IsKindOf(kZClassPoseMixer) && !p->IsKindOf(kZClassRigidBodySimulator)) continue;
    // The strict comparison keeps the earlier entry on equal levels.
    if (!pTop || p->GetPriority() > pTop->GetPriority()) pTop = p;
  }
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(writers.GetAt(i));
    if (!pMixer) continue;
    if (pMixer == pTop)
      pMixer->EnsureSnapshot();
    else
      pMixer->ReleaseSnapshot();
  }
}

void CZPoseMixer::OnActivate() {
  SwitchActiveWriter(m_pState, nullptr);
}

void CZPoseMixer::OnDeactivate() {
  // The mixer may still be in the writer list, so it is excluded by name. The release that follows
  // covers the case without a state, where the switch returns at once.
  SwitchActiveWriter(m_pState, this);
  ReleaseSnapshot();
}

void CZPoseMixer::GetDrivenChannels(bool bSkipChainMembers, bool& bPosition, bool& bOrientation,
                                    bool& bScale) {
  bPosition = bOrientation = bScale = false;
  // These are the processors that contribute to this mixer, not the writers of the state.
  const CZProcessorPtrFArray& writers = GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* p = writers.GetAt(i);
    if (!p || !p->IsEnabled()) continue;
    if (bSkipChainMembers) {
      IZJointConstraint* pJoint = ZKindCast<IZJointConstraint>(p);
      if (pJoint && pJoint->IsChainMember()) continue;
    }
    for (int k = 0; k < p->GetNbOutputs(); ++k) {
      CZEntity* pEntity = nullptr;
      int32_t nParamID = kZParamNone;
      p->GetOutput(k, &pEntity, &nParamID);
      // A processor can have outputs that go elsewhere; only those ending in this mixer count.
      if (pEntity != this) continue;
      // The relative bit is masked off, so relative and absolute contributions both count as
      // driving a component.
      int bits = nParamID == kZParamAll ? 7 : ChannelBits(nParamID) & 7;
      // ChannelBits treats the simulator's channel as a position, but here it does not count as
      // driving one.
      if (nParamID == kZParamRigidBodyPosition) bits = 0;
      bPosition = bPosition || (bits & 1);
      bOrientation = bOrientation || (bits & 2);
      bScale = bScale || (bits & 4);
      if (bPosition && bOrientation && bScale) return;
    }
  }
}

// Stream.

int CZPoseMixer::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // State first, then level: ReadReferences relies on this order.
  int nResult = pMgr->WriteEntityReference(stream, m_pState);
  if (nResult < 0) return nResult;
  return stream.WriteInt32(m_nLevel);
}

int CZPoseMixer::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pState = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pState);
  if (nResult < 0) return nResult;
  int32_t nLevel = 0;
  nResult = stream.ReadInt32(nLevel);
  if (nResult < 0) return nResult;
  CZFullKS* pFullKS = ZKindCast<CZFullKS>(pState);
  if (!pFullKS) return kZReadError;
  // A level below 1 would sort the mixer before its own writers.
  if (nLevel < kZMinLevel) nLevel = kZMinLevel;
  if (nLevel > kZMaxLevel) nLevel = kZMaxLevel;
  // Everything has been read and checked by now, so a failed read leaves the earlier binding as it
  // was.
  Unlink();
  m_pState = pFullKS;
  m_nLevel = nLevel;
  Link();
  return kZOk;
}
