/*
 * Reads and writes the optional generated-constraint fields across stream versions, and gives
 * constraints helpers to empty a typed value and to lay a gizmo between two points.
 */
#include "CZConstraint.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "ZSceneReadHelpers.h"

int ZReadConstraintFields(CZIStream& stream, SZConstraintFields& fields) {
  fields = SZConstraintFields();
  if (!stream.IsVersionNewerThan(3, 0, 37)) return kZOk;
  int nResult = stream.ReadBool(fields.m_bGenerated);
  // Radii follow only when the flag is set; without it the defaults assigned above stand.
  if (nResult < 0 || !fields.m_bGenerated) return nResult;
  nResult = ZReadFiniteFloat(stream, fields.m_fFirstRadius);
  if (nResult < 0) return nResult;
  // Streams up to 3.0.45 hold a single radius, which then serves as both.
  if (!stream.IsVersionNewerThan(3, 0, 45)) {
    fields.m_fSecondRadius = fields.m_fFirstRadius;
    return nResult;
  }
  return ZReadFiniteFloat(stream, fields.m_fSecondRadius);
}

int ZWriteConstraintFields(CZOStream& stream, const SZConstraintFields& fields) {
  int nResult = stream.WriteBool(fields.m_bGenerated);
  if (nResult < 0 || !fields.m_bGenerated) return nResult;
  nResult = stream.WriteFloat(fields.m_fFirstRadius);
  if (nResult < 0) return nResult;
  return stream.WriteFloat(fields.m_fSecondRadius);
}

void ZEmptyTypedValue(CZTypedValue& value) {
  value.Clear();
  value.SetTypeWord(kZValueEmpty);
}

// The gizmo's Y axis runs from a to b. For points 10 apart h is 5, so the box reaches 5 each way
// along Y and 0.25 in X and Z. Coincident points give no direction and keep the identity.
void ZGizmoFrameBetween(const CZVector3& a, const CZVector3& b, CZVector3* pPosition, CZOri* pOrientation,
                        CZBox3D* pBounds) {
  CZVector3 d = b - a;
  if (pPosition) *pPosition = (a + b) * 0.5f;
  if (pOrientation) {
    pOrientation->SetIdentity();
    if (!d.IsZero()) pOrientation->SetFromTo(CZVector3(0.0f, 1.0f, 0.0f), d);
  }
  if (pBounds) {
    float h = d.Length() * 0.5f;
    pBounds->SetEmpty();
    pBounds->AddPoint(-0.05f * h, -h, -0.05f * h);
    pBounds->AddPoint(0.05f * h, h, 0.05f * h);
  }
}
