/*
 * Writes an empty viewer settings block and reads past a stored one without interpreting it.
 */
#include "IZViewerMgr.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "ZResult.h"

int ZWriteViewerSettingsBlock(CZOStream& stream) {
  return stream.WriteLong(0);
}

int ZReadViewerSettingsBlock(CZIStream& stream) {
  int32_t nVersion = 0;
  int nResult = stream.ReadLong(nVersion);
  // Any version but 1 ends the block here, so no length is read after version 0.
  if (nResult < 0 || nVersion != 1) return nResult;
  int32_t nLength = 0;
  nResult = stream.ReadLong(nLength);
  if (nResult < 0) return nResult;
  if (nLength < 0 || nLength > stream.GetBytesLeft()) return kZReadError;
  return stream.Skip(nLength);
}
