/*
 * Records poses for a list of pose mixers and adds them to those mixers at each evaluation, scaled
 * by the mix weight. Mixers, positions, orientations and scales are parallel lists grown together
 * by SetCount, so one index serves all four. The setters store a value for one entry and raise a
 * flag shared by the whole driver, which Evaluate and GetChannel read. Entries come first: a
 * setter given an index without an entry does nothing.
 */
#include "CZKSEditDriver.h"

#include <cmath>

#include "CZFullKS.h"
#include "IZPoseMixer.h"

namespace {

// A recorded value is written again at every evaluation, so a NaN or infinity let in once would
// keep coming back.
bool IsFiniteVector(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

CZKSEditDriver::CZKSEditDriver()
    : m_bPositionEdited(false), m_bOrientationEdited(false), m_bScaleEdited(false), m_bStateDriver(false) {}

// The lists free their buffers as members; the mixers were left by Reset.
CZKSEditDriver::~CZKSEditDriver() {}

void CZKSEditDriver::Reset() {
  m_bPositionEdited = m_bOrientationEdited = m_bScaleEdited = false;
  // The writer lists are left while m_Mixers still names the mixers; entries emptied by
  // RemoveOutput are null.
  for (IZPoseMixer* pMixer : m_Mixers) {
    if (pMixer) pMixer->RemoveWriterProcessor(this);
  }
  m_Mixers.clear();
  m_Positions.clear();
  m_Orientations.clear();
  m_Scales.clear();
  m_bStateDriver = false;
  CZMixableProcessor::Reset();
}

// Forgets only which kinds are edited. Mixers and recorded values stay, so a later SetPosition on
// one entry also brings back the old positions of the others.
void CZKSEditDriver::Init() {
  m_bPositionEdited = m_bOrientationEdited = m_bScaleEdited = false;
}

// Position and scale edited give kZPoseChannelPosScale, for example. With nothing edited yet the
// answer is kZPoseChannelAll.
int32_t CZKSEditDriver::GetChannel() const {
  if (m_bPositionEdited) {
    if (m_bOrientationEdited) return m_bScaleEdited ? kZPoseChannelAll : kZPoseChannelPosOri;
    return m_bScaleEdited ? kZPoseChannelPosScale : kZPoseChannelPosition;
  }
  if (m_bOrientationEdited) return m_bScaleEdited ? kZPoseChannelOriScale : kZPoseChannelOrientation;
  return m_bScaleEdited ? kZPoseChannelScale : kZPoseChannelAll;
}

IZPoseMixer* CZKSEditDriver::GetMixer(int32_t i) const {
  return IsEntry(i) ? m_Mixers[static_cast<size_t>(i)] : nullptr;
}

void CZKSEditDriver::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (ppEntity) *ppEntity = GetMixer(i);
  if (pParamID) *pParamID = GetChannel();
}

// True only when the entity is the one mixer left: entries {A, null, A} give true for A, while {A,
// B} give false for both.
bool CZKSEditDriver::IsOutput(CZEntity* pEntity, int32_t /*nParamID*/) {
  if (!pEntity) return false;
  bool bAny = false;
  for (IZPoseMixer* pMixer : m_Mixers) {
    if (!pMixer) continue;
    if (pMixer != pEntity) return false;
    bAny = true;
  }
  return bAny;
}

void CZKSEditDriver::RemoveOutput(CZEntity* pEntity, int32_t /*nParamID*/) {
  if (!pEntity) return;
  for (IZPoseMixer*& pMixer : m_Mixers) {
    if (pMixer != pEntity) continue;
    pMixer->RemoveWriterProcessor(this);
    // The entry is emptied, not erased, so the indices handed out for the other entries stay
    // valid.
    pMixer = nullptr;
  }
}

int CZKSEditDriver::Evaluate() {
  const float fWeight = GetMixWeight();
  // Index-based: a mixer told of a contribution may not change the lists, but stay safe if it does.
  for (size_t i = 0; i < m_Mixers.size(); ++i) {
    IZPoseMixer* pMixer = m_Mixers[i];
    if (!pMixer) continue;
    if (m_bPositionEdited) pMixer->AddPosition(m_Positions[i], fWeight);
    if (m_bOrientationEdited) pMixer->AddOrientation(m_Orientations[i], fWeight);
    if (m_bScaleEdited) pMixer->AddScale(m_Scales[i], fWeight);
  }
  return 7;
}

// Only grows: asking for 1 when there are 3 entries changes nothing. New scales start at one, the
// neutral value, in case no state supplies its own.
void CZKSEditDriver::SetCount(int32_t n) {
  if (n <= GetCount()) return;
  const size_t nSize = static_cast<size_t>(n);
  m_Mixers.resize(nSize, nullptr);
  m_Positions.resize(nSize);
  m_Orientations.resize(nSize);
  m_Scales.resize(nSize, CZVector3(1.0f, 1.0f, 1.0f));
}

void CZKSEditDriver::StoreMixer(int32_t i, IZPoseMixer* pMixer) {
  const size_t n = static_cast<size_t>(i);
  m_Mixers[n] = pMixer;
  // A null mixer still holds its place in the lists; Evaluate passes over it.
  if (!pMixer) return;
  pMixer->AddWriterProcessor(this);
  // A kind another entry edits is written for this one too: it starts where the state is.
  if (CZFullKS* pState = pMixer->GetState()) {
    m_Positions[n] = pState->GetPosition();
    m_Scales[n] = pState->GetScale();
  }
}

// The returned index holds until Reset, because entries are never taken out before then.
int32_t CZKSEditDriver::AddMixer(IZPoseMixer* pMixer) {
  const int32_t i = GetCount();
  SetCount(i + 1);
  StoreMixer(i, pMixer);
  return i;
}

void CZKSEditDriver::SetMixer(int32_t i, IZPoseMixer* pMixer) {
  if (!IsEntry(i)) return;
  StoreMixer(i, pMixer);
}

void CZKSEditDriver::SetPosition(int32_t i, const CZVector3& position) {
  // One bad component rejects the whole vector, and the edited flag stays as it was.
  if (!IsEntry(i) || !IsFiniteVector(position)) return;
  m_Positions[static_cast<size_t>(i)] = position;
  m_bPositionEdited = true;
}

void CZKSEditDriver::SetOrientation(int32_t i, const CZOri& orientation) {
  if (!IsEntry(i)) return;
  const CZQuat& q = orientation.GetQuat();
  if (!std::isfinite(q.m_fX) || !std::isfinite(q.m_fY) || !std::isfinite(q.m_fZ) || !std::isfinite(q.m_fW))
    return;
  m_Orientations[static_cast<size_t>(i)].Assign(orientation);
  m_bOrientationEdited = true;
}

void CZKSEditDriver::SetOrientationEuler(int32_t i, const CZVector3& angles) {
  if (!IsEntry(i) || !IsFiniteVector(angles)) return;
  CZOri orientation;
  orientation.SetEulerAngles(angles);
  // Goes through SetOrientation so that the quaternion made from the angles is checked too.
  SetOrientation(i, orientation);
}

void CZKSEditDriver::SetScale(int32_t i, const CZVector3& scale) {
  if (!IsEntry(i) || !IsFiniteVector(scale)) return;
  m_Scales[static_cast<size_t>(i)] = scale;
  m_bScaleEdited = true;
}

CZKSEditDriver* CZKSEditDriver::FindStateDriver(IZPoseMixer* pMixer) {
  if (!pMixer) return nullptr;
  const CZProcessorPtrFArray& writers = pMixer->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZKSEditDriver* pDriver = ZKindCast<CZKSEditDriver>(writers.GetAt(i));
    // The entry must still name this mixer: a driver whose entry was emptied, or which has grown
    // past one entry, no longer counts. The first match wins.
    if (pDriver && pDriver->IsStateDriver() && pDriver->GetCount() == 1 && pDriver->GetMixer(0) == pMixer)
      return pDriver;
  }
  return nullptr;
}
