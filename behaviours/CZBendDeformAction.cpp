/*
 * Keeps the settings of a bend as parameters and stream data, and turns them into a bend deformer
 * on the shape when the action starts. The setters and ReadData change only the stored fields;
 * Start is where they are copied to the deformer, so a later change reaches a deformer only
 * through a Start that makes a new one. Values arrive by two paths with different checks: the
 * setters clamp or refuse them one at a time, while ReadData only demands finite numbers. Start
 * therefore clamps the length and the rates again.
 */
#include "CZBendDeformAction.h"

#include <cmath>

#include "CZClock.h"
#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZParticleSystem.h"
#include "CZShape.h"
#include "IZGeomModifier.h"
#include "IZUniverseMgr.h"
#include "ZDeformActions.h"

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kClassBendDeform = 111;
constexpr int32_t kParamDeformMinAngle = 40500005;
constexpr int32_t kParamDeformMaxAngle = 40500006;
constexpr int32_t kParamDeformLength = 40500004;

// The index is the value of the axis preset parameter: 0 to 2 are +X, +Y and +Z, 3 to 5 their
// opposites.
const CZVector3 kPresets[6] = {CZVector3(1.0f, 0.0f, 0.0f),  CZVector3(0.0f, 1.0f, 0.0f),
                               CZVector3(0.0f, 0.0f, 1.0f),  CZVector3(-1.0f, 0.0f, 0.0f),
                               CZVector3(0.0f, -1.0f, 0.0f), CZVector3(0.0f, 0.0f, -1.0f)};

// Compares each component within 0.001 and does not normalise: (0, 0.9995, 0) gives 1, but (0, 2,
// 0) gives 6, the value for an axis that matches no preset.
int32_t PresetOf(const CZVector3& axis) {
  for (int32_t i = 0; i < 6; ++i) {
    bool bMatch = true;
    for (int k = 0; k < 3; ++k) bMatch = bMatch && std::fabs(axis[k] - kPresets[i][k]) < 0.001f;
    if (bMatch) return i;
  }
  return 6;
}

bool IsFinite(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
}  // namespace

// The default axis is preset 2 and the angles allow a full turn either way. The release rate is
// inherited, so it is not set here.
CZBendDeformAction::CZBendDeformAction()
    : CZDeformAction(kClassBendDeform),
      m_Centre(0.0f, 0.0f, 0.0f),
      m_Axis(0.0f, 0.0f, 1.0f),
      m_fMinAngle(-kTwoPi),
      m_fMaxAngle(kTwoPi),
      m_fLength(0.0f),
      m_fAttackRate(0.5f) {}

// Parameters.

uint32_t CZBendDeformAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamBendActionCentre || nParamID == kZParamBendActionAxis) return 15;
  // This range test, like the one in SetParamFloat, relies on the five float ids being
  // consecutive, 50007004 to 50007008.
  if (nParamID >= kZParamBendActionLength && nParamID <= kZParamBendActionMaxAngle) return 2;
  if (nParamID == kZParamBendActionAxisPreset) return 3;
  return CZAction::GetParamType(nParamID);
}

int32_t CZBendDeformAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  // The preset is worked out from the axis and not stored, so setting the axis vector changes it
  // too.
  if (nParamID == kZParamBendActionAxisPreset) return PresetOf(m_Axis);
  return CZAction::GetParamLong(nParamID, nSpace);
}

void CZBendDeformAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamBendActionAxisPreset) {
    CZAction::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  // Value 2 is missing here because the last branch gives +Z for it, as it does for unknown values
  // such as -1 or 42.
  if (nValue == 0 || nValue == 1 || nValue == 3 || nValue == 4 || nValue == 5) {
    m_Axis = kPresets[nValue];
  } else if (nValue == 6) {
    // Asking for a custom axis must leave one that matches no preset, or the parameter would not
    // read back as 6. An axis that is already custom is kept.
    if (PresetOf(m_Axis) != 6) m_Axis.Set(1.0f, 1.0f, 1.0f);
  } else {
    m_Axis = kPresets[2];
  }
}

float CZBendDeformAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamBendActionLength:
      return m_fLength;
    case kZParamBendActionAttack:
      return m_fAttackRate;
    case kZParamBendActionRelease:
      return m_fReleaseRate;
    case kZParamBendActionMinAngle:
      return m_fMinAngle;
    case kZParamBendActionMaxAngle:
      return m_fMaxAngle;
    default:
      return CZAction::GetParamFloat(nParamID, nSpace);
  }
}

void CZBendDeformAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID < kZParamBendActionLength || nParamID > kZParamBendActionMaxAngle) {
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // Comparisons with NaN are false, so the angle clamps below would let it through and store it.
  if (std::isnan(fValue)) return;
  switch (nParamID) {
    case kZParamBendActionLength:
      m_fLength = fValue > 0.0f ? fValue : 0.0f;
      break;
    case kZParamBendActionAttack:
      m_fAttackRate = ZClampRate(fValue, m_fAttackRate);
      break;
    case kZParamBendActionRelease:
      m_fReleaseRate = ZClampRate(fValue, m_fReleaseRate);
      break;
    case kZParamBendActionMinAngle:
      // Each limit is held against the other, so order matters. To go from 0..1 to 2..3, set the
      // maximum first: setting the minimum first would store 1, and the range would end as 1..3.
      m_fMinAngle = fValue > m_fMaxAngle ? m_fMaxAngle : fValue;
      break;
    case kZParamBendActionMaxAngle:
      m_fMaxAngle = fValue < m_fMinAngle ? m_fMinAngle : fValue;
      break;
    default:
      break;
  }
}

void CZBendDeformAction::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamBendActionCentre)
    out = m_Centre;
  else if (nParamID == kZParamBendActionAxis)
    out = m_Axis;
  else
    CZAction::GetParamVct3(nParamID, nSpace, out);
}

void CZBendDeformAction::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID == kZParamBendActionCentre) {
    if (IsFinite(value)) m_Centre = value;
  } else if (nParamID == kZParamBendActionAxis) {
    // A zero vector has no direction; it is ignored like a non-finite one, and the old axis stays.
    if (IsFinite(value) && (value[0] != 0.0f || value[1] != 0.0f || value[2] != 0.0f)) m_Axis = value;
  } else {
    CZAction::SetParamVct3(nParamID, nSpace, value);
  }
}

// Stream.

int CZBendDeformAction::WriteData(CZOStream& stream) {
  // The order of the fields is the stream format and must match ReadData. The first negative
  // result skips the remaining writes.
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = m_Centre.Write(stream);
  if (nResult >= 0) nResult = m_Axis.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fMinAngle);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fMaxAngle);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fLength);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fAttackRate);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fReleaseRate);
  return nResult;
}

int CZBendDeformAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  // Values go into locals first, so a failed or non-finite read leaves this class's fields as they
  // were.
  CZVector3 centre, axis;
  float f[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float fDropped = 0.0f;
  if (nResult >= 0) nResult = centre.Read(stream);
  if (nResult >= 0) nResult = axis.Read(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(f[0]);
  if (nResult >= 0) nResult = stream.ReadFloat(f[1]);
  // Streams older than 1.0.804 hold one more float here. It must be consumed, or length, attack
  // and release would each take the value before their own.
  if (nResult >= 0 && stream.IsVersionOlderThan(1, 0, 804)) nResult = stream.ReadFloat(fDropped);
  for (int i = 2; i < 5 && nResult >= 0; ++i) nResult = stream.ReadFloat(f[i]);
  if (nResult < 0) return nResult;
  bool bFinite = IsFinite(centre) && IsFinite(axis);
  for (float v : f) bFinite = bFinite && std::isfinite(v);
  if (!bFinite) return kZReadError;
  m_Centre = centre;
  m_Axis = axis;
  m_fMinAngle = f[0];
  m_fMaxAngle = f[1];
  m_fLength = f[2];
  m_fAttackRate = f[3];
  m_fReleaseRate = f[4];
  return nResult;
}

// Running.

void CZBendDeformAction::Start(float /*fLateness*/) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  // An existing deformer makes a repeated Start do nothing, so the shape does not get a second one
  // from this action.
  if (!pClock || !pClock->IsRunning() || GetDeformer() || !m_pShape) return;
  CZGeometry* pGeometry = m_pShape->GetGeometry();
  if (!pGeometry) return;
  // The copy is added before the deformer is created, so that it comes ahead of it. Geometry with
  // separate positions and particle systems go without.
  if (!pGeometry->UsesSeparatePositions() && !pGeometry->IsKindOf(kZClassParticleSystem))
    ZAddCopyGeometry(pMgr, m_pShape);
  IZGeomModifier* pDeformer = ZCreateGeomModifier(pMgr, kClassBendDeform, m_pShape);
  if (!pDeformer) return;
  m_Deformer.Link(pDeformer, kZParamAll, 0);
  pDeformer->SetCentre(m_Centre);
  pDeformer->SetDirection(m_Axis);
  pDeformer->SetParamFloat(kParamDeformMinAngle, 0, m_fMinAngle);
  pDeformer->SetParamFloat(kParamDeformMaxAngle, 0, m_fMaxAngle);
  // ReadData accepts negative lengths and unclamped rates, so the limits are applied again here.
  pDeformer->SetParamFloat(kParamDeformLength, 0, m_fLength > 0.0f ? m_fLength : 0.0f);
  pDeformer->SetRampRates(ZClampRate(m_fAttackRate, 0.0f), ZClampRate(m_fReleaseRate, 0.0f));
  m_bReleasing = false;
  // The deformer joins the world and starts only after it has all its settings.
  pMgr->AddProcessorToCurrentWorld(pDeformer, true);
  pDeformer->Start();
}
