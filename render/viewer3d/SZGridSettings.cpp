/*
 * Resets the grid record and moves it through a stream field by field, with Read and Write keeping
 * the same order and index ranges.
 */
#include "SZGridSettings.h"

#include "CZIStream.h"
#include "CZOStream.h"

void tagSZGridSettings::SetDefaults() {
  *this = tagSZGridSettings();
}

int tagSZGridSettings::Read(CZIStream& stream) {
  // The colours are not part of the stream and keep their values. A failure midway leaves the
  // fields read before it already replaced.
  int nResult = stream.ReadIndex(4, m_nPlane);
  if (nResult >= 0) nResult = stream.ReadLong(m_nCells1);
  if (nResult >= 0) nResult = stream.ReadLong(m_nCells2);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fSpacing);
  if (nResult >= 0) nResult = stream.ReadIndex(13, m_nUnit);
  return nResult;
}

int tagSZGridSettings::Write(CZOStream& stream) const {
  int nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nPlane));
  if (nResult >= 0) nResult = stream.WriteLong(m_nCells1);
  if (nResult >= 0) nResult = stream.WriteLong(m_nCells2);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSpacing);
  if (nResult >= 0) nResult = stream.WriteIndex(13, static_cast<uint32_t>(m_nUnit));
  return nResult;
}
