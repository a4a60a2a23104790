// The WAVE reader over good, cut and hostile data, and the null-output sound
// buffer's play state on a scripted clock.
#include "CZWaveSoundBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZScriptedPlatformServices.h"
#include "ZWaveFixture.h"
#include "ZWaveFormat.h"

namespace {

void Patch32(std::vector<uint8_t>& v, size_t nAt, uint32_t n) {
  for (size_t i = 0; i < 4; ++i) v.at(nAt + i) = static_cast<uint8_t>(n >> (8 * i));
}

// A compressed WAVE: the format chunk with its extra size and samples per block
// (0: left out), a fact chunk when nFact is not negative, and nData bytes.
std::vector<uint8_t> MakeCompressedWave(int nTag, int nChannels, uint32_t nRate, int nAlign,
                                        int nSamplesPerBlock, int64_t nFact, uint32_t nData) {
  std::vector<uint8_t> v;
  ZPutTag(v, "RIFF");
  ZPutLE(v, 0, 4);
  ZPutTag(v, "WAVE");
  ZPutTag(v, "fmt ");
  ZPutLE(v, nSamplesPerBlock ? 20 : 16, 4);
  ZPutLE(v, static_cast<uint32_t>(nTag), 2);
  ZPutLE(v, static_cast<uint32_t>(nChannels), 2);
  ZPutLE(v, nRate, 4);
  ZPutLE(v, nRate, 4);
  ZPutLE(v, static_cast<uint32_t>(nAlign), 2);
  ZPutLE(v, 4, 2);
  if (nSamplesPerBlock) {
    ZPutLE(v, 2, 2);
    ZPutLE(v, static_cast<uint32_t>(nSamplesPerBlock), 2);
  }
  if (nFact >= 0) {
    ZPutTag(v, "fact");
    ZPutLE(v, 4, 4);
    ZPutLE(v, static_cast<uint32_t>(nFact), 4);
  }
  ZPutTag(v, "data");
  ZPutLE(v, nData, 4);
  v.insert(v.end(), nData, 0);
  Patch32(v, 4, static_cast<uint32_t>(v.size() - 8));
  return v;
}

}  // namespace

// ADPCM blocks hold many frames each: the count follows the block alignment and
// the samples per block (or the fact chunk), never the bytes.
TEST(ZWaveFormatTest, CompressedFormatsCountFramesByBlocks) {
  struct {
    const char* szName;
    int nTag, nChannels, nAlign, nSamplesPerBlock;
    int64_t nFact;
    uint32_t nData;
    int nResult;
    int32_t nFrames;
  } const cases[] = {
      // MS ADPCM mono: 500 frames a 256-byte block; a last block of 100 bytes holds 2 + 93 * 2.
      {"ms mono", 2, 1, 256, 500, -1, 10 * 256 + 100, 7, 10 * 500 + 188},
      {"ms mono, no samples per block", 2, 1, 256, 0, -1, 10 * 256, 7, 10 * 500},
      // IMA ADPCM stereo: 1017 frames a 1024-byte block; the fact chunk drops the padding.
      {"ima stereo", 0x11, 2, 1024, 1017, -1, 3 * 1024, 7, 3 * 1017},
      {"ima stereo with fact", 0x11, 2, 1024, 1017, 3000, 3 * 1024, 7, 3000},
      // A samples-per-block larger than a block can hold is not believed.
      {"ima inflated", 0x11, 1, 512, 60000, -1, 2 * 512, 7, 2 * 1017},
      // Another coding is known only by its fact chunk.
      {"other with fact", 0x55, 2, 1, 0, 44100, 5000, 7, 44100},
      {"other without fact", 0x55, 2, 1, 0, -1, 5000, -4, 0},
      {"ms block too small", 2, 2, 10, 0, -1, 100, -4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    std::vector<uint8_t> v =
        MakeCompressedWave(c.nTag, c.nChannels, 22050, c.nAlign, c.nSamplesPerBlock, c.nFact, c.nData);
    SZWaveFormat f;
    ASSERT_EQ(ZParseWave(v.data(), static_cast<int32_t>(v.size()), &f), c.nResult);
    EXPECT_EQ(f.m_nSampleCount, c.nFrames);
  }
  // The buffer's duration follows: 5188 frames at 22050 per second.
  CZWaveSoundBuffer buffer;
  std::vector<uint8_t> v = MakeCompressedWave(2, 1, 22050, 256, 500, -1, 10 * 256 + 100);
  ASSERT_GE(buffer.LoadWave(static_cast<int32_t>(v.size()), v.data()), 0);
  EXPECT_NEAR(buffer.GetDuration(), 5188.0 / 22050.0, 1e-5);
}

TEST(ZWaveFormatTest, ReadsTheFormatAndCountsFrames) {
  struct SZCase {
    int nChannels;
    uint32_t nRate;
    int nBits;
    uint32_t nFrames;
    bool bOdd;
  };
  const SZCase cases[] = {{1, 8000, 8, 8000, false}, {2, 44100, 16, 4410, true}, {6, 48000, 24, 3, false}};
  for (const SZCase& c : cases) {
    std::vector<uint8_t> v = ZMakeWave(c.nChannels, c.nRate, c.nBits, c.nFrames, c.bOdd);
    SZWaveFormat f;
    ASSERT_EQ(ZParseWave(v.data(), static_cast<int32_t>(v.size()), &f), 7) << c.nChannels;
    EXPECT_EQ(f.m_nChannels, c.nChannels);
    EXPECT_EQ(f.m_nSampleRate, static_cast<int32_t>(c.nRate));
    EXPECT_EQ(f.m_nBitsPerSample, c.nBits);
    EXPECT_EQ(f.m_nSampleCount, static_cast<int32_t>(c.nFrames));
    EXPECT_EQ(f.m_nDataOffset + f.m_nDataSize, static_cast<int32_t>(v.size()));
  }
}

TEST(ZWaveFormatTest, RefusesHostileAndCutData) {
  std::vector<uint8_t> good = ZMakeWave(2, 22050, 16, 100);
  SZWaveFormat f;
  // Every cut before the data chunk's header is refused; nothing reads past the end.
  for (size_t n = 0; n < 44; ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_EQ(ZParseWave(cut.data(), static_cast<int32_t>(n), &f), -4) << n;
  }
  // A data chunk cut short plays what arrived.
  ASSERT_EQ(ZParseWave(good.data(), 44 + 40, &f), 7);
  EXPECT_EQ(f.m_nSampleCount, 10);

  auto Refused = [&](std::vector<uint8_t> v) {
    return ZParseWave(v.data(), static_cast<int32_t>(v.size()), &f);
  };
  std::vector<uint8_t> v = good;
  Patch32(v, 16, 0xFFFFFFF0u);  // format chunk larger than the file
  EXPECT_EQ(Refused(v), -4);
  v = good;
  Patch32(v, 16, 8);  // format chunk too small
  EXPECT_EQ(Refused(v), -4);
  v = good;
  v[22] = v[23] = 0;  // no channels
  EXPECT_EQ(Refused(v), -4);
  v = good;
  Patch32(v, 24, 0);  // no sample rate
  EXPECT_EQ(Refused(v), -4);
  v = good;
  v[32] = v[33] = 0;  // no block size: no division by zero
  EXPECT_EQ(Refused(v), -4);
  v = good;
  v[8] = 'X';  // not WAVE
  EXPECT_EQ(Refused(v), -4);
  v = good;
  v[36] = 'x';  // no data chunk
  EXPECT_EQ(Refused(v), -4);
  v = good;
  Patch32(v, 40, 0xFFFFFFFFu);  // data larger than the file: cut to what is there
  EXPECT_EQ(Refused(v), 7);
  EXPECT_EQ(f.m_nSampleCount, 100);
  EXPECT_EQ(ZParseWave(nullptr, 100, &f), -4);
}

class CZWaveSoundBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Clock.SetTime(100, 0);
    std::vector<uint8_t> v = ZMakeWave(1, 1000, 8, 4000);  // 4 seconds
    ASSERT_EQ(m_Buffer.LoadWave(static_cast<int32_t>(v.size()), v.data()), 7);
  }
  void At(double d) {
    int32_t n = static_cast<int32_t>(d * 1000.0 + 0.5);
    m_Clock.SetTime(n / 1000, n % 1000);
  }
  CZScriptedPlatformServices m_Clock;
  CZWaveSoundBuffer m_Buffer;
};

TEST_F(CZWaveSoundBufferTest, PositionFollowsTheEngineClock) {
  EXPECT_FLOAT_EQ(m_Buffer.GetDuration(), 4.0f);
  EXPECT_EQ(m_Buffer.GetSampleRate(), 1000);
  EXPECT_EQ(m_Buffer.GetSampleCount(), 4000);
  EXPECT_FALSE(m_Buffer.IsPlaying());
  m_Buffer.PlayFrom(2.5f, false);
  EXPECT_DOUBLE_EQ(m_Buffer.GetPosition(), 2.5);
  EXPECT_TRUE(m_Buffer.IsPlaying());
  At(101.0);
  EXPECT_NEAR(m_Buffer.GetPosition(), 3.5, 1e-9);
  // Pause holds the position; Resume continues from it; Stop does not rewind either.
  m_Buffer.Pause();
  At(105.0);
  EXPECT_NEAR(m_Buffer.GetPosition(), 3.5, 1e-9);
  EXPECT_FALSE(m_Buffer.IsPlaying());
  m_Buffer.Resume(false);
  At(105.25);
  EXPECT_NEAR(m_Buffer.GetPosition(), 3.75, 1e-9);
  m_Buffer.Stop();
  m_Buffer.Resume(false);
  At(105.5);
  EXPECT_NEAR(m_Buffer.GetPosition(), 4.0, 1e-9);
  // A sound that is not looping stays at its end.
  At(107.0);
  m_Buffer.Idle();
  EXPECT_FALSE(m_Buffer.IsPlaying());
  EXPECT_DOUBLE_EQ(m_Buffer.GetPosition(), 4.0);
  // A negative time only stores the loop flag.
  m_Buffer.PlayFrom(-1.0f, true);
  EXPECT_TRUE(m_Buffer.IsLooping());
  EXPECT_FALSE(m_Buffer.IsPlaying());
  m_Buffer.PlayFrom(std::numeric_limits<float>::quiet_NaN(), false);
  EXPECT_FALSE(m_Buffer.IsPlaying());
}

TEST_F(CZWaveSoundBufferTest, LoopingSoundStartsOverAtTheNextIdle) {
  m_Buffer.PlayFromStart(true);
  At(103.0);
  m_Buffer.Idle();
  EXPECT_NEAR(m_Buffer.GetPosition(), 3.0, 1e-9);
  At(104.5);
  EXPECT_FALSE(m_Buffer.IsPlaying());  // at its end until the tick comes
  m_Buffer.Idle();
  EXPECT_TRUE(m_Buffer.IsPlaying());
  EXPECT_DOUBLE_EQ(m_Buffer.GetPosition(), 0.0);
  At(105.0);
  EXPECT_NEAR(m_Buffer.GetPosition(), 0.5, 1e-9);
  // Stop clears looping, so an ended stopped sound is not started again.
  m_Buffer.Stop();
  EXPECT_FALSE(m_Buffer.IsLooping());
}

TEST_F(CZWaveSoundBufferTest, VolumeAndBalanceAreClampedAndNaNIgnored) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct SZCase {
    float fValue;
    int16_t nVolume;
    int16_t nBalance;
  };
  const SZCase cases[] = {
      {1.5f, 256, 128}, {0.5f, 128, 64}, {-2.0f, 0, -128}, {kNaN, 0, -128}, {1e30f, 256, 128}};
  for (const SZCase& c : cases) {
    m_Buffer.SetVolume(c.fValue);
    m_Buffer.SetBalance(c.fValue);
    EXPECT_EQ(m_Buffer.GetOutputVolume(), c.nVolume) << c.fValue;
    EXPECT_EQ(m_Buffer.GetOutputBalance(), c.nBalance) << c.fValue;
  }
}

TEST(CZNullSoundBufferMakerTest, WaveLoadsAndMediaKindsAnswerMinusOne) {
  CZNullSoundBufferMaker maker;
  std::vector<uint8_t> v = ZMakeWave(2, 8000, 16, 80);
  IZSoundBuffer* p = maker.NewWaveSoundBuffer(nullptr, static_cast<int32_t>(v.size()), v.data());
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->GetDuration(), 0.01f);
  maker.DeleteSoundBuffer(nullptr, p);
  EXPECT_EQ(maker.NewWaveSoundBuffer(nullptr, 10, v.data()), nullptr);
  for (int32_t nKind : {1, 2, 3, 4}) {
    IZSoundBuffer* pOut = reinterpret_cast<IZSoundBuffer*>(&maker);
    EXPECT_EQ(maker.NewMediaSoundBuffer(static_cast<int32_t>(v.size()), v.data(), nKind, &pOut), -1);
    EXPECT_EQ(pOut, nullptr);
  }
}
