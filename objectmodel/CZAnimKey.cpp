/*
 * Stores, loads and resets the keys of animated curves. A key is written as its time and value
 * mode, followed by the value only when the mode is negative, so a shared key ends early. Read
 * must take the fields in exactly the order Write puts them, since it decides from the mode just
 * read whether a value follows. The type-specific overrides build on the base part and pass on the
 * first negative result they meet.
 */
#include "CZAnimKey.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "ZResult.h"

namespace {
// Bytes of one stored point (x, y, z as float32).
constexpr int64_t kZPointBytes = 12;
}  // namespace

// Base part.

bool CZAnimKey::SetValueShared(bool bShared) {
  // Sharing always selects mode 0, so a key loaded with mode 3 loses that number here.
  m_nValueMode = bShared ? 0 : kZKeyValueHeld;
  return bShared;
}

int CZAnimKey::Write(CZOStream& stream) const {
  int nResult = stream.WriteFloat(m_fTime);
  if (nResult < 0) return nResult;
  // The mode goes out unchanged: an unset key (-2) is still unset after loading, and its value
  // follows as for a held one (-1).
  return stream.WriteInt32(m_nValueMode);
}

int CZAnimKey::Read(CZIStream& stream) {
  return stream.ReadFields(m_fTime, m_nValueMode);
}

// Float: both handles always, the value only when held.

bool CZAnimKey_Float::SetValueShared(bool bShared) {
  CZAnimKey::SetValueShared(bShared);
  // Sharing keeps the old value in memory; only the held case resets it, and the handles stay in
  // both.
  if (!bShared) m_fValue = 0.0f;
  return bShared;
}

int CZAnimKey_Float::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFloat(m_fInHandle);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFloat(m_fOutHandle);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return stream.WriteFloat(m_fValue);
}

// Does not go through CZAnimKey::Read, so a field added to the base record must be added here too.
int CZAnimKey_Float::Read(CZIStream& stream) {
  // The key's time and mode and both handles are one record; the value follows when held.
  int nResult = stream.ReadFields(m_fTime, m_nValueMode, m_fInHandle, m_fOutHandle);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return stream.ReadFloat(m_fValue);
}

// Bool.

bool CZAnimKey_Bool::SetValueShared(bool bShared) {
  CZAnimKey::SetValueShared(bShared);
  if (!bShared) m_bValue = false;
  return bShared;
}

int CZAnimKey_Bool::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return stream.WriteBool(m_bValue);
}

int CZAnimKey_Bool::Read(CZIStream& stream) {
  int nResult = CZAnimKey::Read(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  uint8_t nByte = 0;
  nResult = stream.ReadByte(nByte);
  if (nResult < 0) return nResult;
  // Only the lowest bit counts: 1 and 3 load as true, 2 as false.
  m_bValue = (nByte & 1) != 0;
  return nResult;
}

// Long.

bool CZAnimKey_Long::SetValueShared(bool bShared) {
  CZAnimKey::SetValueShared(bShared);
  if (!bShared) m_nValue = 0;
  return bShared;
}

// The two handles are not stored, and Read leaves them as they were.
int CZAnimKey_Long::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return stream.WriteInt32(m_nValue);
}

int CZAnimKey_Long::Read(CZIStream& stream) {
  int nResult = CZAnimKey::Read(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return stream.ReadInt32(m_nValue);
}

// Orientation.

CZAnimKey_Ori::~CZAnimKey_Ori() {
  delete m_pOri;
}

bool CZAnimKey_Ori::SetValueShared(bool bShared) {
  CZAnimKey::SetValueShared(bShared);
  if (!bShared) {
    // An existing rotation object is reused; sharing the value does not free it, only
    // ClearValueMode and the destructor do.
    if (!m_pOri) m_pOri = new CZOri();
    m_pOri->SetIdentity();
  }
  return bShared;
}

// Unset still counts as held, so a Write after this stores the identity.
void CZAnimKey_Ori::ClearValueMode() {
  CZAnimKey::ClearValueMode();
  delete m_pOri;
  m_pOri = nullptr;
}

int CZAnimKey_Ori::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  // A held key without a rotation yet stores the identity.
  if (m_pOri) return m_pOri->Write(stream);
  CZOri identity;
  return identity.Write(stream);
}

int CZAnimKey_Ori::Read(CZIStream& stream) {
  int nResult = CZAnimKey::Read(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  if (!m_pOri) m_pOri = new CZOri();
  m_pOri->MarkAllStale();
  return m_pOri->Read(stream);
}

// 2-vector.

bool CZAnimKey_Vct2::SetValueShared(bool bShared) {
  CZAnimKey::SetValueShared(bShared);
  if (!bShared) m_vValue.SetZero();
  return bShared;
}

int CZAnimKey_Vct2::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return m_vValue.Write(stream);
}

// Only the value is loaded; both handles keep their contents, as in the 3-vector key.
int CZAnimKey_Vct2::Read(CZIStream& stream) {
  int nResult = CZAnimKey::Read(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return m_vValue.Read(stream);
}

// 3-vector.

bool CZAnimKey_Vct3::SetValueShared(bool bShared) {
  CZAnimKey::SetValueShared(bShared);
  if (!bShared) m_vValue.SetZero();
  return bShared;
}

int CZAnimKey_Vct3::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return m_vValue.Write(stream);
}

int CZAnimKey_Vct3::Read(CZIStream& stream) {
  int nResult = CZAnimKey::Read(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return m_vValue.Read(stream);
}

// Geometry: a point list.

CZAnimKey_Geom::~CZAnimKey_Geom() {
  FreePoints();
}

void CZAnimKey_Geom::FreePoints() {
  delete[] m_pPoints;
  m_pPoints = nullptr;
  m_nNbPoints = 0;
}

void CZAnimKey_Geom::SetPoints(const CZVector3* pPoints, int32_t nCount) {
  // The old array goes before the copy is made, so pPoints must not point into this key's own
  // list.
  FreePoints();
  if (nCount <= 0 || !pPoints) return;
  m_pPoints = new CZVector3[nCount];
  for (int32_t i = 0; i < nCount; ++i) m_pPoints[i] = pPoints[i];
  m_nNbPoints = nCount;
}

bool CZAnimKey_Geom::SetValueShared(bool bShared) {
  // The point list stays as it is either way.
  return CZAnimKey::SetValueShared(bShared);
}

void CZAnimKey_Geom::ClearValueMode() {
  CZAnimKey::ClearValueMode();
  FreePoints();
}

int CZAnimKey_Geom::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  // A missing list is stored as count 0, which Read accepts as empty.
  nResult = stream.WriteInt32(m_pPoints ? m_nNbPoints : 0);
  for (int32_t i = 0; nResult >= 0 && m_pPoints && i < m_nNbPoints; ++i) nResult = m_pPoints[i].Write(stream);
  return nResult;
}

int CZAnimKey_Geom::Read(CZIStream& stream) {
  int nResult = CZAnimKey::Read(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  int32_t nCount = 0;
  nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // The count comes from the stream: refuse what the remaining bytes cannot hold.
  if (nCount < 0 || static_cast<int64_t>(nCount) * kZPointBytes > stream.GetBytesLeft()) return kZReadError;
  // Reached only with a plausible count: with 24 bytes left, 2 points (24 bytes) pass while 3 (36
  // bytes) were refused above, leaving the old points in place.
  FreePoints();
  if (nCount == 0) return kZOk;
  // Points are loaded into a local array, so a failure halfway deletes it and leaves the key with
  // an empty list instead of a partly filled one.
  CZVector3* pPoints = new CZVector3[nCount];
  for (int32_t i = 0; i < nCount; ++i) {
    nResult = pPoints[i].Read(stream);
    if (nResult < 0) {
      delete[] pPoints;
      return nResult;
    }
  }
  m_pPoints = pPoints;
  m_nNbPoints = nCount;
  return kZOk;
}

// Colour.

bool CZAnimKey_Color::SetValueShared(bool bShared) {
  CZAnimKey::SetValueShared(bShared);
  if (!bShared) m_cValue = CZColor(0.0f, 0.0f, 0.0f, 1.0f);
  return bShared;
}

int CZAnimKey_Color::Write(CZOStream& stream) const {
  int nResult = CZAnimKey::Write(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  return m_cValue.Write(stream);
}

int CZAnimKey_Color::Read(CZIStream& stream) {
  int nResult = CZAnimKey::Read(stream);
  if (nResult < 0 || !HoldsValue()) return nResult;
  nResult = m_cValue.Read(stream);
  // Write stores the components as they are, so clamping happens on load and only after a complete
  // read.
  if (nResult >= 0) m_cValue.Clamp();
  return nResult;
}
