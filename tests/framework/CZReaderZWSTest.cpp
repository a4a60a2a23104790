/*
 * Exercises the ZWS reader from both ends: how a stream's data map references are turned into live
 * data maps, and how compressed blocks are inflated and checked against their declared size. The
 * mapping tests register recording data maps with a framework, set the reader's reaction mode,
 * base count and object map, then feed it a hand-built block and look at which map received which
 * value. The reader has to be configured before the block is read, because the lookup depends on
 * that state. The last two tests need no prepared maps and deal with return codes and with who
 * owns the buffers.
 */
#include "CZReaderZWS.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include <string>
#include <vector>

#include "CZFramework.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZFrameworkPlatform.h"
#include "ZFrameworkTestDoubles.h"
#include "ZStreamFixture.h"

namespace {

// Doubles as the chunk tag and, plus one, as the chunk version, so CZValueMap and Phase() agree as
// long as both derive from it.
constexpr uint16_t kTag = 0x3100;

// A named data map with one phase-2 value; copyable ones take another's value when assigned.
class CZValueMap : public CZTestDataMap {
 public:
  // Tests pass false for bCopyable to get a map that name matching must leave unsubstituted even
  // when name and class agree.
  CZValueMap(int32_t nClassID, const char* szName, bool bCopyable = true)
      : CZTestDataMap(nClassID), m_bCopyable(bCopyable) {
    SetName(szName);
  }
  int GetChunkTag() const override { return kTag; }
  int GetChunkVersion() const override { return kTag + 1; }
  bool SupportsLoadPhase(int nPhase) const override { return nPhase == 2; }
  bool IsCopyable() const override { return m_bCopyable; }
  // Records the source's name and leaves m_Values alone, so an assignment and a stream read stay
  // distinguishable. The cast requires the source to be a CZValueMap too, which holds for maps
  // created through Add().
  void AssignFrom(const CZEntity* pSource) override {
    m_Assigned.push_back(static_cast<const CZValueMap*>(pSource)->GetName().GetText());
  }
  // Takes just the four value bytes; the tag before them and the version after them in Phase() are
  // not consumed here. Values are appended, not overwritten, so a map that was read twice would
  // show two entries, and a failed read adds none.
  int ReadPhaseData(CZIStream& stream, int, int32_t, int32_t) override {
    int32_t n = 0;
    int r = stream.ReadInt32(n);
    if (r >= 0) m_Values.push_back(n);
    return r;
  }
  bool m_bCopyable;
  std::vector<int32_t> m_Values;
  std::vector<std::string> m_Assigned;
};

// Lays out one phase as eight little-endian bytes: two of tag, four of value, two of version.
// Phase(10) gives 00 31, 0A 00 00 00, 01 31. Going through uint32_t keeps the shifts well defined
// for negative values.
std::vector<uint8_t> Phase(int32_t n) {
  std::vector<uint8_t> b = {kTag & 0xFF, kTag >> 8};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(n) >> (8 * i)) & 0xFF));
  b.push_back((kTag + 1) & 0xFF);
  b.push_back((kTag + 1) >> 8);
  return b;
}

class CZReaderZWSTest : public testing::Test {
 protected:
  void SetUp() override {
    // The platform and the service factory are process-wide, so the previous ones are kept for
    // TearDown. Both doubles go in before Init, and TearDown runs Teardown before putting the old
    // ones back.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
  }
  void TearDown() override {
    m_Framework.Teardown();
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }
  // Registration order matters to callers: the first map added gets index 0, and the base count
  // and substitution tests rely on those positions.
  CZValueMap* Add(int32_t nClassID, const char* szName, bool bCopyable = true) {
    CZValueMap* p = new CZValueMap(nClassID, szName, bCopyable);
    p->SetUniverseMgr(&m_Framework);
    m_Framework.AddDataMap(p, 0);
    return p;
  }
  // Version and mode are set on the stream before the reader sees it. The block must outlive the
  // call, since the stream is built on its data pointer.
  int Read(CZReaderZWS& reader, const std::vector<uint8_t>& block) {
    CZIMemoryStream stream(block.data(), static_cast<int32_t>(block.size()));
    stream.SetVersion(5, 0, 94, 0);
    stream.SetStreamMode(2);
    return reader.ReadObjectDataBlock(stream, 2, &m_Framework);
  }
  CZWorld* World() { return m_Framework.GetUniverse()->GetWorld(0); }

  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  CZFramework m_Framework{false, false};
};

TEST_F(CZReaderZWSTest, MergedDataGoesThroughTheObjectMapOffsetByTheBaseCount) {
  CZValueMap* pOld = Add(1400, "old");
  CZValueMap* pNew0 = Add(1400, "new0");
  CZValueMap* pNew1 = Add(1400, "new1");
  for (int32_t nMode :
       {CZReaderZWS::kReactMerge, CZReaderZWS::kReactMergeAndConnect, CZReaderZWS::kReactIntoObject}) {
    // The same three maps serve every mode, so values from the previous pass are dropped first.
    for (CZValueMap* p : {pOld, pNew0, pNew1}) p->m_Values.clear();
    CZReaderZWS reader;
    reader.SetReactionMode(nMode);
    // One map, pOld, existed before the merge, so a mapped number n lands on framework index 1 +
    // n. Stream map 1 maps to 1 and reaches index 2 (pNew1, value 11); stream map 2 maps to 0 and
    // reaches index 1 (pNew0, value 12). The -1 entry and reference 3, past the end of the three
    // entries, are skipped without failing the read.
    reader.SetBaseCount(1);
    // Stream data map 0 was dropped while merging; 1 and 2 became the first and second new ones.
    for (int32_t m : {-1, 1, 0}) reader.GetObjectMap().Append(m);
    std::vector<uint8_t> block = ZBuildDataBlock({{ZDataMapReference(0), Phase(10)},
                                                  {ZDataMapReference(1), Phase(11)},
                                                  {ZDataMapReference(2), Phase(12)},
                                                  {ZDataMapReference(3), Phase(13)}},  // beyond the map
                                                 true);
    EXPECT_EQ(Read(reader, block), 7);
    EXPECT_TRUE(pOld->m_Values.empty());
    EXPECT_EQ(pNew0->m_Values, std::vector<int32_t>{12});
    EXPECT_EQ(pNew1->m_Values, std::vector<int32_t>{11});
  }
}

TEST_F(CZReaderZWSTest, SubstitutionFillsTheMatchedNamesakeOrTheNewMap) {
  CZValueMap* pA = Add(1400, "Paint");
  CZValueMap* pB = Add(1401, "Shape");
  CZValueMap* pNewA = Add(1400, "Paint");         // same name and class: matched to A
  CZValueMap* pNewB = Add(1402, "Shape");         // same name, other class: a clash, stays itself
  CZValueMap* pNewC = Add(1400, "Paint", false);  // not copyable: stays itself
  CZReaderZWS reader;
  reader.SetReactionMode(CZReaderZWS::kReactSubstitution);
  // The first two maps count as old; the three after them are the new ones to match, at indexes 2,
  // 3 and 4.
  reader.SetBaseCount(2);
  // Matching must precede the read, because the read goes through the resulting table. Entry i
  // holds the final index for new map i: 0 for the matched pair, otherwise its own index, 2 + i,
  // giving 3 and 4.
  EXPECT_TRUE(reader.MatchSubstitutionNames(&m_Framework, World()));
  ASSERT_EQ(reader.GetSubstitutionCount(), 3);
  EXPECT_EQ(reader.GetSubstitution(0), 0);
  EXPECT_EQ(reader.GetSubstitution(1), 3);
  EXPECT_EQ(reader.GetSubstitution(2), 4);
  EXPECT_EQ(pA->m_Assigned, std::vector<std::string>{"Paint"});
  EXPECT_TRUE(pB->m_Assigned.empty());

  // An identity object map leaves the redirection to the substitution table alone: reference 0
  // goes to entry 0 and so to pA, which is why pNewA stays empty below.
  for (int32_t m : {0, 1, 2}) reader.GetObjectMap().Append(m);
  std::vector<uint8_t> block = ZBuildDataBlock(
      {{ZDataMapReference(0), Phase(1)}, {ZDataMapReference(1), Phase(2)}, {ZDataMapReference(2), Phase(3)}},
      true);
  EXPECT_EQ(Read(reader, block), 7);
  EXPECT_EQ(pA->m_Values, std::vector<int32_t>{1});
  EXPECT_EQ(pNewB->m_Values, std::vector<int32_t>{2});
  EXPECT_EQ(pNewC->m_Values, std::vector<int32_t>{3});
  EXPECT_TRUE(pNewA->m_Values.empty());
  // Neither value resolves: the first is no usable data map reference here, and 7 lies beyond the
  // three mapped entries. Both give null.
  EXPECT_EQ(reader.MapObjectReference(static_cast<int32_t>(0x10000), &m_Framework), nullptr);
  EXPECT_EQ(reader.MapObjectReference(ZDataMapReference(7), &m_Framework), nullptr);
}

TEST_F(CZReaderZWSTest, LoadBlockTakesTheBufferAndRefusesMissingEntries) {
  CZReaderZWS reader;
  uint8_t* pBuffer = new uint8_t[8];
  // The buffer pointer is passed by reference and comes back null even though the call fails, so
  // the caller must not delete it afterwards.
  EXPECT_EQ(reader.LoadBlock(0, pBuffer, &m_Framework, false, nullptr), -1);  // no table
  EXPECT_EQ(pBuffer, nullptr);
  uint8_t* pOut = nullptr;
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_EQ(CZReaderZWS::DecompressBlock(4, junk, 10, &pOut), -1);
  EXPECT_NE(pOut, nullptr);  // handed out even on failure
  delete[] pOut;
}

TEST_F(CZReaderZWSTest, InflatingStopsAtTheDeclaredSize) {
  // Text that compresses well, and 5 MB of zeros that grows the buffer several times.
  std::vector<uint8_t> text(100000);
  // The modulus of 7 cycles through the seven visible characters of the literal and never reaches
  // its terminator.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("stream "[i % 7]);
  std::vector<uint8_t> zeros(5 << 20, 0);
  auto compress = [](const std::vector<uint8_t>& raw) {
    // compress2 uses nSize both ways: the capacity on entry, the bytes written on return. The
    // vector is therefore trimmed afterwards, so that its size is the true stored size. The check
    // inside is an EXPECT because a fatal assertion cannot be used in a lambda that returns a
    // value.
    uLongf nSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(nSize);
    EXPECT_EQ(compress2(out.data(), &nSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(nSize);
    return out;
  };
  const std::vector<uint8_t> packedText = compress(text);
  const std::vector<uint8_t> packedZeros = compress(zeros);
  const std::vector<uint8_t> packedNothing = compress({});
  struct {
    const char* szWhat;
    const std::vector<uint8_t>* pPacked;
    // A negative value stands for the whole packed vector; 100 cuts the input short.
    int32_t nStored;
    int32_t nDeclared;
    // Null where there is no content to compare, either because the case must fail or because the
    // output is empty.
    const std::vector<uint8_t>* pRaw;
    int nResult;
  } cases[] = {
      {"exact", &packedText, -1, 100000, &text, kZOk},
      {"exact, many growths", &packedZeros, -1, 5 << 20, &zeros, kZOk},
      {"nothing", &packedNothing, -1, 0, nullptr, kZOk},
      {"produces more than declared", &packedText, -1, 1000, nullptr, kZFail},
      {"produces one byte more", &packedText, -1, 99999, nullptr, kZFail},
      {"produces less than declared", &packedText, -1, 100001, nullptr, kZFail},
      {"declares the largest size and produces little", &packedText, -1, kZMaxDeclaredBlockSize, nullptr,
       kZFail},
      {"stored bytes cut short", &packedZeros, 100, 5 << 20, nullptr, kZFail},
  };
  for (const auto& c : cases) {
    int32_t nStored = c.nStored >= 0 ? c.nStored : static_cast<int32_t>(c.pPacked->size());
    uint8_t* pOut = nullptr;
    EXPECT_EQ(CZReaderZWS::DecompressBlock(nStored, c.pPacked->data(), c.nDeclared, &pOut), c.nResult)
        << c.szWhat;
    // The output is handed out on success and failure alike, so each case frees it. This assertion
    // comes before the memcmp because a null pointer there would crash the run.
    ASSERT_NE(pOut, nullptr) << c.szWhat;
    if (c.pRaw && c.nResult == kZOk) {
      EXPECT_EQ(std::memcmp(pOut, c.pRaw->data(), c.pRaw->size()), 0) << c.szWhat;
    }
    delete[] pOut;
  }
}

}  // namespace
