/*
 * Keeps the values of directional, point and spot lights, streams and copies them, and turns them
 * into graph port records and gizmo lines. Setters drop NaN, limit most values to their range and
 * advance a change counter only when something really changes. Attenuation, range and spot
 * exponent are derived from the radius, mode, spread and cone angle, so whatever alters one of
 * these has to derive them again. Reading, writing, copying and parameter access run through the
 * class chain, base class first for streams and clones, and unknown parameters fall back to the
 * base.
 */
#include "CZLight.h"

#include "ZDrawRoutines.h"

#include <cmath>
#include <initializer_list>

#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "ZDrawRoutines.h"
#include "ZResult.h"
#include "ZSceneReadHelpers.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The angle whose cosine to the power 128 is one half; adding kK gives pi / 2. A fraction t from 0
// to 1 thus spans the falloff angles from the sharpest exponent, 128, to no falloff at all.
constexpr float kA0 = 0.103975425625185f;
constexpr float kK = 1.4668209011697115f;

// NaN fails both comparisons and comes back unchanged, so callers have to deal with it themselves.
float Clamp(float f, float lo, float hi) {
  return f < lo ? lo : (f > hi ? hi : f);
}

// Stops at the first failure; elements read before it have already been overwritten.
int ReadFloats(CZIStream& stream, float* f, int n) {
  for (int i = 0; i < n; ++i) {
    int nResult = ZReadFiniteFloat(stream, f[i]);
    if (nResult < 0) return nResult;
  }
  return kZOk;
}

}  // namespace

// Maps the spread to a fraction t, t to the angle x where the light falls to half, and x to an
// exponent divided by 128. Spread 0.8 with a cone of pi / 2 gives m = 2.5, t = 0.2 / 3 = 0.067, x
// = 0.202 and a value of about 0.264. Spread 1 gives 1, spread 0 gives 0. A NaN input ends as 0,
// because the negated cosine test below catches it.
float ZSpotExponentValue(float s, float c) {
  s = Clamp(s, 0.0f, 1.0f);
  c = Clamp(c, 0.0f, kPi);
  float m = 5.0f * (1.0f - c / kPi);
  float t = (1.0f - s) / (s * m + 1.0f);
  float x = t * kK + kA0;
  float fCos = std::cos(x);
  // At x = pi/2 the float cosine is at or below 0: the light has no falloff angle.
  if (!(fCos > 0.0f)) return 0.0f;
  // Solves cos(x) ^ (128 * v) = 0.5 for v.
  float v = std::log(0.5f) / (128.0f * std::log(fCos));
  return std::isnan(v) ? 0.0f : Clamp(v, 0.0f, 1.0f);
}

// Runs the steps of ZSpotExponentValue backwards. Solving t = (1 - s) / (s * m + 1) for s gives
// the same form with s and t exchanged. The result only leads back to the value with the same cone
// angle, since m depends on it.
float ZSpotSpreadForExponent(float v, float c) {
  v = Clamp(v, 0.0f, 1.0f);
  c = Clamp(c, 0.0f, kPi);
  float m = 5.0f * (1.0f - c / kPi);
  // A value of 0 would divide by zero; it stands for no falloff, so the angle is pi / 2, t becomes
  // 1 and the spread 0.
  float x = v > 0.0f ? std::acos(std::pow(0.5f, 1.0f / (128.0f * v))) : kPi / 2.0f;
  float t = (x - kA0) / kK;
  return Clamp((1.0f - t) / (t * m + 1.0f), 0.0f, 1.0f);
}

// ---- light ----------------------------------------------------------------------

CZLight::CZLight()
    : m_fColors{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}},
      m_fIntensity(1.0f),
      m_fAmbientFactor(0.2f),
      m_fSourceRadius(0.0f),
      m_bOn(1),
      m_nChangeCounter(0),
      m_bStored(0) {}

// The ambient colour is scaled by both intensity and ambient factor: white at intensity 1 and
// factor 0.2 gives 0.2 per channel. Alpha is left unscaled.
void CZLight::GetEffectiveAmbient(float out[4], bool bClamp) const {
  for (int i = 0; i < 3; ++i) {
    float f = m_fIntensity * m_fAmbientFactor * m_fColors[0][i];
    out[i] = bClamp ? Clamp(f, 0.0f, 1.0f) : f;
  }
  out[3] = Clamp(m_fColors[0][3], 0.0f, 1.0f);
}

// Diffuse and specular follow the intensity alone; the ambient factor has no part in them.
void CZLight::GetEffectiveDiffuse(float out[4], bool bClamp) const {
  for (int i = 0; i < 3; ++i) {
    float f = m_fIntensity * m_fColors[1][i];
    out[i] = bClamp ? Clamp(f, 0.0f, 1.0f) : f;
  }
  out[3] = Clamp(m_fColors[1][3], 0.0f, 1.0f);
}

void CZLight::GetEffectiveSpecular(float out[4], bool bClamp) const {
  for (int i = 0; i < 3; ++i) {
    float f = m_fIntensity * m_fColors[2][i];
    out[i] = bClamp ? Clamp(f, 0.0f, 1.0f) : f;
  }
  out[3] = Clamp(m_fColors[2][3], 0.0f, 1.0f);
}

void CZLight::SetOn(bool bOn) {
  if ((m_bOn != 0) == bOn) return;
  m_bOn = bOn ? 1 : 0;
  Changed();
}

void CZLight::SetIntensity(float f) {
  // NaN differs from every number, itself included, so it would pass the equality test below and
  // count as a change each time.
  if (std::isnan(f)) return;
  // Limited before the comparison, so that setting -1 on a light already at 0 is no change.
  f = f < 0.0f ? 0.0f : f;
  if (f == m_fIntensity) return;
  m_fIntensity = f;
  Changed();
}

void CZLight::SetAmbientFactor(float f) {
  if (std::isnan(f)) return;
  f = f < 0.0f ? 0.0f : f;
  if (f == m_fAmbientFactor) return;
  m_fAmbientFactor = f;
  Changed();
}

void CZLight::SetSourceRadius(float f) {
  if (std::isnan(f) || f == m_fSourceRadius) return;
  m_fSourceRadius = f;
  Changed();  // the ray tracer's soft shadows follow it
}

// Checks all four components before storing any: a NaN in one rejects the whole colour and leaves
// the old one intact.
void CZLight::SetColor(int nWhich, const float rgba[4]) {
  if (nWhich < 0 || nWhich > 2) return;
  bool bDiffers = false;
  for (int i = 0; i < 4; ++i) {
    if (std::isnan(rgba[i])) return;
    bDiffers = bDiffers || rgba[i] != m_fColors[nWhich][i];
  }
  if (!bDiffers) return;
  for (int i = 0; i < 4; ++i) m_fColors[nWhich][i] = rgba[i];
  Changed();
}

void CZLight::SetCastShadows(bool bCast) {
  // The flag lives in the base object, so it is sampled before the base setter runs; afterwards a
  // change could no longer be told.
  bool bWas = HasFlag(kZObjFlagCastShadows);
  CZUnitObject::SetCastShadows(bCast);
  if (bWas != bCast) Changed();
}

// The codes pair with the accessors below: 1 is served by the bool ones, 2 by the float ones and
// 21 by the colour ones.
uint32_t CZLight::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamLightOn:
      return 1;
    case kZParamLightAmbient:
    case kZParamLightDiffuse:
    case kZParamLightSpecular:
      return 21;
    case kZParamLightIntensity:
    case kZParamLightAmbientFactor:
    case kZParamLightSourceRadius:
      return 2;
    default:
      return CZUnitObject::GetParamType(nParamID);
  }
}

bool CZLight::GetParamBool(int32_t nParamID) {
  return nParamID == kZParamLightOn ? m_bOn != 0 : CZUnitObject::GetParamBool(nParamID);
}

void CZLight::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamLightOn)
    SetOn(bValue);
  else
    CZUnitObject::SetParamBool(nParamID, bValue);
}

float CZLight::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamLightIntensity:
      return m_fIntensity;
    case kZParamLightAmbientFactor:
      return m_fAmbientFactor;
    case kZParamLightSourceRadius:
      return m_fSourceRadius;
    default:
      return CZUnitObject::GetParamFloat(nParamID, nSpace);
  }
}

void CZLight::SetParamFloat(int32_t nParamID, int32_t nSpace, float f) {
  switch (nParamID) {
    case kZParamLightIntensity:
      SetIntensity(f);
      return;
    case kZParamLightAmbientFactor:
      SetAmbientFactor(f);
      return;
    case kZParamLightSourceRadius:
      SetSourceRadius(f);
      return;
    default:
      CZUnitObject::SetParamFloat(nParamID, nSpace, f);
  }
}

void CZLight::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  // The three colour IDs are consecutive and in the order of the rows, so the difference is the
  // row: diffuse, 30100003 - 30100002, is row 1.
  if (nParamID >= kZParamLightAmbient && nParamID <= kZParamLightSpecular) {
    const float* f = m_fColors[nParamID - kZParamLightAmbient];
    out.Set(f[0], f[1], f[2], f[3]);
    return;
  }
  CZUnitObject::GetParamColor(nParamID, nSpace, out);
}

void CZLight::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (nParamID >= kZParamLightAmbient && nParamID <= kZParamLightSpecular) {
    float f[4] = {value[0], value[1], value[2], value[3]};
    SetColor(nParamID - kZParamLightAmbient, f);
    return;
  }
  CZUnitObject::SetParamColor(nParamID, nSpace, value);
}

// The order of the values is the stream format and has to match ReadData: base data, two flags,
// twelve colour floats, then intensity, ambient factor and source radius.
int CZLight::WriteData(CZOStream& stream) {
  int nResult = CZUnitObject::WriteData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteFlags2(m_bStored != 0, m_bOn != 0)) < 0) return nResult;
  for (auto& c : m_fColors)
    for (float f : c)
      if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  for (float f : {m_fIntensity, m_fAmbientFactor, m_fSourceRadius})
    if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  return kZOk;
}

// Values go straight into the members, so a failure part way leaves those read so far in place and
// the rest as they were.
int CZLight::ReadData(CZIStream& stream) {
  int nResult = CZUnitObject::ReadData(stream);
  if (nResult < 0) return nResult;
  bool bStored = false, bOn = true;
  if ((nResult = stream.ReadFlags2(bStored, bOn)) < 0) return nResult;
  // Older streams hold the flag too and it has to be consumed, but its value is ignored.
  if (!stream.IsVersionOlderThan(1, 5, 108)) m_bStored = bStored ? 1 : 0;
  m_bOn = bOn ? 1 : 0;
  // Counted before the remaining reads, so that the change is noticed even if one of them fails.
  Changed();
  for (auto& c : m_fColors)
    if ((nResult = ReadFloats(stream, c, 4)) < 0) return nResult;
  if ((nResult = ZReadFiniteFloat(stream, m_fIntensity)) < 0) return nResult;
  m_fIntensity = m_fIntensity < 0.0f ? 0.0f : m_fIntensity;
  if (stream.IsVersionNewerThan(3, 0, 17)) {
    if ((nResult = ZReadFiniteFloat(stream, m_fAmbientFactor)) < 0) return nResult;
    m_fAmbientFactor = m_fAmbientFactor < 0.0f ? 0.0f : m_fAmbientFactor;
  } else {
    // Streams up to 3.0.17 have no ambient factor, so the largest channel becomes the factor and
    // the colour is divided by it. Ambient (0.1, 0.2, 0.4) turns into factor 0.4 and colour (0.25,
    // 0.5, 1), whose product is the old colour.
    float* a = m_fColors[0];
    float f = std::fmax(a[0], std::fmax(a[1], a[2]));
    m_fAmbientFactor = f > 0.0f ? f : 0.0f;
    if (f > 0.0f) {
      for (int i = 0; i < 3; ++i) a[i] = Clamp(a[i] / f, 0.0f, 1.0f);
    } else {
      // A black ambient gives factor 0, which keeps the product black. The colour itself cannot be
      // recovered by dividing, so it takes the diffuse one, which shows once the factor is raised.
      for (int i = 0; i < 3; ++i) a[i] = m_fColors[1][i];
    }
    a[3] = 1.0f;
  }
  // Streams up to 5.0.8 carry no source radius; the reset keeps a reused light from holding on to
  // its former one.
  m_fSourceRadius = 0.0f;
  if (stream.IsVersionNewerThan(5, 0, 8) && (nResult = ZReadFiniteFloat(stream, m_fSourceRadius)) < 0)
    return nResult;
  return kZOk;
}

// Copies what the light looks like but not its bookkeeping: the stored flag is cleared, and the
// counter moves on from its own value instead of taking the source's.
void CZLight::CopyLightValuesFrom(const CZLight& s) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m_fColors[i][j] = s.m_fColors[i][j];
  m_fIntensity = s.m_fIntensity;
  m_fAmbientFactor = s.m_fAmbientFactor;
  m_fSourceRadius = s.m_fSourceRadius;
  m_bOn = s.m_bOn;
  m_bStored = 0;
  Changed();
}

void CZLight::CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) {
  CZUnitObject::CloneFrom(pSource, pState);
  if (const CZLight* s = ZKindCast<CZLight>(pSource)) CopyLightValuesFrom(*s);
}

void CZLight::GlobalDirection(CZVector3& out) const {
  // The local -Z axis is the direction of shining; without a kinematic state it already counts as
  // global.
  out = CZVector3(0.0f, 0.0f, -1.0f);
  if (CZKinematicStateBase* pState = GetKinematicState()) pState->LocalToGlobalVectorInPlace(out);
}

void CZLight::GlobalPosition(CZVector3& out) const {
  out = CZVector3(0.0f, 0.0f, 0.0f);
  if (CZKinematicStateBase* pState = GetKinematicState()) pState->LocalToGlobalPointInPlace(out);
}

namespace {

// The port record takes the effective colours unclamped.
void FillColors(const CZLight& light, SZPortLight& r) {
  light.GetEffectiveAmbient(r.m_Ambient, false);
  light.GetEffectiveDiffuse(r.m_Diffuse, false);
  light.GetEffectiveSpecular(r.m_Specular, false);
}

// Adds one segment, so it has to be called between BeginLines and End.
void Line(IZGraphPort3D* p, float x0, float y0, float z0, float x1, float y1, float z1) {
  p->AddVertex(x0, y0, z0);
  p->AddVertex(x1, y1, z1);
}

}  // namespace

// ---- directional ------------------------------------------------------------------

CZDirectionalLight::CZDirectionalLight() : m_bGizmoBoxStale(1) {}

void CZDirectionalLight::AssignFrom(const CZEntity* pSource) {
  const CZDirectionalLight* s = ZKindCast<CZDirectionalLight>(pSource);
  // Has to come before the custom parameters are removed: on self-assignment the source would lose
  // its own. A source of another kind leaves the light untouched.
  if (!s || s == this) return;
  RemoveCustomParams();
  CopyObjectDataFrom(s);
  CopyLightValuesFrom(*s);
}

void CZDirectionalLight::FillLightRecord(SZPortLight& r) {
  // All three kind flags are written, so a reused record keeps none from the light it described
  // before.
  r.m_bDirectional = 1;
  r.m_bPoint = r.m_bSpot = 0;
  FillColors(*this, r);
  GlobalDirection(r.m_Direction);
}

// The gizmo has a fixed size, so the box is built once, on the first GetBBox. It reaches past the
// ray ends at z = -1 to take in the arrowheads placed at -1.1.
void CZDirectionalLight::UpdateGizmoBox() {
  m_GizmoBox.SetEmpty();
  m_GizmoBox.AddPoint(1.0f, 1.0f, -1.2f);
  m_GizmoBox.AddPoint(-1.0f, -1.0f, -1.2f);
  m_GizmoBox.AddPoint(0.0f, 0.0f, 0.0f);
  m_bGizmoBoxStale = 0;
}

const CZBox3D* CZDirectionalLight::GetBBox() {
  if (m_bGizmoBoxStale) UpdateGizmoBox();
  return &m_GizmoBox;
}

void CZDirectionalLight::DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D* pPort) {
  if (!pPort) return;
  pPort->SetColorv(m_fColors[1]);
  pPort->BeginLineLoop();
  pPort->AddVertex(1, 1, 0);
  pPort->AddVertex(-1, 1, 0);
  pPort->AddVertex(-1, -1, 0);
  pPort->AddVertex(1, -1, 0);
  pPort->End();
  const float xy[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  pPort->BeginLines();
  for (const auto& p : xy) Line(pPort, p[0], p[1], 0.0f, p[0], p[1], -1.0f);
  pPort->End();
  for (const auto& p : xy) {
    // Each arrowhead gets its own matrix level; otherwise the second would be placed, turned and
    // scaled relative to the first.
    pPort->PushMatrix();
    pPort->Translate(p[0], p[1], -1.1f);
    pPort->Rotate(-90.0f, 1.0f, 0.0f, 0.0f);
    pPort->Scale(0.1f, 0.2f, 0.1f);
    ZDrawWirePyramid(pPort, 1.0f);
    pPort->PopMatrix();
  }
}

// ---- point ----------------------------------------------------------------------

CZPointLight::CZPointLight()
    : m_bGizmoBoxStale(1), m_nAttenuationMode(0), m_fRadius(3.0f), m_fRange(0.0f), m_fAttenuation{1, 0, 0} {}

// Rebuilds range and coefficients from mode and radius. With the usual 1 / (c + l * d + q * d * d)
// the light is at a half at the radius and a tenth at the range in both attenuated modes. Radius 3
// in mode 1 gives range 9 and q = 9 / 81, so at distance 9 the result is 1 / (1 + 9). Mode 2 gives
// range 27 and l = 9 / 27. Mode 0 has no attenuation and range 0.
void CZPointLight::DeriveAttenuation() {
  m_fAttenuation[0] = 1.0f;
  m_fAttenuation[1] = m_fAttenuation[2] = 0.0f;
  if (m_nAttenuationMode == 1) {
    m_fRange = 3.0f * m_fRadius;
    m_fAttenuation[2] = 9.0f / (m_fRange * m_fRange);
  } else if (m_nAttenuationMode == 2) {
    m_fRange = 9.0f * m_fRadius;
    m_fAttenuation[1] = 9.0f / m_fRange;
  } else {
    m_fRange = 0.0f;
  }
}

void CZPointLight::SetRadius(float v) {
  if (std::isnan(v)) return;
  // The lower bound of 0.1 also keeps the divisions in DeriveAttenuation away from zero.
  float r = v < 0.1f ? 0.1f : v;
  if (r == m_fRadius) return;
  m_fRadius = r;
  DeriveAttenuation();
  m_bGizmoBoxStale = 1;
  Changed();
}

// The range is never stored on its own but turned back into a radius: 9 in mode 1 gives radius 3.
// In mode 0 there is no range and the call does nothing. The 0.1 minimum of the radius makes the
// smallest range 0.3 or 0.9.
void CZPointLight::SetRange(float v) {
  if (m_nAttenuationMode == 1)
    SetRadius(v / 3.0f);
  else if (m_nAttenuationMode == 2)
    SetRadius(v / 9.0f);
}

void CZPointLight::SetAttenuationMode(int32_t n) {
  // Modes outside 0..2 go to the nearest end, so 7 becomes 2. The gizmo box stays valid, since it
  // depends on the radius alone.
  n = n < 0 ? 0 : (n > 2 ? 2 : n);
  if (n == m_nAttenuationMode) return;
  m_nAttenuationMode = n;
  DeriveAttenuation();
  Changed();
}

void CZPointLight::UpdateGizmoBox() {
  // Never smaller than the 0.5 sphere that DrawGizmo draws for every radius.
  float r = m_fRadius > 0.5f ? m_fRadius : 0.5f;
  m_GizmoBox.SetEmpty();
  m_GizmoBox.AddPoint(-r, -r, -r);
  m_GizmoBox.AddPoint(r, r, r);
  m_bGizmoBoxStale = 0;
}

const CZBox3D* CZPointLight::GetBBox() {
  if (m_bGizmoBoxStale) UpdateGizmoBox();
  return &m_GizmoBox;
}

void CZPointLight::FillLightRecord(SZPortLight& r) {
  r.m_bPoint = 1;
  r.m_bDirectional = r.m_bSpot = 0;
  FillColors(*this, r);
  r.m_fConstantAttenuation = m_fAttenuation[0];
  r.m_fLinearAttenuation = m_fAttenuation[1];
  r.m_fQuadraticAttenuation = m_fAttenuation[2];
  GlobalPosition(r.m_Position);
}

void CZPointLight::DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D* pPort) {
  if (!pPort) return;
  pPort->SetColorv(m_fColors[1]);
  pPort->PushMatrix();
  pPort->Rotate(90.0f, 1.0f, 0.0f, 0.0f);
  ZDrawWireSphere(pPort, 0.5f);
  // The small sphere marks the light at any radius; the true radius and its axes are added only
  // where they lie outside it.
  if (m_fRadius > 0.5f) {
    float r = m_fRadius;
    ZDrawWireSphere(pPort, r);
    pPort->BeginLines();
    Line(pPort, -r, 0, 0, r, 0, 0);
    Line(pPort, 0, -r, 0, 0, r, 0);
    Line(pPort, 0, 0, -r, 0, 0, r);
    pPort->End();
  }
  pPort->PopMatrix();
}

uint32_t CZPointLight::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamLightAttenuation) return 3;
  if (nParamID == kZParamLightRange || nParamID == kZParamLightRadius) return 2;
  return CZLight::GetParamType(nParamID);
}

int32_t CZPointLight::GetParamLong(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamLightAttenuation ? m_nAttenuationMode : CZLight::GetParamLong(nParamID, nSpace);
}

void CZPointLight::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t n) {
  if (nParamID == kZParamLightAttenuation)
    SetAttenuationMode(n);
  else
    CZLight::SetParamLong(nParamID, nSpace, n);
}

float CZPointLight::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamLightRange) return m_fRange;
  if (nParamID == kZParamLightRadius) return m_fRadius;
  return CZLight::GetParamFloat(nParamID, nSpace);
}

void CZPointLight::SetParamFloat(int32_t nParamID, int32_t nSpace, float f) {
  if (nParamID == kZParamLightRange)
    SetRange(f);
  else if (nParamID == kZParamLightRadius)
    SetRadius(f);
  else
    CZLight::SetParamFloat(nParamID, nSpace, f);
}

// Only mode and radius are written, since range and coefficients follow from them. The bound 3,
// for modes 0..2, has to be the same in ReadData.
int CZPointLight::WriteData(CZOStream& stream) {
  int nResult = CZLight::WriteData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nAttenuationMode))) < 0) return nResult;
  return stream.WriteFloat(m_fRadius);
}

int CZPointLight::ReadData(CZIStream& stream) {
  int nResult = CZLight::ReadData(stream);
  if (nResult < 0) return nResult;
  uint32_t nMode = 0;
  float f = 0.0f;
  nResult = ZReadRangedIndex(stream, 3, nMode);
  if (nResult >= 0) {
    // The mode has to be in place before the float is used, because SetRange picks its divisor by
    // it.
    m_nAttenuationMode = static_cast<int32_t>(nMode);
    nResult = ZReadFiniteFloat(stream, f);
  }
  if (nResult >= 0) {
    // Streams up to 3.0.17 hold a range instead of a radius: 9 in mode 1 becomes radius 3. In mode
    // 0, where SetRange would ignore it, it is divided by 3 directly.
    if (stream.IsVersionNewerThan(3, 0, 17))
      SetRadius(f);
    else if (m_nAttenuationMode != 0)
      SetRange(f);
    else
      SetRadius(f / 3.0f);
  }
  // Needed even after SetRadius, which returns early when the radius is unchanged, although the
  // mode may be new. It also runs after a failed read, so the derived values still fit the
  // members.
  DeriveAttenuation();
  m_bGizmoBoxStale = 1;
  Changed();
  return nResult;
}

void CZPointLight::CopyPointValuesFrom(const CZPointLight& s) {
  CopyLightValuesFrom(s);
  m_nAttenuationMode = s.m_nAttenuationMode;
  m_fRadius = s.m_fRadius;
  // Derived anew from the copied mode and radius, which gives this light the source's range and
  // coefficients.
  DeriveAttenuation();
  m_bGizmoBoxStale = 1;
}

void CZPointLight::AssignFrom(const CZEntity* pSource) {
  const CZPointLight* s = ZKindCast<CZPointLight>(pSource);
  if (!s || s == this) return;
  RemoveCustomParams();
  CopyObjectDataFrom(s);
  CopyPointValuesFrom(*s);
}

void CZPointLight::CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) {
  CZLight::CloneFrom(pSource, pState);
  if (const CZPointLight* s = ZKindCast<CZPointLight>(pSource)) CopyPointValuesFrom(*s);
}

// ---- spot ----------------------------------------------------------------------

CZSpotLight::CZSpotLight() : m_fCone(kPi / 2.0f), m_fInner(1.4137167f), m_fSpread(0.8f) {
  // The exponent is derived, never set freely; the defaults give about 0.264. The default inner
  // angle is 0.9 of the cone angle.
  m_fExponent = ZSpotExponentValue(m_fSpread, m_fCone);
}

void CZSpotLight::SetRadius(float v) {
  CZPointLight::SetRadius(v);
  m_bGizmoBoxStale = 1;
}

// Keeps the spread and lets the exponent follow, as the same spread means another exponent in
// another cone. Narrowing from pi / 2 to pi / 4 also pulls the default inner angle of 1.41 down to
// 0.785; widening the cone again does not bring it back.
void CZSpotLight::SetConeAngle(float v) {
  if (std::isnan(v)) return;
  v = Clamp(v, 0.0f, kPi);
  if (v == m_fCone) return;
  m_fCone = v;
  m_fExponent = ZSpotExponentValue(m_fSpread, m_fCone);
  if (m_fInner > m_fCone) m_fInner = m_fCone;
  Changed();
  m_bGizmoBoxStale = 1;
}

void CZSpotLight::SetSpread(float v) {
  if (std::isnan(v)) return;
  v = Clamp(v, 0.0f, 1.0f);
  if (v == m_fSpread) return;
  m_fSpread = v;
  m_fExponent = ZSpotExponentValue(m_fSpread, m_fCone);
  Changed();
  m_bGizmoBoxStale = 1;
}

// Stored as a spread, from which SetSpread derives the exponent again. The value read back may
// therefore differ by rounding, and it changes with a later cone angle.
void CZSpotLight::SetExponentValue(float v) {
  if (std::isnan(v)) return;
  SetSpread(ZSpotSpreadForExponent(v, m_fCone));
}

void CZSpotLight::SetInnerAngle(float v) {
  if (std::isnan(v)) return;
  v = v < 0.0f ? 0.0f : (v < m_fCone ? v : m_fCone);
  if (v == m_fInner) return;
  m_fInner = v;
  Changed();
  m_bGizmoBoxStale = 1;
}

// Fits the cone drawn by DrawGizmo, whose slant is a fifth of the radius. Radius 3 and a cone of
// pi / 2 give l = 0.6 and w = h = 0.424. The half angle is at most pi / 2, so the cone never opens
// backwards.
void CZSpotLight::UpdateGizmoBox() {
  float l = 0.2f * m_fRadius;
  float w = std::sin(m_fCone / 2.0f) * l, h = std::cos(m_fCone / 2.0f) * l;
  m_GizmoBox.SetEmpty();
  m_GizmoBox.AddPoint(0.0f, 0.0f, 0.0f);
  m_GizmoBox.AddPoint(w, w, -h);
  m_GizmoBox.AddPoint(-w, -w, -h);
  m_bGizmoBoxStale = 0;
}

void CZSpotLight::FillLightRecord(SZPortLight& r) {
  // Fills colours, attenuation and position but marks the record as a point light, so the flags
  // have to be corrected after it.
  CZPointLight::FillLightRecord(r);
  r.m_bPoint = 0;
  r.m_bSpot = 1;
  r.m_fConeAngle = m_fCone;
  r.m_fExponentValue = m_fExponent;
  GlobalDirection(r.m_Direction);
}

void CZSpotLight::DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D* pPort) {
  if (!pPort) return;
  float l = 0.2f * m_fRadius;
  float h = std::cos(m_fCone / 2.0f) * l, w = std::sin(m_fCone / 2.0f) * l;
  pPort->PushMatrix();
  pPort->Translate(0.0f, 0.0f, -h);
  // Orange while the light has parameters changed by the page.
  const float kOrange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  pPort->SetColorv(HasChangedParams() ? kOrange : m_fColors[1]);
  ZDrawWireCone(pPort, w, h, true);
  pPort->Translate(0.0f, 0.0f, h);
  pPort->PopMatrix();
  // Back to the diffuse colour, so that only the cone turns orange. The axis is drawn after
  // PopMatrix because it starts at the light itself, and it shows the full radius.
  pPort->SetColorv(m_fColors[1]);
  pPort->BeginLines();
  Line(pPort, 0, 0, 0, 0, 0, -m_fRadius);
  pPort->End();
}

uint32_t CZSpotLight::GetParamType(int32_t nParamID) {
  // The range test relies on cone, exponent and spread having consecutive IDs; the inner angle's
  // ID lies apart.
  if ((nParamID >= kZParamSpotCone && nParamID <= kZParamSpotSpread) || nParamID == kZParamSpotInner)
    return 2;
  return CZPointLight::GetParamType(nParamID);
}

float CZSpotLight::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamSpotCone:
      return m_fCone;
    case kZParamSpotExponent:
      return m_fExponent;
    case kZParamSpotSpread:
      return m_fSpread;
    case kZParamSpotInner:
      return m_fInner;
    default:
      return CZPointLight::GetParamFloat(nParamID, nSpace);
  }
}

void CZSpotLight::SetParamFloat(int32_t nParamID, int32_t nSpace, float f) {
  switch (nParamID) {
    case kZParamSpotCone:
      SetConeAngle(f);
      return;
    case kZParamSpotExponent:
      SetExponentValue(f);
      return;
    case kZParamSpotSpread:
      SetSpread(f);
      return;
    case kZParamSpotInner:
      SetInnerAngle(f);
      return;
    default:
      CZPointLight::SetParamFloat(nParamID, nSpace, f);
  }
}

// Spread comes before cone, as ReadData expects. The exponent is left out because it follows from
// the two.
int CZSpotLight::WriteData(CZOStream& stream) {
  int nResult = CZPointLight::WriteData(stream);
  if (nResult < 0) return nResult;
  for (float f : {m_fSpread, m_fCone, m_fInner})
    if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  return kZOk;
}

// Reads one of several layouts, chosen by stream version. Spread and cone are stored together once
// both have been read. The inner angle exists only after 3.0.54 and is 0 for anything older.
int CZSpotLight::ReadData(CZIStream& stream) {
  int nResult = CZPointLight::ReadData(stream);
  if (nResult >= 0) {
    float f[4] = {0, 0, 0, 0};
    if (stream.IsVersionNewerThan(3, 0, 32)) {
      nResult = ReadFloats(stream, f, 2);
      if (nResult >= 0) {
        m_fSpread = Clamp(f[0], 0.0f, 1.0f);
        m_fCone = Clamp(f[1], 0.0f, kPi);
      }
      m_fInner = 0.0f;
      if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 54) && (nResult = ReadFloats(stream, f, 1)) >= 0)
        m_fInner = Clamp(f[0], 0.0f, m_fCone);
    } else {
      bool bNewer17 = stream.IsVersionNewerThan(3, 0, 17);
      bool bDropped = false;
      // Its meaning depends on the version: a spread after 3.0.17, an exponent value before.
      // Converting the latter needs the cone angle, which comes later in the stream, so it waits
      // here.
      float v = 0.0f;
      if (bNewer17) nResult = stream.ReadBool(bDropped);
      if (nResult >= 0) nResult = ReadFloats(stream, &v, 1);
      if (nResult >= 0) nResult = ReadFloats(stream, f, 1);
      // Taken over at once, because the dropped floats read next reuse the same array.
      if (nResult >= 0) m_fCone = Clamp(f[0], 0.0f, kPi);
      if (nResult >= 0 && bNewer17) nResult = ReadFloats(stream, f, 3);
      if (nResult >= 0) {
        if (bNewer17)
          m_fSpread = Clamp(v, 0.0f, 1.0f);
        else
          m_fSpread = ZSpotSpreadForExponent(v, m_fCone);
      }
      if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 18)) {
        // These values are no longer used but have to be consumed, or whatever follows in the
        // stream would be read from the wrong place.
        int32_t n = 0;
        nResult = stream.ReadInt32(n);
        if (nResult >= 0) nResult = ReadFloats(stream, f, 3);
      }
      m_fInner = 0.0f;
    }
  }
  // Done on failure as well, so that the exponent matches whatever spread and cone the light ended
  // up with.
  m_fExponent = ZSpotExponentValue(m_fSpread, m_fCone);
  m_bGizmoBoxStale = 1;
  return nResult < 0 ? nResult : kZOk;
}

void CZSpotLight::CopySpotValuesFrom(const CZSpotLight& s) {
  CopyPointValuesFrom(s);
  m_fCone = s.m_fCone;
  m_fInner = s.m_fInner;
  m_fSpread = s.m_fSpread;
  // Copied without deriving it again, since spread and cone come from the same source and already
  // fit it.
  m_fExponent = s.m_fExponent;
}

void CZSpotLight::AssignFrom(const CZEntity* pSource) {
  const CZSpotLight* s = ZKindCast<CZSpotLight>(pSource);
  if (!s || s == this) return;
  RemoveCustomParams();
  CopyObjectDataFrom(s);
  CopySpotValuesFrom(*s);
}

void CZSpotLight::CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) {
  CZPointLight::CloneFrom(pSource, pState);
  if (const CZSpotLight* s = ZKindCast<CZSpotLight>(pSource)) CopySpotValuesFrom(*s);
}
