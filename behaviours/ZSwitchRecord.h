// The saved-entity record of the switch actions in the stream: a flag, and
// when it is set the address record.
#pragma once

#include "CZEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "IZUniverseMgr.h"
#include "SZEntityAddr.h"

// Only the run-time stream mode of streams after 1.0.837 carries the record.
inline bool ZStreamCarriesSavedState(const CZPersistContext& stream) {
  return stream.GetStreamMode() == 1 && stream.IsVersionNewerThan(1, 0, 837);
}

inline int ZWriteSavedRecord(CZOStream& stream, const SZEntityAddr& record, IZUniverseMgr* pMgr) {
  int nResult = stream.WriteBool(record.IsLinked());
  if (nResult >= 0 && record.IsLinked()) nResult = record.Write(stream, pMgr);
  return nResult;
}

// The record is linked only to an entity of the expected class.
inline int ZReadSavedRecord(CZIStream& stream, SZEntityAddr& record, int32_t nClassID, IZUniverseMgr* pMgr) {
  record.Unlink();
  bool bSaved = false;
  int nResult = stream.ReadBool(bSaved);
  if (nResult < 0 || !bSaved) return nResult;
  nResult = record.Read(stream, pMgr);
  if (nResult < 0) return nResult;
  if (record.m_pEntity && !record.m_pEntity->IsKindOf(nClassID)) record.Unlink();
  return nResult;
}
