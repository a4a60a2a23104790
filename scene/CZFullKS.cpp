/*
 * Holds an object's position, rotation and scale and moves points, vectors, normals and rays
 * between its local space and global space. A setter drops non-finite input, compares with the
 * stored value, writes it, then calls CountChange or CountScaleChange, which mark both matrices
 * stale and advance the counters. The transforms go through LocalToGlobal() and GlobalToLocal(),
 * which rebuild a stale matrix on demand, so code that writes a value directly must count the
 * change itself. The parameter methods translate ids into the same values. WriteData and ReadData
 * must keep the same field order.
 */
#include "CZFullKS.h"

#include <cmath>
#include <initializer_list>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "ZDrawRoutines.h"

namespace {

// These bounds give the index into kOverlap: an id minus 20002000 picks the row or the bit.
// Widening the range needs more rows in the table, which has exactly 24.
constexpr int32_t kFirstKSParam = 20002000;
constexpr int32_t kLastKSParam = 20002023;

// The overlap relation of the state's parameter ids, from a (row, id - 20002000)
// to b (bit, id - 20002000). It is not symmetric everywhere.
constexpr uint32_t Bits(std::initializer_list<int> bits) {
  // Sets one bit per listed number, so Bits({5, 11, 12}) is 32 + 2048 + 4096 = 6176. The numbers
  // must stay below 32, the width of the shifted value.
  uint32_t n = 0;
  for (int b : bits) n |= 1u << b;
  return n;
}
constexpr uint32_t kPosBits = Bits({1, 2, 3, 10, 11, 23});
// A position component overlaps the whole position (bit 0) and the combined ids, but not its
// sibling components: a change of X does not count as a change of Y.
constexpr uint32_t kPosCompBits = Bits({0, 10, 11, 23});
constexpr uint32_t kScaleCompBits = Bits({5, 11, 12});
// Rows are picked by the first id and bits by the second, so argument order matters: (20002022,
// 20002023) matches through bit 23, while row 20002023 has no bit 22. A zero row matches nothing
// through the table. Most rows leave out their own bit because ParamIDsMatch settles equal ids
// earlier.
const uint32_t kOverlap[24] = {
    kPosBits,                                    // 20002000
    kPosCompBits,                                // 20002001
    kPosCompBits,                                // 20002002
    kPosCompBits,                                // 20002003
    Bits({10, 12}),                              // 20002004
    Bits({6, 7, 8, 11, 12}),                     // 20002005
    kScaleCompBits,                              // 20002006
    kScaleCompBits,                              // 20002007
    kScaleCompBits,                              // 20002008
    0,                                           // 20002009
    Bits({0, 1, 2, 3, 4, 11, 12, 23}),           // 20002010
    Bits({0, 1, 2, 3, 5, 6, 7, 8, 10, 12, 23}),  // 20002011
    Bits({4, 5, 6, 7, 8, 10, 11}),               // 20002012
    0,                                           // 20002013
    0,
    0,
    0,
    0,
    0,
    0,
    Bits({22, 23}),                          // 20002020
    Bits({22, 23}),                          // 20002021
    Bits({20, 21, 23}),                      // 20002022
    Bits({0, 1, 2, 3, 10, 11, 20, 21, 23}),  // 20002023
};

// Relies on the four position ids being consecutive: the whole vector first, then its three
// components.
bool IsPositionID(int32_t n) {
  return n >= kZParamKSPosition && n <= kZParamKSPositionZ;
}
bool IsRotationID(int32_t n) {
  return n == kZParamKSRotation || n == kZParamKSRotationAlt;
}
bool IsScaleID(int32_t n) {
  return n >= kZParamKSScale && n <= kZParamKSScaleZ;
}

// Exact, ordered comparison: a NaN component never equals anything.
bool SameVector(const CZVector3& a, const CZVector3& b) {
  // Since 0.0 and -0.0 compare equal, replacing one by the other counts as no change.
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// One infinite or NaN component rejects the whole vector; the good components are not taken over
// separately.
bool IsFiniteVector(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A rotation is finite when its quaternion is: a non-finite angle or matrix entry spreads into it.
bool IsFiniteRotation(const CZOri& r) {
  const CZQuat& q = r.GetQuat();
  return std::isfinite(q.m_fW) && std::isfinite(q.m_fX) && std::isfinite(q.m_fY) && std::isfinite(q.m_fZ);
}

// Counters wrap instead of overflowing after 2^31 changes.
int32_t Incremented(int32_t n) {
  // Signed overflow is undefined in C++, so the addition runs unsigned: 2147483647 is followed by
  // -2147483648. Consumers must therefore test the counters for inequality, not for order.
  return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
}

// A null record is written as a default-constructed one, so it takes the same place in the stream
// as a real one. ReadMotion must read the two vectors in this same order.
int WriteMotion(CZOStream& stream, const SZKSMotion* pMotion) {
  static const SZKSMotion kNone;
  const SZKSMotion& motion = pMotion ? *pMotion : kNone;
  int nResult = motion.m_Velocity.Write(stream);
  if (nResult < 0) return nResult;
  return motion.m_Acceleration.Write(stream);
}

int ReadMotion(CZIStream& stream, SZKSMotion& motion) {
  // When this read fails the acceleration keeps the value it had, and the error goes straight to
  // the caller.
  int nResult = motion.m_Velocity.Read(stream);
  if (nResult < 0) return nResult;
  return motion.m_Acceleration.Read(stream);
}

}  // namespace

// Snapshot.

void tagSZKSSnapshot::Capture(const CZFullKS& state) {
  m_Position = state.GetPosition();
  // The quaternion is taken through GetRotationRef, which avoids the Euler refresh that
  // GetRotation does.
  m_Quat = state.GetRotationRef().GetQuat();
  m_Scale = state.GetScale();
  m_nChangeCounter = state.GetChangeCounter();
  m_nScaleChangeCounter = state.GetScaleChangeCounter();
}

int tagSZKSSnapshot::SameValuesAs(const CZFullKS& state) const {
  // An unmoved counter means there is no increment to take back, so the answer is 0 although the
  // values would match.
  if (state.GetChangeCounter() == m_nChangeCounter) return 0;
  if (!state.GetPosition().IsRelativelyEqual(m_Position, 1e-6f)) return 0;
  // The values are compared with tolerances, so the rounding of a recomputation does not count as
  // movement. The quaternion is allowed 1e-4, more than the 1e-6 used for position and scale.
  if (!state.GetRotationRef().GetQuat().EqualsWithin(m_Quat, 1e-4f)) return 0;
  if (!state.GetScale().IsRelativelyEqual(m_Scale, 1e-6f)) return 0;
  return 1;
}

// State.

CZFullKS::CZFullKS()
    : m_Position(0.0f, 0.0f, 0.0f),
      m_Scale(1.0f, 1.0f, 1.0f),
      m_bLocalToGlobalStale(false),
      m_bGlobalToLocalStale(false),
      m_pMotion(nullptr),
      m_pSecondMotion(nullptr),
      m_nChangeCounter(0),
      m_nScaleChangeCounter(0) {}

CZFullKS::~CZFullKS() {
  // The state owns both records, and deleting a null pointer does nothing, so a state that never
  // had motion needs no test.
  delete m_pMotion;
  delete m_pSecondMotion;
}

float CZFullKS::ClampScale(float s) {
  // For example 0.004 becomes 0.01, -0.004 becomes -0.01 and 0.5 stays. A zero component would
  // flatten an axis and leave the local-to-global transform without an inverse, which
  // GlobalToLocal needs.
  if (std::fabs(s) < kZMinKSScale) return s >= 0.0f ? kZMinKSScale : -kZMinKSScale;
  return s;
}

void CZFullKS::CountChange() {
  // Without this mark the transforms would go on using matrices built from the old values.
  MarkStale();
  m_nChangeCounter = Incremented(m_nChangeCounter);
}

void CZFullKS::CountScaleChange() {
  // A scale change advances the general counter too, so a consumer that polls only that one also
  // notices scaling.
  CountChange();
  m_nScaleChangeCounter = Incremented(m_nScaleChangeCounter);
}

const CZMatrix4& CZFullKS::LocalToGlobal() const {
  // The cache is mutable, so even a const transform may write here. Both flags start false: a
  // fresh state hands out its default-constructed matrices until the first change.
  if (m_bLocalToGlobalStale) {
    m_LocalToGlobal.SetTRS(m_Position, m_Rotation, m_Scale);
    m_bLocalToGlobalStale = false;
  }
  return m_LocalToGlobal;
}

const CZMatrix4& CZFullKS::GlobalToLocal() const {
  if (m_bGlobalToLocalStale) {
    // The inverse is built from the three values and not from the other cache, so either matrix
    // can be fresh while the other is stale.
    m_GlobalToLocal.SetInverseTRS(m_Position, m_Rotation, m_Scale);
    m_bGlobalToLocalStale = false;
  }
  return m_GlobalToLocal;
}

// Setters.

// Every setter ignores non-finite values: a script such as exp(200)*0, or a stored
// value, would otherwise spread NaN through every matrix that depends on the state.

void CZFullKS::SetPosition(const CZVector3& position) {
  // This test has to come before the comparison: a NaN never equals the stored value and would be
  // written as a change.
  if (!IsFiniteVector(position)) return;
  if (SameVector(position, m_Position)) return;
  m_Position = position;
  CountChange();
}

void CZFullKS::SetRotation(const CZOri& rotation) {
  if (!IsFiniteRotation(rotation)) return;
  // An equal rotation leaves the counters and the matrices alone, so rewriting the same value
  // costs consumers nothing.
  if (m_Rotation.Equals(rotation)) return;
  m_Rotation.Assign(rotation);
  CountChange();
}

void CZFullKS::AppendRotation(const CZOri& rotation) {
  // The identity would leave the rotation as it is, so it must not advance the change counter.
  if (rotation.IsIdentity() || !IsFiniteRotation(rotation)) return;
  m_Rotation.Append(rotation);
  CountChange();
}

void CZFullKS::SetScale(const CZVector3& scale) {
  if (!IsFiniteVector(scale)) return;
  // Clamping comes before the comparison. With 0.01 stored, a request for 0 clamps to 0.01,
  // compares equal and counts no change; compared unclamped, it would count one on each call.
  CZVector3 clamped(ClampScale(scale[0]), ClampScale(scale[1]), ClampScale(scale[2]));
  if (SameVector(clamped, m_Scale)) return;
  m_Scale = clamped;
  CountScaleChange();
}

void CZFullKS::SetScaleXYZ(float x, float y, float z) {
  SetScale(CZVector3(x, y, z));
}

void CZFullKS::MultiplyScale(const CZVector3& factor) {
  // The product gets SetScale's checks: a factor of 0 ends at 0.01, and a product that overflows
  // to infinity leaves the scale unchanged.
  SetScale(CZVector3(m_Scale[0] * factor[0], m_Scale[1] * factor[1], m_Scale[2] * factor[2]));
}

void CZFullKS::GetRotation(CZOri& out) const {
  // The Euler form is brought up to date in the stored rotation first, so that the copy carries it
  // as well.
  m_Rotation.UpdateEuler();
  out.Assign(m_Rotation);
}

// Drawing.

void CZFullKS::PushGraphPortMatrix(IZGraphPort3D* pPort) const {
  // A null port is ignored here and in PopGraphPortMatrix alike, so a push and its pop stay
  // paired. Each push on a real port needs its own pop.
  if (!pPort) return;
  pPort->PushMatrix();
  pPort->MultMatrix(LocalToGlobal());
}

void CZFullKS::PopGraphPortMatrix(IZGraphPort3D* pPort) {
  if (pPort) pPort->PopMatrix();
}

void CZFullKS::DrawAxes(IZGraphPort3D* pPort) {
  if (!pPort) return;
  CZEntity* pOwner = GetOwnerAt(0);
  // Marks on the first owner count too, since it may carry changes that the state itself does not;
  // other owners are not asked.
  const bool bChanged = IsParamChanged(kZParamAll, 0) || (pOwner && pOwner->IsParamChanged(kZParamAll, 0));
  ZDrawAxisTripod(pPort, 1.0f, bChanged ? 0.5f : 0.0f, bChanged);
}

// Transforms.

void CZFullKS::TransformPointFrom(const CZVector3& point, const CZFullKS& other, CZVector3& out) const {
  // Global space is the meeting point: the other state's matrix leads out of its local space and
  // this state's inverse leads in. The separate variable lets point and out be the same vector.
  CZVector3 global;
  other.LocalToGlobalPoint(point, global);
  GlobalToLocalPoint(global, out);
}

void CZFullKS::TransformNormalFrom(CZVector3& normal, const CZFullKS& other) const {
  // The normal helpers hand the matrix of the opposite direction to an inverse rotation.
  // Transforming a normal like a plain direction would tilt it off its surface under uneven scale.
  other.LocalToGlobalNormalInPlace(normal);
  GlobalToLocalNormalInPlace(normal);
}

void CZFullKS::GlobalToLocalRay(const SZRay& in, SZRay& out) const {
  // The whole record first, so the distances and ids carry over unchanged.
  if (&out != &in) out = in;
  // Both results go into locals first, so the ray is read completely before it is overwritten when
  // in and out are the same.
  CZVector3 origin, direction;
  GlobalToLocalPoint(in.m_Origin, origin);
  GlobalToLocalVector(in.m_Direction, direction);
  out.m_Origin = origin;
  out.SetDirection(direction, false);
}

void CZFullKS::GlobalToLocalRayInPlace(SZRay& ray) const {
  CZVector3 direction;
  GlobalToLocalPointInPlace(ray.m_Origin);
  GlobalToLocalVector(ray.m_Direction, direction);
  ray.SetDirection(direction, false);
}

void CZFullKS::ApplyTransform(const CZMatrix4& matrix, const CZVector3* pScaleFactor) {
  // The matrix is multiplied onto the current local-to-global matrix and the product is split back
  // into position, rotation and scale, the only form the state stores.
  CZMatrix4 product = LocalToGlobal();
  product.Multiply(matrix);
  // A matrix alone does not settle the signs of the scale, since mirroring two axes equals a half
  // turn. The expected scale is passed as a hint: scale (2, 1, 1) with factor (-1, 1, 1) gives
  // (-2, 1, 1).
  CZVector3 hint = m_Scale;
  if (pScaleFactor)
    for (int i = 0; i < 3; ++i) hint[i] *= (*pScaleFactor)[i];
  CZVector3 translation, scale;
  CZOri rotation;
  product.DecomposeTRS(translation, rotation, scale, &hint);
  // Each setter filters and compares its own part, so one call can advance the change counter by
  // up to three, and a non-finite part is skipped while the others apply.
  SetPosition(translation);
  SetRotation(rotation);
  SetScale(scale);
}

// Copying.

void CZFullKS::CopyValuesFrom(const CZKinematicStateBase& base) {
  // The cast is unchecked: the caller must pass a CZFullKS. CopyFrom and AssignFrom make sure of
  // it with ZKindCast.
  const CZFullKS& source = static_cast<const CZFullKS&>(base);
  if (&source == this) return;
  m_Position = source.m_Position;
  source.GetRotation(m_Rotation);
  m_Scale = source.m_Scale;
  // A fresh matrix is copied to spare a rebuild; a stale one is left out, because it will be
  // rebuilt from the values just copied.
  m_bLocalToGlobalStale = source.m_bLocalToGlobalStale;
  if (!m_bLocalToGlobalStale) m_LocalToGlobal = source.m_LocalToGlobal;
  m_bGlobalToLocalStale = source.m_bGlobalToLocalStale;
  if (!m_bGlobalToLocalStale) m_GlobalToLocal = source.m_GlobalToLocal;
  // The counters advance from this state's own numbers, because consumers here compare with what
  // they last saw on this state. CountScaleChange is not used: it would mark the copied matrices
  // stale.
  m_nChangeCounter = Incremented(m_nChangeCounter);
  m_nScaleChangeCounter = Incremented(m_nScaleChangeCounter);
}

void CZFullKS::CopyFrom(const CZEntity* pSource) {
  CZKinematicStateBase::CopyFrom(pSource);
  // A source of another kind still passes through the base class copy, but brings no position,
  // rotation or scale.
  if (const CZFullKS* pState = ZKindCast<CZFullKS>(pSource)) CopyValuesFrom(*pState);
}

void CZFullKS::AssignFrom(const CZEntity* pSource) {
  const CZFullKS* pState = ZKindCast<CZFullKS>(pSource);
  // Leaves before anything is removed, so a null source, one of another kind or the state itself
  // keeps the custom parameters intact.
  if (!pState || pState == this) return;
  RemoveCustomParams();
  CopyEntityDataFrom(pState);
  CopyValuesFrom(*pState);
}

SZKSMotion* CZFullKS::CreateMotionRecord() {
  // Replacing the record invalidates pointers that GetMotionRecord gave out earlier. The returned
  // pointer stays owned by the state.
  delete m_pMotion;
  m_pMotion = new SZKSMotion();
  return m_pMotion;
}

SZKSMotion* CZFullKS::CreateSecondMotionRecord() {
  delete m_pSecondMotion;
  m_pSecondMotion = new SZKSMotion();
  return m_pSecondMotion;
}

// Parameters.

bool CZFullKS::ParamIDsMatch(int32_t nA, int32_t nB) const {
  if (nA == nB || nA == kZParamAll || nB == kZParamAll) return true;
  // When both ids are in range the table alone decides and the base class is not asked. For
  // (20002001, 20002000) bit 0 of row 1 is set, a match; for (20002001, 20002002) bit 2 is clear.
  if (nA >= kFirstKSParam && nA <= kLastKSParam && nB >= kFirstKSParam && nB <= kLastKSParam)
    return (kOverlap[nA - kFirstKSParam] >> (nB - kFirstKSParam)) & 1u;
  return CZKinematicStateBase::ParamIDsMatch(nA, nB);
}

uint32_t CZFullKS::GetParamType(int32_t nParamID) {
  // The whole vectors must be tested first, since IsPositionID and IsScaleID accept them as well
  // and would make them floats.
  if (nParamID == kZParamKSPosition || nParamID == kZParamKSScale) return kZValueVct3;
  if (IsRotationID(nParamID)) return kZValueOri;
  if (IsPositionID(nParamID) || IsScaleID(nParamID)) return kZValueFloat;
  return CZKinematicStateBase::GetParamType(nParamID);
}

bool CZFullKS::IsParamWritable(int32_t nParamID) {
  if (IsPositionID(nParamID) || IsRotationID(nParamID) || IsScaleID(nParamID)) {
    // Only a sole owner can forbid the change. With no owner, several owners or an owner that is
    // not a CZObject the value is writable.
    if (GetOwnerCount() == 1) {
      if (CZObject* pObject = ZKindCast<CZObject>(GetOwnerAt(0))) {
        if (IsPositionID(nParamID)) return pObject->CanTranslate();
        if (IsRotationID(nParamID)) return pObject->CanRotate();
        return pObject->CanScale();
      }
    }
    return true;
  }
  return CZKinematicStateBase::IsParamWritable(nParamID);
}

bool CZFullKS::IsParamAnimatable(int32_t nParamID) {
  if (IsPositionID(nParamID) || IsRotationID(nParamID) || IsScaleID(nParamID)) {
    // The same question to the sole owner as in IsParamWritable, but the fallback is the opposite:
    // without a single CZObject owner these values are not animatable.
    if (GetOwnerCount() == 1) {
      if (CZObject* pObject = ZKindCast<CZObject>(GetOwnerAt(0))) {
        if (IsPositionID(nParamID)) return pObject->CanTranslate();
        if (IsRotationID(nParamID)) return pObject->CanRotate();
        return pObject->CanScale();
      }
    }
    return false;
  }
  return CZKinematicStateBase::IsParamAnimatable(nParamID);
}

float CZFullKS::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  // The strict comparison leaves out the whole-vector id. Id 20002002 gives index 1, the Y
  // component.
  if (nParamID > kZParamKSPosition && nParamID <= kZParamKSPositionZ)
    return m_Position[nParamID - kZParamKSPositionX];
  if (nParamID > kZParamKSScale && nParamID <= kZParamKSScaleZ) return m_Scale[nParamID - kZParamKSScaleX];
  return CZKinematicStateBase::GetParamFloat(nParamID, nSpace);
}

void CZFullKS::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  // Only this state's own ids are filtered; a non-finite value for another id goes on to the base
  // class.
  if (!std::isfinite(fValue) && (IsPositionID(nParamID) || IsScaleID(nParamID))) return;
  if (nParamID > kZParamKSPosition && nParamID <= kZParamKSPositionZ) {
    float& f = m_Position[nParamID - kZParamKSPositionX];
    if (f == fValue) return;
    f = fValue;
    CountChange();
    return;
  }
  if (nParamID > kZParamKSScale && nParamID <= kZParamKSScaleZ) {
    // As in SetScale, the clamped value is the one compared, so a too small scale set twice counts
    // once.
    float fClamped = ClampScale(fValue);
    float& f = m_Scale[nParamID - kZParamKSScaleX];
    if (f == fClamped) return;
    f = fClamped;
    CountScaleChange();
    return;
  }
  CZKinematicStateBase::SetParamFloat(nParamID, nSpace, fValue);
}

void CZFullKS::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamKSPosition) {
    out = m_Position;
  } else if (nParamID == kZParamKSScale) {
    out = m_Scale;
  } else {
    CZKinematicStateBase::GetParamVct3(nParamID, nSpace, out);
  }
}

void CZFullKS::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID == kZParamKSPosition) {
    // The setter does the filtering, the comparison and the counting, so nothing is repeated here.
    SetPosition(value);
  } else if (nParamID == kZParamKSScale) {
    SetScale(value);
  } else {
    CZKinematicStateBase::SetParamVct3(nParamID, nSpace, value);
  }
}

void CZFullKS::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  if (nParamID == kZParamKSRotation) {
    GetRotation(out);
  } else {
    CZKinematicStateBase::GetParamOri(nParamID, nSpace, out);
  }
}

void CZFullKS::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (nParamID == kZParamKSRotation) {
    SetRotation(value);
  } else {
    CZKinematicStateBase::SetParamOri(nParamID, nSpace, value);
  }
}

int CZFullKS::GetParamManipKind(int32_t nParamID) {
  // A component gets the same kind as its whole vector. Other ids yield 0 without asking the base
  // class.
  if (IsPositionID(nParamID)) return 1;
  if (IsRotationID(nParamID)) return 9;
  if (IsScaleID(nParamID)) return 8;
  return 0;
}

void CZFullKS::GetParamPivot(int32_t nParamID, int32_t /*nSpace*/, float* pOut3) {
  // The state turns about its own position, so only the rotation has a pivot here. For other ids
  // pOut3 stays untouched; otherwise it must have room for three floats.
  if (nParamID != kZParamKSRotation || !pOut3) return;
  for (int i = 0; i < 3; ++i) pOut3[i] = m_Position[i];
}

void CZFullKS::SetParamPivot(int32_t nParamID, int32_t /*nSpace*/, const float* pValue3) {
  if (nParamID != kZParamKSRotation || !pValue3) return;
  // Moving the pivot moves the state itself, under SetPosition's rules for equal and non-finite
  // values.
  SetPosition(CZVector3(pValue3[0], pValue3[1], pValue3[2]));
}

// Stream.

int CZFullKS::WriteData(CZOStream& stream) {
  // The order is base data, position, motion flag, first motion record, rotation, scale, second
  // motion record. ReadData depends on exactly this sequence.
  int nResult = CZKinematicStateBase::WriteData(stream);
  if (nResult < 0) return nResult;
  nResult = m_Position.Write(stream);
  if (nResult < 0) return nResult;
  // The records travel together, both exactly when the flag is set, so that the
  // reader (which tests only the flag) stays in step even when one is missing.
  bool bMotion = m_pMotion != nullptr || m_pSecondMotion != nullptr;
  nResult = stream.WriteBool(bMotion);
  if (nResult < 0) return nResult;
  if (bMotion) {
    nResult = WriteMotion(stream, m_pMotion);
    if (nResult < 0) return nResult;
  }
  nResult = m_Rotation.Write(stream);
  if (nResult < 0) return nResult;
  nResult = m_Scale.Write(stream);
  if (nResult < 0) return nResult;
  // The second record follows the scale and does not sit beside the first one.
  if (bMotion) nResult = WriteMotion(stream, m_pSecondMotion);
  return nResult;
}

int CZFullKS::ReadData(CZIStream& stream) {
  int nResult = CZKinematicStateBase::ReadData(stream);
  // A failure skips the remaining reads but does not return early, because the clamping and
  // counting at the end must run in that case too.
  if (nResult >= 0) nResult = m_Position.Read(stream);
  // Starts at 0 so that a failed read cannot look like a set flag. Only the lowest bit counts: 3
  // means motion, 2 does not.
  uint8_t nFlag = 0;
  if (nResult >= 0) nResult = stream.ReadByte(nFlag);
  bool bMotion = nResult >= 0 && (nFlag & 1) != 0;
  // Both records exist together, also when the read stops between them.
  SZKSMotion* pFirst = bMotion ? CreateMotionRecord() : nullptr;
  SZKSMotion* pSecond = bMotion ? CreateSecondMotionRecord() : nullptr;
  if (nResult >= 0 && pFirst) nResult = ReadMotion(stream, *pFirst);
  if (nResult >= 0) nResult = m_Rotation.Read(stream);
  if (nResult >= 0) nResult = m_Scale.Read(stream);
  if (nResult >= 0 && pSecond) nResult = ReadMotion(stream, *pSecond);
  // Whatever was read, the invariants hold again and consumers see a change.
  for (int i = 0; i < 3; ++i) m_Scale[i] = ClampScale(m_Scale[i]);
  // The fields were read directly, past the setters, so one count at the end stands for all of
  // them and makes the matrices stale.
  CountScaleChange();
  return nResult;
}
