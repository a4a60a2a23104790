/*
 * Composes world-block bytes for tests by passing entities and plain values to a memory stream,
 * and opens such bytes again for reading. Builder and reader both go through ZPrepareStreamFile,
 * so they must be given the same version for the layouts to agree. The order of the builder's
 * calls is the order of the bytes, with WriteTail last.
 */
#include "CZWorldStreamBuilder.h"

#include "CZEntity.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZParamAnimDriver.h"
#include "CZPersistContext.h"
#include "CZUniverse.h"
#include "ZStreamAddress.h"

namespace {
template <class T>
void Register(int32_t nClassID, uint16_t nTag) {
  // The two entries chain: the tag leads to the class id, and the class id to the function that
  // creates the object.
  CZEntityFactory::RegisterClass(nClassID, []() -> CZEntity* { return new T(); });
  CZEntityFactory::RegisterChunkTag(nTag, nClassID);
}
}  // namespace

void ZRegisterStreamTestClasses() {
  Register<CZNullObject>(kZClassNullObject, kZChunkNullObject);
  Register<CZKeyedAnimMap_Float>(kZClassKeyedAnimMapFloat, 20100);
  Register<CZFloatAnimDriver>(kZClassFloatAnimDriver, 10604);
  Register<CZFullKS>(kZClassFullKS, kZChunkFullKS);
  Register<CZMeshCube>(kZClassMeshCube, 20212);
}

void ZPrepareStreamFile(CZPersistContext& context, int16_t nMajor, int16_t nMinor, int16_t nBuild) {
  context.SetStreamMode(2);
  context.EnableBlocks(true);
  context.SetVersion(nMajor, nMinor, nBuild, 0);
}

CZWorldStreamBuilder::CZWorldStreamBuilder(int16_t nMajor, int16_t nMinor, int16_t nBuild)
    : m_nMajor(nMajor), m_nMinor(nMinor), m_nBuild(nBuild) {
  ZPrepareStreamFile(m_Stream, nMajor, nMinor, nBuild);
}

int CZWorldStreamBuilder::WriteClock(CZFramework& framework) {
  return framework.GetUniverse()->WriteClock(m_Stream);
}

int CZWorldStreamBuilder::WriteChunk(CZEntity* pEntity, uint16_t nFlags) {
  // The flags are stream state, so they stay set for later writes until the next WriteChunk.
  m_Stream.SetOptionFlags(nFlags);
  return pEntity->WritePhase(m_Stream, 1, 0, 0, nullptr);
}

void CZWorldStreamBuilder::SetAddress(CZEntity* pEntity, int32_t nWorld, int32_t nKind, int32_t nIndex) {
  pEntity->SetStreamAddress(ZMakeStreamAddress(nWorld, nKind, nIndex));
}

int CZWorldStreamBuilder::WriteTail(int32_t nCurrentWorldOffset) {
  // A negative result skips the remaining writes and is returned, leaving the stream cut off at
  // that point.
  int nResult = m_Stream.WriteLong(nCurrentWorldOffset);
  if (nResult >= 0) nResult = m_Stream.WriteLong(0);  // viewer settings
  if (nResult >= 0) nResult = m_Stream.WriteLong(0);  // web parameters
  if (nResult >= 0 && m_Stream.IsVersionNewerThan(3, 0, 4)) {
    // The length 4 covers just the 32-bit zero written next.
    nResult = m_Stream.WriteLong(4);  // groups block: its length, then no group
    if (nResult >= 0) nResult = m_Stream.WriteLong(0);
  }
  // The two version tests differ by one build: 3.0.4 gets this part but no groups block, 3.0.3
  // gets neither, and 3.0.5 gets both.
  if (nResult >= 0 && m_Stream.IsVersionNewerThan(3, 0, 3)) {
    nResult = m_Stream.WriteBool(false);
    if (nResult >= 0) nResult = m_Stream.WriteLong(1);
    if (nResult >= 0) nResult = m_Stream.WriteBool(false);
  }
  return nResult;
}

std::vector<uint8_t> CZWorldStreamBuilder::GetBytes() const {
  const uint8_t* p = m_Stream.GetData();
  return std::vector<uint8_t>(p, p + m_Stream.GetSize());
}

CZWorldStreamReader::CZWorldStreamReader(const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
                                         int16_t nBuild)
    : m_Bytes(bytes) {
  // Opened over the member copy, not the argument, so the caller's vector may go away. m_Bytes is
  // declared before m_Stream and so outlives it.
  m_Stream.Open(m_Bytes.data(), static_cast<int32_t>(m_Bytes.size()));
  ZPrepareStreamFile(m_Stream, nMajor, nMinor, nBuild);
}
