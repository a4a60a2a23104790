/*
 * Moves the web parameter section through a stream for a manager that keeps none of it. Reading
 * walks each record to leave the stream just behind the section, and writing emits an empty
 * section of the same layout.
 */
#include "CZNullWebIntegrationMgr.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "SZEntityAddr.h"

namespace {

// The smallest record a parameter takes: an empty name, the unit and the address.
constexpr int64_t kMinParamBytes = 1 + 1 + 4 + 4 + 4;
constexpr uint32_t kUnitCount = 10;

}  // namespace

int CZNullWebIntegrationMgr::ReadWebParameters(CZIStream& stream, int32_t /*nLoadMode*/) {
  int32_t nCount = 0;
  int nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // Dividing avoids overflow and bounds the loop: with 30 bytes left, 30 / 14 allows 2 records, so
  // a count of 3 fails here.
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kMinParamBytes) return kZReadError;
  for (int32_t i = 0; i < nCount; ++i) {
    const char* szName = nullptr;
    nResult = stream.ReadCString(&szName);
    if (nResult < 0) return nResult;
    uint32_t nUnit = 0;
    nResult = stream.ReadIndex(kUnitCount, nUnit);
    if (nResult < 0) return nResult;
    if (nUnit >= kUnitCount) return kZReadError;
    SZEntityAddr addr;
    nResult = addr.Read(stream, m_pFramework);
    // Unlinked before the result is checked, so a failed read does not leave the local address
    // linked either.
    addr.Unlink();
    if (nResult < 0) return nResult;
  }
  // Streams up to 3.0.4 end here, with no groups block to skip.
  if (!stream.IsVersionNewerThan(3, 0, 4)) return kZOk;
  int32_t nLength = 0;
  nResult = stream.ReadLong(nLength);
  if (nResult < 0) return nResult;
  if (nLength < 0 || nLength > stream.GetBytesLeft()) return kZReadError;
  return stream.Skip(nLength);
}

int CZNullWebIntegrationMgr::WriteWebParameters(CZOStream& stream) {
  // No parameters, then the groups block with no group.
  int nResult = stream.WriteLong(0);
  if (nResult < 0) return nResult;
  const int32_t nLengthPos = stream.GetPosition();
  nResult = stream.WriteLong(0);
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(0);
  if (nResult < 0) return nResult;
  // The length excludes its own four bytes: 8 written since nLengthPos, less 4, gives 4 for the
  // group count.
  return stream.WriteInt32At(nLengthPos, stream.GetPosition() - nLengthPos - 4);
}
