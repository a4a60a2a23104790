// The 50 MB stream the load benchmarks feed: a world block and geometry blocks of
// records that resolve to nothing, each block deflated, assembled with the project's
// own header and block table.
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "CZAnimKey.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFileHeaderReaderZWS.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZInterfacePersister.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"
#if defined(_WIN32)
#include "ZStartWindowsServices.h"
// The system headers name RegisterClass as a macro.
#undef RegisterClass
#else
#include "CZPosixPlatformServices.h"
#endif
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

// Builds a complete stream file in memory, once per process, for a benchmark to load. Stream
// starts the platform services, registers the classes, serializes a small world and deflates it as
// the first block, then adds deflated geometry blocks until the stored size reaches this target.
// Assemble puts the header and the block table in front of them. The blocks are also kept one by
// one beside the finished bytes, so that a yardstick can inflate them without parsing the file.
// Failures to write or compress end the process.
constexpr int64_t kTargetStoredBytes = 50LL * 1024 * 1024;
// One record is a small mesh: 4096 floats (x, y, z and a normal per vertex, padded).
constexpr int kFloatsPerRecord = 4096;
// A full block inflates to 4 + 16 * (8 + 4096 * 4) = 262,276 bytes: the record count, then for
// each record two 32-bit words and its floats.
constexpr int kRecordsPerBlock = 16;
// Data map indices far beyond the world's few, so that no record resolves.
constexpr int32_t kFirstUnknownMap = 1000;

// Low byte first, whatever the host's byte order: 0x000303E8 goes out as E8 03 03 00.
void Put32(std::vector<uint8_t>& out, uint32_t u) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
}

// One block as it will lie in the file, with the size it inflates to, which the block table needs
// beside the stored size.
struct SZBenchBlock {
  std::vector<uint8_t> m_Stored;  // compressed
  int32_t m_nDeclaredSize;
  uint8_t m_nType;
};

struct SZBenchStream {
  std::vector<uint8_t> m_Bytes;  // the whole file
  std::vector<SZBenchBlock> m_Blocks;
  // Largest inflated size among the blocks, set by Assemble; one output buffer of this size serves
  // for inflating each of them in turn.
  int32_t m_nLargestBlock = 0;
};

// Must run before BuildWorld, which creates its entities from class constants through the
// framework.
void RegisterPlayerClasses() {
  ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
  ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
  ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
}

// A world with three objects, a cube, a fade animation and a 10-second clock.
void BuildWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  CZKeyedAnimMap_Float* pFade = static_cast<CZKeyedAnimMap_Float*>(f.CreateDataMap(kZClassKeyedAnimMapFloat));
  pFade->SetName("Fade");
  // The value rises from 0 to 1 at 4 seconds and is back at 0 at 8, inside the 10 seconds of the
  // clock set below.
  for (const auto& key : {std::pair<float, float>{0.0f, 0.0f}, {4.0f, 1.0f}, {8.0f, 0.0f}}) {
    CZAnimKey_Float* pKey = static_cast<CZAnimKey_Float*>(pFade->CreateKey());
    pKey->SetValueShared(false);
    pKey->m_fTime = key.first;
    pKey->m_fValue = key.second;
    pFade->AppendKey(pKey);
  }
  // Done once after the last key, since a key's tangents depend on its neighbours.
  pFade->UpdateAllTangents();
  f.AddDataMap(pFade, 0);
  CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
  pCube->SetName("Cube");
  f.AddDataMap(pCube, 0);
  CZObject* pFirst = nullptr;
  for (const char* szName : {"Root", "Left", "Right"}) {
    CZNullObject* pObject = static_cast<CZNullObject*>(f.CreateObject(kZClassNullObject));
    pObject->SetName(szName);
    CZProperty* pState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    f.AddObject(pObject, 0);
    pWorld->AddMember(pObject);
    // Only the first object, Root, is kept for the fade driver; Left and Right get a state but no
    // animation.
    if (!pFirst) pFirst = pObject;
  }
  CZFloatAnimDriver* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver));
  pDriver->Bind(pFade, pFirst, kZParamObjTransparency);
  f.AddProcessor(pDriver, 0, true);
  f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 10.0f);
}

// Applied to each memory stream written here, the one that only measures a table entry included,
// so that all are written under the same settings.
void PrepareStream(CZPersistContext& context) {
  context.SetVersion(5, 0, 94, 0);
  context.SetStreamMode(CZPersistContext::kModeStreamFile);
  // Entity lengths on, as the reader reads every stream file.
  context.EnableBlocks(true);
}

// Serializes the world through a temporary framework. The objects to save are marked before
// WriteWorld runs, and the bytes are copied out before the teardown; the result is checked last,
// so the framework is torn down on failure too.
std::vector<uint8_t> WorldBlockBytes() {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  BuildWorld(framework);
  CZWriterZWS_Browser writer;
  writer.SetFramework(&framework);
  writer.MarkObjectsToSave();
  CZOMemoryStream out;
  PrepareStream(out);
  int nResult = framework.GetPersister()->WriteWorld(out);
  writer.Reset();
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  framework.Teardown();
  if (nResult < 0) {
    std::fprintf(stderr, "the benchmark stream: the world could not be written (%d)\n", nResult);
    std::exit(1);
  }
  return bytes;
}

// Vertices of a height field z = sin(x) cos(y) with its normals, as a mesh stores them.
std::vector<uint8_t> GeometryBlockBytes(int nBlock, int nRecords = kRecordsPerBlock) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(nRecords) * (kFloatsPerRecord * 4 + 8) + 4);
  Put32(out, static_cast<uint32_t>(nRecords));
  for (int r = 0; r < nRecords; ++r) {
    const int nRecord = nBlock * nRecords + r;
    // The low 16 bits carry the map index, the high ones the constant 3. Record 0 gives
    // 0x000303E8, index 1000.
    Put32(out, (3u << 16) | static_cast<uint32_t>((kFirstUnknownMap + nRecord) & 0xFFFF));
    // Length in bytes of the floats that follow, 16384; it must match what the loop below writes,
    // 512 vertices of 8 floats.
    Put32(out, kFloatsPerRecord * 4);
    for (int v = 0; v < kFloatsPerRecord / 8; ++v) {
      // Vertices lie on a grid 32 wide and 16 deep. The offsets shift each record to another part
      // of the surface; 97 and 89 share no factor, so a pair of offsets comes back only after 8633
      // records, which keeps deflate from finding copies of earlier records.
      const float x = 0.01f * static_cast<float>(v % 32) + 0.37f * static_cast<float>(nRecord % 97);
      const float y = 0.01f * static_cast<float>(v / 32) + 0.11f * static_cast<float>(nRecord % 89);
      const float z = std::sin(x) * std::cos(y);
      // The normal is (-dz/dx, -dz/dy, 1) before scaling. As dz/dy is -sin(x) sin(y), the y part
      // comes out positive.
      const float dx = -std::cos(x) * std::cos(y), dy = std::sin(x) * std::sin(y);
      const float fInvLen = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
      const float fields[8] = {x, y, z, dx * fInvLen, dy * fInvLen, fInvLen, 0.0f, 1.0f};
      for (float f : fields) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Put32(out, u);
      }
    }
  }
  return out;
}

SZBenchBlock Compressed(const std::vector<uint8_t>& bytes, uint8_t nType) {
  SZBenchBlock block;
  // compressBound gives the worst case, so the buffer suffices even for bytes that do not shrink.
  // compress2 then sets n to the size really used, and the second resize cuts the buffer to it.
  uLongf n = compressBound(static_cast<uLong>(bytes.size()));
  block.m_Stored.resize(n);
  if (compress2(block.m_Stored.data(), &n, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) {
    std::fprintf(stderr, "the benchmark stream: compress2 failed\n");
    std::exit(1);
  }
  block.m_Stored.resize(n);
  block.m_nDeclaredSize = static_cast<int32_t>(bytes.size());
  block.m_nType = nType;
  return block;
}

// The file of the given blocks: header, block table, then every block as stored.
void Assemble(SZBenchStream* p) {
  CZOMemoryStream out;
  PrepareStream(out);
  SZStreamHeader header = {};
  header.m_nBlockCount = static_cast<int32_t>(p->m_Blocks.size());
  SZBlockEntry probe = {};
  // The entry size is measured by writing an empty entry to a scratch stream, so the header
  // follows ZWriteBlockEntry if its layout changes.
  CZOMemoryStream measure;
  PrepareStream(measure);
  ZWriteBlockEntry(measure, probe);
  header.m_nEntrySize = measure.GetSize();
  int nResult = ZWriteStreamHeader(out, header);
  for (const SZBenchBlock& b : p->m_Blocks) {
    SZBlockEntry entry = {};
    entry.m_nDeclaredSize = b.m_nDeclaredSize;
    entry.m_nFlags = SZBlockEntry::kFlagCompressed;
    entry.m_nStoredSize = static_cast<int32_t>(b.m_Stored.size());
    entry.m_nType = b.m_nType;
    // After a failure nResult stays negative and later writes are skipped; the one check below the
    // loops catches them all.
    if (nResult >= 0) nResult = ZWriteBlockEntry(out, entry);
    if (b.m_nDeclaredSize > p->m_nLargestBlock) p->m_nLargestBlock = b.m_nDeclaredSize;
  }
  // Same order as the table: the entries filled in above are given sizes but no offsets, so a
  // block's place follows from the stored sizes before it.
  for (const SZBenchBlock& b : p->m_Blocks)
    if (nResult >= 0) nResult = out.WriteBytes(b.m_Stored.data(), static_cast<int32_t>(b.m_Stored.size()));
  if (nResult < 0) {
    std::fprintf(stderr, "the benchmark stream: the stream could not be assembled (%d)\n", nResult);
    std::exit(1);
  }
  p->m_Bytes.assign(out.GetData(), out.GetData() + out.GetSize());
  int64_t nDeclared = 0;
  for (const SZBenchBlock& b : p->m_Blocks) nDeclared += b.m_nDeclaredSize;
  std::fprintf(stderr, "stream: %zu bytes, %zu blocks, %lld bytes inflated\n", p->m_Bytes.size(),
               p->m_Blocks.size(), static_cast<long long>(nDeclared));
}

// The first call builds everything, which takes long at compression level 9, so call it before any
// timing starts. Later calls return the same stream, which lives until the process ends.
const SZBenchStream& Stream() {
  static SZBenchStream* s_pStream = [] {
#if defined(_WIN32)
    ZStartWindowsServices();
#else
    ZStartServices();
#endif
    RegisterPlayerClasses();
    auto* p = new SZBenchStream;
    p->m_Blocks.push_back(Compressed(WorldBlockBytes(), kZBlockTypeWorld));
    int64_t nStored = static_cast<int64_t>(p->m_Blocks.back().m_Stored.size());
    // Counts stored bytes, not inflated ones, and leaves out the header and table. The last block
    // may carry the total past the target by less than its own size.
    for (int i = 0; nStored < kTargetStoredBytes; ++i) {
      p->m_Blocks.push_back(Compressed(GeometryBlockBytes(i), 2));
      nStored += static_cast<int64_t>(p->m_Blocks.back().m_Stored.size());
    }
    Assemble(p);
    return p;
  }();
  return *s_pStream;
}

}  // namespace
