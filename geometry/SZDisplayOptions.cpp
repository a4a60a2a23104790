/*
 * Saves and restores the mode and the option bits, in that order; the other fields never reach the
 * stream. Read hands streams older than 1.0.828 to ReadOld, which also takes a trailing byte.
 */
#include "SZDisplayOptions.h"

#include "CZIStream.h"
#include "CZOStream.h"

int tagSZDisplayOptions::Write(CZOStream& stream) const {
  // A mode outside 0 to 3 is stored as 0, while the member keeps its value.
  uint32_t nMode = m_nMode >= 0 && m_nMode < 4 ? static_cast<uint32_t>(m_nMode) : 0u;
  int nResult = stream.WriteIndex(4, nMode);
  if (nResult < 0) return nResult;
  return stream.WriteULong(m_nOptions);
}

int tagSZDisplayOptions::Read(CZIStream& stream, uint8_t* pExtra) {
  if (stream.IsVersionOlderThan(1, 0, 828)) return ReadOld(stream, pExtra);
  if (pExtra) *pExtra = 0;
  uint32_t nMode = 0;
  int nResult = stream.ReadIndex(4, nMode);
  if (nResult < 0) return nResult;
  // Already replaced if the option read then fails.
  m_nMode = static_cast<int32_t>(nMode);
  return stream.ReadULong(m_nOptions);
}

int tagSZDisplayOptions::ReadOld(CZIStream& stream, uint8_t* pExtra) {
  if (pExtra) *pExtra = 0;
  uint32_t nMode = 0;
  int nResult = stream.ReadIndex(4, nMode);
  if (nResult < 0) return nResult;
  m_nMode = static_cast<int32_t>(nMode);
  nResult = stream.ReadULong(m_nOptions);
  if (nResult < 0) return nResult;
  uint8_t nExtra = 0;
  nResult = stream.ReadByte(nExtra);
  if (nResult < 0) return nResult;
  if (pExtra) *pExtra = nExtra;
  return nResult;
}
