/*
 * Applies the rotation and origin to points, and streams both in a fixed order that Write and Read
 * must share.
 */
#include "CZCoordFrame.h"

#include "CZIStream.h"
#include "CZOStream.h"

void CZCoordFrame::ToWorld(const CZVector3& p, CZVector3& out) const {
  // The local result lets p and out be the same vector.
  CZVector3 r;
  m_Rotation.Rotate(p, r);
  out = r + m_Origin;
}

void CZCoordFrame::ToLocal(CZVector3& p) const {
  // Undoes ToWorld in reverse order, so the origin must come off before the inverse rotation.
  p -= m_Origin;
  m_Rotation.InverseRotateInPlace(p);
}

void CZCoordFrame::RotateDirection(const CZVector3& v, CZVector3& out) const {
  m_Rotation.Rotate(v, out);
}

int CZCoordFrame::Write(CZOStream& stream) const {
  int nResult = m_Origin.Write(stream);
  if (nResult != kZOk) return nResult;
  return m_Rotation.Write(stream);
}

int CZCoordFrame::Read(CZIStream& stream) {
  int nResult = m_Origin.Read(stream);
  if (nResult != kZOk) return nResult;
  return m_Rotation.Read(stream);
}
