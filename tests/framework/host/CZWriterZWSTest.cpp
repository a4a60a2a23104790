/*
 * Publishes a small world to a temporary file, then checks the written bytes and feeds them to a
 * downloader whole, in pieces, damaged, or merged into a running world. The fixture swaps three
 * process-wide services for its own in SetUp and puts the old ones back in TearDown. Constructing
 * the temporary file service does not install it, so a test must call ZSetTempFileService before
 * it publishes. From there the path runs from BuildWorld through Publish and ReadAll to a second
 * framework that loads the bytes. The tests tear their frameworks down themselves, while the
 * swapped services are still in place.
 */
#include "CZWriterZWS_Base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <algorithm>
#include "CZClock.h"
#include "CZDownloadRequest.h"
#include "CZEntityFactory.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZNullObject.h"
#include "CZParamAnimDriver.h"
#include "CZPosixFrameworkPlatform.h"
#include "CZPosixPlatformServices.h"
#include "CZPosixTempFileService.h"
#include "CZReaderZWS.h"
#include "CZRecordingWebBrowser.h"
#include "CZScriptedPlatformServices.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "IZTempFileService.h"
#include "ZFrameworkTestDoubles.h"
#include "ZStreamFixture.h"

namespace {

constexpr uint16_t kTagPhaseMap = 30200;
constexpr int32_t kClassPhaseMap = 1302;

// A data map with a value in load phase 2; it may call its data incompressible.
class CZPhaseMap : public CZTestDataMap {
 public:
  // m_nValue travels in the phase data and m_bIncompressible in the main data. A loaded map that
  // still holds 0 therefore shows that its phase block did not reach it.
  CZPhaseMap() : CZTestDataMap(kClassPhaseMap) {}
  int GetChunkTag() const override { return kTagPhaseMap; }
  int GetChunkVersion() const override { return kTagPhaseMap + 1; }
  bool SupportsLoadPhase(int nPhase) const override { return nPhase == 1 || nPhase == 2; }
  int WriteData(CZOStream& stream) override {
    int r = CZTestDataMap::WriteData(stream);
    if (r >= 0) r = stream.WriteBool(m_bIncompressible);
    return r;
  }
  int ReadData(CZIStream& stream) override {
    int r = CZTestDataMap::ReadData(stream);
    if (r >= 0) r = stream.ReadBool(m_bIncompressible);
    return r;
  }
  // pData is read as a pointer to a bool that the map clears to keep its block uncompressed. It
  // may be null, and then the map's wish is dropped and the value is still written.
  int WritePhaseData(CZOStream& stream, int, int32_t, int32_t, void* pData) override {
    if (m_bIncompressible && pData) *static_cast<bool*>(pData) = false;
    return stream.WriteInt32(m_nValue);
  }
  int ReadPhaseData(CZIStream& stream, int, int32_t, int32_t) override { return stream.ReadInt32(m_nValue); }
  int32_t m_nValue = 0;
  bool m_bIncompressible = false;
};

// Reads four bytes, lowest first, without a bounds check, so at + 3 must lie inside the vector.
// The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by
// 24 does not fit in a signed int.
int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                              (static_cast<uint32_t>(b[at + 3]) << 24));
}

class CZWriterZWSTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    m_pOldServices = ZSetPlatformServices(&m_PlatformServices);
    ZRegisterStreamTestClasses();
    // Both registrations are needed to load the map back: the first tells how to make the class,
    // the second ties the chunk tag found in a stream to that class.
    CZEntityFactory::RegisterClass(kClassPhaseMap, []() -> CZEntity* { return new CZPhaseMap(); });
    CZEntityFactory::RegisterChunkTag(kTagPhaseMap, kClassPhaseMap);
    // A random directory name keeps test processes that run side by side out of each other's
    // files, which the count of leftover files relies on.
    std::random_device device;
    m_Dir = std::filesystem::temp_directory_path() / ("qvwriter_" + std::to_string(device()));
    std::filesystem::create_directory(m_Dir);
    m_pTempFiles.reset(new CZPosixTempFileService(m_Dir.c_str()));
  }
  // The services are members of the fixture, so the process-wide pointers must let go of them
  // before it is destroyed. The file service is uninstalled before its directory is removed.
  void TearDown() override {
    ZSetTempFileService(nullptr);
    std::filesystem::remove_all(m_Dir);
    ZSetPlatformServices(m_pOldServices);
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> p(new CZFramework(false, false));
    p->Init(nullptr, 0, nullptr);
    return p;
  }
  // A world with a few objects, a keyed map driving one of them and phase maps of modes 2, 0, 1.
  void BuildWorld(CZFramework& f) {
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    CZKeyedAnimMap_Float* pKeys =
        static_cast<CZKeyedAnimMap_Float*>(f.CreateDataMap(kZClassKeyedAnimMapFloat));
    pKeys->SetName("Fade");
    f.AddDataMap(pKeys, 0);
    // The modes differ from the creation order on purpose: the map at index 1 has mode 0 and is
    // the incompressible one, so its block comes first among the phase blocks. The values 1000,
    // 1001 and 1002 follow creation order and tell the maps apart after a load.
    const int32_t nModes[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
      CZPhaseMap* pMap = static_cast<CZPhaseMap*>(f.CreateDataMap(kClassPhaseMap));
      pMap->SetMode(nModes[i]);
      pMap->m_nValue = 1000 + i;
      pMap->m_bIncompressible = (i == 1);
      f.AddDataMap(pMap, 0);
    }
    for (const char* szName : {"N1", "N2"}) {
      CZNullObject* pObject = static_cast<CZNullObject*>(f.CreateObject(kZClassNullObject));
      pObject->SetName(szName);
      f.AddObject(pObject, 0);
      pWorld->AddMember(pObject);
    }
    // The driver is bound last because it needs the keyed map and the world's first object, N1,
    // which exists in the world's list once the loop above has run.
    CZFloatAnimDriver* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver));
    pDriver->Bind(pKeys, pWorld->GetObjects().GetAt(0), kZParamObjTransparency);
    f.AddProcessor(pDriver, 0, true);
    f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 10.0f);
  }
  // Stream buffer iterators keep whitespace bytes, and binary mode keeps line ends as they are. A
  // file that cannot be opened gives an empty vector.
  std::vector<uint8_t> ReadAll(const CZFileSpec& fileSpec) {
    std::ifstream in(fileSpec.GetPath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Needs an installed temporary file service. pTarget comes back naming the created file, which
  // is how callers find the bytes to read.
  int Publish(CZFramework& f, CZFileSpec* pTarget) {
    ZCreateTempFile(pTarget, "target");
    CZWriterZWS_Browser writer;
    writer.SetFramework(&f);
    int nResult = writer.Publish(*pTarget, 1, true, 0, 0);
    writer.Reset();
    return nResult;
  }

  CZPosixFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  CZPosixPlatformServices m_PlatformServices;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  IZPlatformServices* m_pOldServices = nullptr;
  std::filesystem::path m_Dir;
  std::unique_ptr<CZPosixTempFileService> m_pTempFiles;
};

TEST_F(CZWriterZWSTest, WithoutATemporaryFileServicePublishingAnswersMinusOne) {
  auto pFramework = MakeFramework();
  BuildWorld(*pFramework);
  CZFileSpec target;
  target.SetPath((m_Dir / "out.qvx").c_str());
  CZWriterZWS_Browser writer;
  writer.SetFramework(pFramework.get());
  EXPECT_EQ(writer.Publish(target, 1, true, 0, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "out.qvx"));
  // Nor does the service write a file it did not make.
  ZSetTempFileService(m_pTempFiles.get());
  // The path is in the service's directory but was set by hand, so the answer changes from -1 to
  // kZCannotWrite: having a service is not enough, the service must also have made the target.
  EXPECT_EQ(writer.Publish(target, 1, true, 0, 0), kZCannotWrite);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "out.qvx"));
  pFramework->Teardown();
}

TEST_F(CZWriterZWSTest, TheFileHasTheContainerLayoutAndTheTemporaryFileIsGone) {
  ZSetTempFileService(m_pTempFiles.get());
  auto pFramework = MakeFramework();
  BuildWorld(*pFramework);
  CZFileSpec target;
  ASSERT_EQ(Publish(*pFramework, &target), kZOk);
  EXPECT_EQ(std::filesystem::status(target.GetPath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<uint8_t> b = ReadAll(target);
  // The header reads below index up to byte 68, so a shorter file has to stop the test here.
  ASSERT_GT(b.size(), 28u + 41u);
  // The explicit length is needed because the literal holds zero bytes: 11 characters and 5 zeros
  // make 16. Without it the string would end at the first zero.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 16), std::string("QOVA Stream\0\0\0\0\0", 16));
  // The low word is 5 and the high word 0, so reading both as one number gives 5.
  EXPECT_EQ(Le32(b, 16), 5);  // 5.0 as two 16-bit words
  EXPECT_EQ(Le32(b, 20), 94);
  EXPECT_EQ(Le32(b, 24), 41);
  EXPECT_EQ(Le32(b, 28), 4);  // the world block and three phase blocks
  EXPECT_EQ(Le32(b, 36), 0);
  EXPECT_EQ(Le32(b, 40), 0);
  EXPECT_EQ(Le32(b, 44), 0);
  // The size of a table entry fills the last four bytes of the 41-byte header, and the offsets
  // below step by it.
  EXPECT_EQ(Le32(b, 28 + 37), 18);
  // The table starts at 69. Within an entry the declared size is at 0, the compressed flag at 4,
  // the stored size at 5 and the type at 9.
  size_t nTable = 28 + 41;
  EXPECT_EQ(b[nTable + 4], 1);       // world block compressed
  EXPECT_EQ(b[nTable + 9], 1);       // of type 1
  EXPECT_EQ(b[nTable + 18 + 4], 0);  // the incompressible map (mode 0) comes first and is stored
  // A block that is not compressed has equal declared and stored sizes.
  EXPECT_EQ(Le32(b, nTable + 18), Le32(b, nTable + 18 + 5));
  EXPECT_EQ(b[nTable + 36 + 4], 1);
  EXPECT_EQ(b[nTable + 36 + 9], 2);
  // The data starts at 69 + 72 = 141. Adding the four stored sizes must give the file's length, so
  // there are no gaps and no trailing bytes.
  int64_t nSum = static_cast<int64_t>(nTable) + 4 * 18;
  for (int i = 0; i < 4; ++i) nSum += Le32(b, nTable + 18 * i + 5);
  EXPECT_EQ(nSum, static_cast<int64_t>(b.size()));
  // Only the target is left in the service's directory.
  int nFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir)) {
    (void)entry;
    ++nFiles;
  }
  EXPECT_EQ(nFiles, 1);
  pFramework->Teardown();
}

TEST_F(CZWriterZWSTest, AWrittenStreamLoadsBackThroughTheDownloader) {
  ZSetTempFileService(m_pTempFiles.get());
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  pSource->GetUniverseClock()->GotoTime(2.5f);
  CZFileSpec target;
  ASSERT_EQ(Publish(*pSource, &target), kZOk);
  // The save saw the clock at its start; the clock is back where it was.
  EXPECT_FLOAT_EQ(pSource->GetUniverseClock()->GetTime(), 2.5f);
  std::vector<uint8_t> bytes = ReadAll(target);

  // Single bytes split every multi-byte field, and pieces of 7 cut across field and block borders.
  // The expected results are the same for all sizes, down to the number of browser calls.
  for (size_t nPiece : {bytes.size(), static_cast<size_t>(1), static_cast<size_t>(7)}) {
    auto pTarget = MakeFramework();
    CZRecordingWebBrowser browser(pTarget.get());
    CZMemoryDownloaderZWS downloader;
    browser.m_pDownloader = &downloader;
    downloader.Init(&browser, nullptr);
    int nResult = 0;
    for (size_t n = 0; n < bytes.size(); n += nPiece) {
      uint32_t nConsumed = 0;
      // The last piece may be shorter than nPiece.
      size_t k = std::min(nPiece, bytes.size() - n);
      nResult = downloader.OnDataArrived(static_cast<uint32_t>(k), bytes.data() + n, nConsumed);
      ASSERT_GE(nResult, 0);
      ASSERT_EQ(nConsumed, k);
    }
    EXPECT_EQ(nResult, kZOk);
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);
    EXPECT_EQ(browser.m_Calls.size(), 5u);
    EXPECT_EQ(browser.m_Progress.back(), 1.0f);
    CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
    ASSERT_NE(pWorld, nullptr);
    // The keyed map is at index 0 and the three phase maps follow, hence the 1 + i below.
    ASSERT_EQ(pWorld->GetDataMaps().GetCount(), 4);
    ASSERT_EQ(pWorld->GetObjects().GetCount(), 2);
    ASSERT_EQ(pWorld->GetProcessors().GetCount(), 1);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(static_cast<CZPhaseMap*>(pWorld->GetDataMaps().GetAt(1 + i))->m_nValue, 1000 + i);
    EXPECT_FLOAT_EQ(pTarget->GetUniverseClock()->GetTime(), 0.0f);
    downloader.Close();
    pTarget->Teardown();
  }
  pSource->Teardown();
}

TEST_F(CZWriterZWSTest, MutatedWrittenStreamsFailCleanly) {
  ZSetTempFileService(m_pTempFiles.get());
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  CZFileSpec target;
  ASSERT_EQ(Publish(*pSource, &target), kZOk);
  const std::vector<uint8_t> valid = ReadAll(target);
  pSource->Teardown();
  CZScriptedPlatformServices quiet;  // the too-old alerts of mutated versions
  // The world block's bytes stored as they are, so that mutations reach the
  // persister's parse rather than only zlib's checks.
  std::vector<uint8_t> plain;
  {
    // The four header reads must run in this order, as they leave the stream at the first block.
    // The blocks are then read one after another in table order.
    CZIMemoryStream in(valid.data(), static_cast<int32_t>(valid.size()));
    CZFileHeaderReaderZWS header;
    ASSERT_EQ(header.ReadSignature(in), kZOk);
    ASSERT_EQ(header.ReadPreamble(in), kZOk);
    ASSERT_EQ(header.ReadHeader(in), kZOk);
    ASSERT_EQ(header.ReadBlockTable(in), kZOk);
    SZFixtureStream s;
    for (int i = 0; i < header.GetBlockCount(); ++i) {
      const SZBlockEntry* e = header.GetBlockEntry(i);
      std::vector<uint8_t> stored(static_cast<size_t>(e->m_nStoredSize));
      in.ReadBytes(stored.data(), e->m_nStoredSize);
      SZFixtureBlock b;
      b.m_nType = e->m_nType;
      b.m_bCompress = false;
      b.m_Bytes.resize(static_cast<size_t>(e->m_nDeclaredSize));
      if (e->IsCompressed()) {
        // DecompressBlock hands back an array that the caller must delete.
        uint8_t* pOut = nullptr;
        ASSERT_EQ(CZReaderZWS::DecompressBlock(e->m_nStoredSize, stored.data(), e->m_nDeclaredSize, &pOut),
                  kZOk);
        std::copy(pOut, pOut + e->m_nDeclaredSize, b.m_Bytes.begin());
        delete[] pOut;
      } else {
        b.m_Bytes = stored;
      }
      s.m_Blocks.push_back(b);
    }
    plain = ZBuildFixtureStream(s);
  }

  // A fixed seed repeats the same trials on every run, so a failing trial can be reproduced.
  std::mt19937 random(4242);
  int nFailed = 0;
  for (int nTrial = 0; nTrial < 2000; ++nTrial) {
    // The stream alternates by 2 and the mutation by 3, so six trials in a row cover all six
    // pairs. Trial 3 flips bytes in the plain stream, trial 4 truncates the valid one.
    std::vector<uint8_t> bytes = nTrial % 2 ? plain : valid;
    switch (nTrial % 3) {
      case 0:
        // Changes one to three bytes. The mask is 1 to 255, so a single hit does alter its byte,
        // though a second hit on the same byte can undo it.
        for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k)
          bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        break;
      case 1:
        // The new length is 0 to size - 1. An empty stream skips the feeding loop and passes with
        // result 0 and nothing taken.
        bytes.resize(random() % bytes.size());
        break;
      default: {
        size_t nAt = random() % (bytes.size() - 4);
        // Plants either the largest signed 32-bit value or a number below 100000 at any alignment,
        // to strain sizes and counts in the parse.
        uint32_t v = random() % 2 ? 0x7FFFFFFFu : static_cast<uint32_t>(random() % 100000);
        for (int i = 0; i < 4; ++i) bytes[nAt + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
    auto pTarget = MakeFramework();
    CZRecordingWebBrowser browser(pTarget.get());
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&browser, nullptr);
    int nResult = 0;
    uint32_t nTaken = 0;
    // Feeding goes on for results 0 and 7 and stops at an error or on completion.
    for (size_t n = 0; n < bytes.size() && (nResult == 0 || nResult == 7);) {
      size_t k = std::min<size_t>(1 + random() % 97, bytes.size() - n);
      uint32_t nConsumed = 0;
      nResult = downloader.OnDataArrived(static_cast<uint32_t>(k), bytes.data() + n, nConsumed);
      nTaken += nConsumed;
      n += k;
      if (downloader.GetStatus() == CZDownloaderZWS::kStatusCompleted) break;
    }
    // A damaged stream may fail, or may load if the damage did no harm, but a result of 0 requires
    // that all of its bytes were taken.
    if (nResult < 0)
      ++nFailed;
    else if (nResult == 0)
      EXPECT_EQ(nTaken, bytes.size());
    else
      EXPECT_EQ(nResult, 7);
    downloader.Close();
    pTarget->Teardown();
  }
  // Guards the test itself: if hardly any trial failed, the mutations would not be reaching the
  // checks.
  EXPECT_GT(nFailed, 100);
}

}  // namespace

TEST_F(CZWriterZWSTest, AWrittenStreamMergesIntoTheRunningWorld) {
  ZSetTempFileService(m_pTempFiles.get());
  auto pSource = MakeFramework();
  BuildWorld(*pSource);
  CZFileSpec target;
  ASSERT_EQ(Publish(*pSource, &target), kZOk);
  std::vector<uint8_t> bytes = ReadAll(target);

  auto pTarget = MakeFramework();
  // The framework and browser outlive both passes, so the second load finds the world made by the
  // first. The downloader is new for each pass.
  CZRecordingWebBrowser browser(pTarget.get());
  // Replace first, then the same stream merged into the world it made.
  for (int32_t nMode : {CZDownloadRequest::kLoadReplace, CZDownloadRequest::kLoadMerge}) {
    CZDownloadRequest* pRequest = new CZDownloadRequest;
    pRequest->Init("scene.qvx", false, nMode, false, 0, "", "", nullptr);
    CZMemoryDownloaderZWS downloader;
    browser.m_pDownloader = &downloader;
    downloader.Init(&browser, pRequest);
    // The test gives up its own reference once the downloader has been given the request.
    // Releasing it before Init could pass on a destroyed object.
    pRequest->Release();
    uint32_t nConsumed = 0;
    EXPECT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), kZOk)
        << "mode " << nMode << " block " << downloader.GetBlockIndex();
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);
    downloader.Close();
  }
  // Merging adds to the existing world, so the count stays at 1 while the contents double: 2 + 2
  // objects and 1 + 1 processors.
  ASSERT_EQ(pTarget->GetUniverse()->GetWorldCount(), 1);
  CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
  EXPECT_EQ(pWorld->GetObjects().GetCount(), 4);
  EXPECT_EQ(pWorld->GetProcessors().GetCount(), 2);
  // The merged data maps took the merged stream's data, offset by the base count.
  ASSERT_EQ(pWorld->GetDataMaps().GetCount(), 8);
  // The first load fills indexes 0 to 3 and the merged keyed map takes 4, so the merged phase maps
  // are at 5, 6 and 7. Phase data sent to the old indexes would leave these at 0.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<CZPhaseMap*>(pWorld->GetDataMaps().GetAt(5 + i))->m_nValue, 1000 + i);
  pTarget->Teardown();
  pSource->Teardown();
}
