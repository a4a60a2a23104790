// The sound map's stream part (version gates, compressed WAVE, hostile sizes,
// phase-2 data), its buffer with and without a device, and its forwarding.
#include "CZSound.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSoundDevice.h"
#include "ZMediaTestDoubles.h"
#include "ZWaveFixture.h"

namespace {

// Makes recording buffers and remembers what it was given.
class CZTestSoundMaker : public IZSoundBufferMaker {
 public:
  // Takes over as the process-wide maker and keeps the previous one for the destructor to restore,
  // so makers have to be destroyed in the reverse order of their creation.
  CZTestSoundMaker() : m_pOld(ZSetSoundBufferMaker(this)) {}
  ~CZTestSoundMaker() override { ZSetSoundBufferMaker(m_pOld); }
  IZSoundBuffer* NewWaveSoundBuffer(CZSoundDevice*, int32_t nCount, const uint8_t* pBytes) override {
    // The bytes are copied because the caller's array need not exist any longer when the test
    // compares them.
    m_Bytes.assign(pBytes, pBytes + nCount);
    ++m_nMade;
    return new CZRecordingSoundBuffer(&m_Log);
  }
  int NewMediaSoundBuffer(int32_t nCount, const uint8_t* pBytes, int32_t nKind,
                          IZSoundBuffer** ppOut) override {
    m_Bytes.assign(pBytes, pBytes + nCount);
    m_nMediaKind = nKind;
    *ppOut = nullptr;
    return -1;  // no media library here
  }
  void DeleteSoundBuffer(CZSoundDevice*, IZSoundBuffer* pBuffer) override {
    // Deletions are counted beside the buffers made, so a test can tell a freed buffer from one
    // that was merely forgotten.
    ++m_nDeleted;
    delete pBuffer;
  }
  IZSoundBufferMaker* m_pOld;
  std::vector<uint8_t> m_Bytes;
  std::vector<std::string> m_Log;
  int m_nMade = 0, m_nDeleted = 0, m_nMediaKind = 0;
};

// Describes one sound record field by field. The defaults give a version 1.5.200 record in mode 2,
// lacking only its payload and size; a test changes single fields to get an older layout, a
// left-out field or a false size.
struct SZSoundBytes {
  int16_t nMajor = 1, nMinor = 5, nBuild = 200;
  int32_t nMode = 2;
  bool bKind = true;
  uint8_t nKind = 1;
  std::string name = "sounds/ding.wav";
  bool bName = true;
  // The size of the data after decompression, written apart from the byte count of the payload.
  int32_t nDataSize = 0;
  bool bData = true;
  std::vector<uint8_t> payload;  // written after the count
  int32_t nCount = -2;           // -2: the payload's size
};

std::vector<uint8_t> Compress(const std::vector<uint8_t>& v) {
  // compressBound gives the largest possible output. compress2 then replaces n with the length
  // really used, and without the resize below the payload would end in unused bytes.
  uLongf n = compressBound(static_cast<uLong>(v.size()));
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress2(out.data(), &n, v.data(), static_cast<uLong>(v.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

// Writes the record in the order of the reader. Each optional field has its own switch, and size
// and data are written only in mode 2.
std::vector<uint8_t> Build(const SZSoundBytes& s) {
  CZOMemoryStream out;
  out.SetVersion(s.nMajor, s.nMinor, s.nBuild, 0);
  out.SetStreamMode(s.nMode);
  CZSound blank;
  // Writes just the base class part through a qualified call, so that everything after it is under
  // the test's control.
  EXPECT_GE(blank.CZDataMap::WriteData(out), 0);
  if (s.bKind) out.WriteIndex(10, s.nKind);
  if (s.bName) out.WriteCString(s.name.c_str());
  if (s.nMode == 2) {
    out.WriteInt32(s.nDataSize);
    if (s.bData) {
      // The value -2 stands for the true payload size, so a test that wants a negative count must
      // use another number, such as -5.
      out.WriteInt32(s.nCount == -2 ? static_cast<int32_t>(s.payload.size()) : s.nCount);
      if (!s.payload.empty()) out.WriteBytes(s.payload.data(), static_cast<int32_t>(s.payload.size()));
    }
  }
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

int Read(CZSound& sound, const SZSoundBytes& s, const std::vector<uint8_t>& bytes) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(s.nMajor, s.nMinor, s.nBuild, 0);
  in.SetStreamMode(s.nMode);
  return sound.ReadData(in);
}

class CZSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Sound.SetUniverseMgr(&m_Mgr);
    m_Mgr.m_pSoundDevice = &m_Device;
    m_Wave = ZMakeWave(1, 8000, 8, 800);
  }
  SZSoundBytes WaveRecord() {
    SZSoundBytes s;
    s.payload = Compress(m_Wave);
    s.nDataSize = static_cast<int32_t>(m_Wave.size());
    return s;
  }
  // The order matters: the sound is destroyed before the device, the manager and the maker, so its
  // buffer is still deleted through this maker.
  CZTestSoundMaker m_Maker;
  CZFakeUniverseMgr m_Mgr;
  CZSoundDevice m_Device{1};
  CZSound m_Sound;
  std::vector<uint8_t> m_Wave;
};

}  // namespace

TEST_F(CZSoundTest, WaveFromTheStreamGetsABufferAndForwards) {
  SZSoundBytes s = WaveRecord();
  ASSERT_EQ(Read(m_Sound, s, Build(s)), 7);
  EXPECT_EQ(m_Sound.GetKind(), 1);
  EXPECT_STREQ(m_Sound.GetSourceName(), "ding.wav");
  ASSERT_NE(m_Sound.GetBuffer(), nullptr);
  // The maker receives the decompressed bytes, equal to the original wave and not to the payload
  // in the stream.
  EXPECT_EQ(m_Maker.m_Bytes, m_Wave);
  EXPECT_EQ(m_Sound.GetDataSize(), static_cast<int32_t>(m_Wave.size()));
  m_Sound.PlayFrom(1.5f, true);
  m_Sound.Pause();
  m_Sound.Resume(false);
  m_Sound.Rewind();
  m_Sound.Stop();
  EXPECT_EQ(m_Maker.m_Log,
            (std::vector<std::string>{"PlayFrom 1.500000 loop", "Pause", "Resume", "Rewind", "Stop"}));
  // Reading again frees the old buffer first; a reset frees it and forgets the name.
  ASSERT_EQ(Read(m_Sound, s, Build(s)), 7);
  EXPECT_EQ(m_Maker.m_nDeleted, 1);
  m_Sound.Reset();
  EXPECT_EQ(m_Sound.GetBuffer(), nullptr);
  EXPECT_EQ(m_Sound.GetSourceName(), nullptr);
  EXPECT_EQ(m_Maker.m_nDeleted, 2);
}

TEST_F(CZSoundTest, WithoutADeviceTheSoundHasNoBufferAndAnswersZero) {
  m_Mgr.m_pSoundDevice = nullptr;
  SZSoundBytes s = WaveRecord();
  // A missing device is no read error: the record is consumed and returns 7, but no buffer is
  // requested.
  ASSERT_EQ(Read(m_Sound, s, Build(s)), 7);
  EXPECT_EQ(m_Sound.GetBuffer(), nullptr);
  EXPECT_EQ(m_Maker.m_nMade, 0);
  EXPECT_EQ(m_Sound.GetDuration(), 0.0f);
  EXPECT_EQ(m_Sound.GetParamFloat(kZParamSoundDuration, 0), 0.0f);
  EXPECT_FALSE(m_Sound.IsPlaying());
  m_Sound.PlayFrom(0.0f, false);  // nothing to forward to
  m_Sound.Stop();
}

// Before 1.0.831 there is no kind field and the sound is compressed WAVE.
TEST_F(CZSoundTest, KindGateBetween830And831) {
  SZSoundBytes s = WaveRecord();
  s.nBuild = 830;
  s.nMinor = 0;
  s.bKind = false;
  s.bName = false;  // stream mode 2 of the old layout carries no name
  ASSERT_EQ(Read(m_Sound, s, Build(s)), 7);
  // The kind is 1 although the record has no such field, so the reader supplies it for the old
  // layout.
  EXPECT_EQ(m_Sound.GetKind(), 1);
  EXPECT_NE(m_Sound.GetBuffer(), nullptr);

  CZSound other;
  other.SetUniverseMgr(&m_Mgr);
  s.nBuild = 831;
  s.bKind = true;
  s.nKind = 2;
  s.payload = {1, 2, 3, 4};
  // The failure of the media maker is passed on as the result of the read, yet the kind from the
  // stream is kept.
  ASSERT_EQ(Read(other, s, Build(s)), -1);  // MP3 cannot be played here
  EXPECT_EQ(other.GetKind(), 2);
  EXPECT_EQ(m_Maker.m_nMediaKind, 2);
  EXPECT_EQ(m_Maker.m_Bytes, (std::vector<uint8_t>{1, 2, 3, 4}));  // not compressed
  EXPECT_EQ(other.GetBuffer(), nullptr);
  // The old layout's stream mode 1 reads the name and nothing else; other modes are refused.
  s.nMode = 1;
  s.bName = true;
  ASSERT_EQ(Read(other, s, Build(s)), 7);
  EXPECT_STREQ(other.GetSourceName(), "ding.wav");
  s.nMode = 3;
  // Mode 3 is answered with its own code, -81, and not with the -4 used for bad sizes.
  EXPECT_EQ(Read(other, s, Build(s)), -81);
}

TEST_F(CZSoundTest, HostileSizesAreRefused) {
  struct SZCase {
    const char* szWhat;
    int32_t nCount;     // -2: the payload's
    int32_t nDataSize;  // -2: the true size
    bool bCorrupt;
    int nExpected;
  };
  // The rows fall into two groups. Sizes that cannot be true are refused with -4 before any
  // decompression; data that only turns out bad while being decompressed still returns 7, so the
  // rest of a stream can be read, but the sound stays without a buffer.
  const SZCase cases[] = {
      {"count 0 loads nothing", 0, -2, false, 7},
      {"negative count", -5, -2, false, -4},
      {"count past the end", 1 << 20, -2, false, -4},
      {"size above 1032 x count", -2, -3, false, -4},
      {"size above 256 MiB", -2, 256 * 1024 * 1024 + 1, false, -4},
      {"size 0", -2, 0, false, -4},
      {"corrupt data is named and left silent", -2, -2, true, 7},
      {"size too small for the data", -2, 10, false, 7},
  };
  for (const SZCase& c : cases) {
    SZSoundBytes s = WaveRecord();
    if (c.nCount != -2) s.nCount = c.nCount;
    // With a count of 0 no bytes may follow, so the payload is dropped to keep the record well
    // formed.
    if (c.nCount == 0) s.payload.clear();
    // One byte above the limit: a payload of 100 bytes may claim at most 103200, and 103201 is
    // refused.
    if (c.nDataSize == -3) s.nDataSize = static_cast<int32_t>(s.payload.size()) * 1032 + 1;
    if (c.nDataSize >= 0) s.nDataSize = c.nDataSize;
    // Damages a byte in the middle and the first one after the two-byte zlib header, so the header
    // itself still looks right. The comma puts both changes under the one condition.
    if (c.bCorrupt) s.payload[s.payload.size() / 2] ^= 0xFF, s.payload[2] ^= 0x55;
    CZSound sound;
    sound.SetUniverseMgr(&m_Mgr);
    EXPECT_EQ(Read(sound, s, Build(s)), c.nExpected) << c.szWhat;
    EXPECT_EQ(sound.GetBuffer(), nullptr) << c.szWhat;
  }
  EXPECT_EQ(m_Maker.m_nMade, 0);
}

TEST_F(CZSoundTest, TruncationFailsAtEveryLength) {
  SZSoundBytes s = WaveRecord();
  std::vector<uint8_t> bytes = Build(s);
  // Leaves out the full length, which is the one that succeeds. Each cut gets a new sound, so a
  // buffer found afterwards could only come from that cut.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CZSound sound;
    sound.SetUniverseMgr(&m_Mgr);
    EXPECT_LT(Read(sound, s, cut), 0) << n;
    EXPECT_EQ(sound.GetBuffer(), nullptr) << n;
  }
}

TEST_F(CZSoundTest, PhaseTwoCarriesTheDataAndSetsLoaded) {
  SZSoundBytes s = WaveRecord();
  s.bData = false;  // the world's record leaves the data to phase 2
  // Set before the read, so that the sound does not expect the count and payload which this record
  // leaves out.
  m_Sound.SetParamBool(kZParamSoundPhased, true);
  EXPECT_TRUE(m_Sound.GetParamBool(kZParamSoundPhased));
  ASSERT_EQ(Read(m_Sound, s, Build(s)), 7);
  EXPECT_EQ(m_Sound.GetBuffer(), nullptr);
  EXPECT_FALSE(m_Sound.IsLoaded());

  // The phase stream holds only the count and the compressed bytes. The decompressed size is not
  // repeated, so it has to be remembered from the first read.
  CZOMemoryStream out;
  out.WriteInt32(static_cast<int32_t>(s.payload.size()));
  out.WriteBytes(s.payload.data(), static_cast<int32_t>(s.payload.size()));
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(1, 5, 200, 0);
  // A phase that the sound does not handle gives 5555 and must consume nothing, because the next
  // call reads phase 2 from the same stream position.
  EXPECT_EQ(m_Sound.ReadPhaseData(in, 3, 0, 0), 5555);
  ASSERT_EQ(m_Sound.ReadPhaseData(in, 2, 0, 0), 7);
  EXPECT_NE(m_Sound.GetBuffer(), nullptr);
  EXPECT_TRUE(m_Sound.IsLoaded());

  CZOMemoryStream phase;
  bool bCompressible = false;
  // The flag starts out false, so the true checked below was set by the call.
  EXPECT_EQ(m_Sound.WritePhaseData(phase, 2, 0, 0, &bCompressible), 7);
  EXPECT_TRUE(bCompressible);
  m_Sound.SetParamBool(kZParamSoundPhased, false);
  EXPECT_FALSE(m_Sound.SupportsLoadPhase(2));
}

TEST_F(CZSoundTest, ParametersAndNames) {
  EXPECT_TRUE(m_Sound.IsKindOf(130) && m_Sound.IsKindOf(125) && m_Sound.IsKindOf(4));
  EXPECT_FALSE(m_Sound.IsParamWritable(kZParamSoundFileName));
  EXPECT_FALSE(m_Sound.IsParamWritable(kZParamSoundDuration));
  EXPECT_TRUE(m_Sound.IsParamWritable(kZParamSoundPriority));
  EXPECT_FALSE(m_Sound.IsParamAnimatable(kZParamSoundPhased));
  m_Sound.SetParamLong(kZParamSoundPriority, 0, 42);
  EXPECT_EQ(m_Sound.GetParamLong(kZParamSoundPriority, 0), 42);
  // Before anything is read the file name is null and not an empty string, so callers must test
  // the pointer.
  EXPECT_EQ(m_Sound.GetParamString(kZParamSoundFileName, 0), nullptr);
  SZSoundBytes s = WaveRecord();
  s.name = "";
  ASSERT_EQ(Read(m_Sound, s, Build(s)), 7);
  // An empty name in the stream ends up the same way as no name at all: null.
  EXPECT_EQ(m_Sound.GetSourceName(), nullptr);
}
