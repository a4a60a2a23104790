// WAVE sounds on DirectSound, against a DirectSound of our own that records
// its calls: the device's opening, the buffers made from WAVE bytes (and the
// ones refused without asking DirectSound anything), and the playing controls.
#include "CZSoundBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CZDirectSoundObject.h"
#include "CZFakeDirectSound.h"
#include "CZFramework.h"
#include "CZFrameworkMgr.h"
#include "CZSound.h"
#include "CZSoundDevice.h"
#include "CZWaveSoundBuffer.h"
#include "CZWindowsFrameworkPlatform.h"
#include "IZFrameworkPlatform.h"
#include "ZWaveFixture.h"

namespace {

// Runs the sound classes against a fake DirectSound whose log lists calls as text, so a test
// states the exact calls and order it expects. Flags in the same log make a chosen step fail, and
// its counts of live objects and buffers reveal leaks. CZDirectSoundTest installs the fake and
// CZPlayingTest adds a ready buffer on an open device. The tests climb from the device and the
// buffer to the maker that picks a buffer class, and end with a framework that plays a sound.
typedef std::vector<std::string> Calls;

// The fake is reached through process-wide hooks, a log pointer and a creator function, so each
// test sets both up and takes them down again. m_Object is closed by hand in TearDown, because its
// destructor would run only after the leak counts are checked.
class CZDirectSoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ZFakeDirectSoundLog() = &m_Log;
    m_pfnOld = ZSetDirectSoundCreator(&ZCreateFakeDirectSound);
  }
  void TearDown() override {
    // Closing comes first: the object still belongs to the fake, and the counts below must be zero
    // once it is released.
    m_Object.Close();
    ZSetDirectSoundCreator(m_pfnOld);
    ZFakeDirectSoundLog() = nullptr;
    EXPECT_EQ(m_Log.m_nLiveObjects, 0);
    EXPECT_EQ(m_Log.m_nLiveBuffers, 0);
  }
  // A device on the fake, its calls forgotten.
  void OpenDevice() {
    // A failing ASSERT leaves only this helper, not the test that called it. The log is cleared so
    // that tests can compare complete call lists without the opening calls.
    ASSERT_EQ(m_Object.Open(reinterpret_cast<HWND>(0x1234)), 7);
    m_Log.m_Calls.clear();
  }

  SZFakeDirectSoundLog m_Log;
  ZDirectSoundCreatorFn m_pfnOld = nullptr;
  CZDirectSoundObject m_Object;
};

TEST_F(CZDirectSoundTest, TheDeviceOpensOnTheKeysWindowAndFailuresLeaveNothing) {
  // A null window is refused before DirectSound is even created, as the empty log shows.
  EXPECT_EQ(m_Object.Open(nullptr), -1);
  EXPECT_TRUE(m_Log.m_Calls.empty());  // at once

  ASSERT_EQ(m_Object.Open(reinterpret_cast<HWND>(0x1234)), 7);
  EXPECT_EQ(m_Log.m_Calls, (Calls{"Create", "Initialize", "SetCooperativeLevel 1"}));  // DSSCL_NORMAL
  EXPECT_EQ(m_Log.m_hCooperating, reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(m_Object.GetWindow(), reinterpret_cast<HWND>(0x1234));
  m_Object.Close();
  EXPECT_EQ(m_Object.GetDirectSound(), nullptr);
  EXPECT_EQ(m_Object.GetWindow(), nullptr);
  EXPECT_EQ(m_Log.m_nLiveObjects, 0);

  // Each row names a log flag by pointer to member, to be switched on for one attempt. Being
  // already initialised counts as success; the other three fail at successive steps of opening.
  struct {
    const char* m_szName;
    bool SZFakeDirectSoundLog::*m_pFlag;
    int m_nWant;
  } cases[] = {{"no DirectSound", &SZFakeDirectSoundLog::m_bFailCreate, -1},
               {"no driver", &SZFakeDirectSoundLog::m_bFailInitialize, -1},
               {"no cooperation", &SZFakeDirectSoundLog::m_bFailCooperate, -1},
               {"already initialised", &SZFakeDirectSoundLog::m_bAlreadyInitialized, 7}};
  for (const auto& c : cases) {
    m_Log.*c.m_pFlag = true;
    EXPECT_EQ(m_Object.Open(reinterpret_cast<HWND>(0x1234)), c.m_nWant) << c.m_szName;
    EXPECT_EQ(m_Object.GetDirectSound() != nullptr, c.m_nWant == 7) << c.m_szName;
    // When a step after creation fails, Open itself has to release the object: the count is read
    // before Close is called.
    EXPECT_EQ(m_Log.m_nLiveObjects, c.m_nWant == 7 ? 1 : 0) << c.m_szName;
    m_Object.Close();
    // Cleared again so that the next row meets only its own failure.
    m_Log.*c.m_pFlag = false;
  }
}

TEST_F(CZDirectSoundTest, ABufferIsStaticAtFullVolumeCentredWithItsSamples) {
  OpenDevice();
  // 100 samples of 2 channels at 2 bytes make 400 bytes of data behind a 44-byte header. The block
  // alignment is thus 4 and the byte rate 22050 * 4 = 88200.
  std::vector<uint8_t> wave = ZMakeWave(2, 22050, 16, 100);
  // Neighbouring bytes differ, so samples copied from a shifted offset would not compare equal.
  for (size_t i = 44; i < wave.size(); ++i) wave[i] = static_cast<uint8_t>(i * 7);
  CZSoundBuffer buffer;
  ASSERT_EQ(buffer.Init(static_cast<int32_t>(wave.size()), wave.data(), m_Object.GetDirectSound()), 7);
  // DirectSound counts volume as attenuation, so 0 is full volume, and a pan of 0 is the centre.
  EXPECT_EQ(m_Log.m_Calls, (Calls{"CreateSoundBuffer 400", "Lock 400", "Unlock", "SetVolume 0", "SetPan 0"}));
  EXPECT_EQ(m_Log.m_Desc.dwSize, static_cast<DWORD>(sizeof(DSBUFFERDESC)));
#ifndef _WIN64
  // Five 4-byte fields and a 16-byte GUID; with 8-byte pointers the structure is larger, hence the
  // condition.
  EXPECT_EQ(m_Log.m_Desc.dwSize, 36u);  // the product's own target
#endif
  // The sum of DSBCAPS_GETCURRENTPOSITION2 (0x10000), DSBCAPS_CTRLVOLUME (0x80), DSBCAPS_CTRLPAN
  // (0x40) and DSBCAPS_STATIC (0x2). DirectSound permits SetVolume and SetPan only on buffers
  // created with their control flags.
  EXPECT_EQ(m_Log.m_Desc.dwFlags, 0x100C2u);
  EXPECT_EQ(m_Log.m_Desc.dwReserved, 0u);
  EXPECT_EQ(m_Log.m_Format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(m_Log.m_Format.nChannels, 2);
  EXPECT_EQ(m_Log.m_Format.nSamplesPerSec, 22050u);
  EXPECT_EQ(m_Log.m_Format.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(m_Log.m_Format.nBlockAlign, 4);
  EXPECT_EQ(m_Log.m_Format.wBitsPerSample, 16);
  EXPECT_EQ(m_Log.m_Format.cbSize, 0);
  EXPECT_EQ(m_Log.m_Samples, std::vector<uint8_t>(wave.begin() + 44, wave.end()));
  EXPECT_EQ(buffer.GetSoundKind(), 1);
  EXPECT_EQ(buffer.GetSampleCount(), 100);
  EXPECT_EQ(buffer.GetChannelCount(), 2);
  EXPECT_EQ(buffer.GetBitsPerSample(), 16);
  buffer.Close();
  EXPECT_EQ(buffer.GetSoundKind(), 0);
  EXPECT_EQ(m_Log.m_nLiveBuffers, 0);
}

// Each case: the bytes, and what is asked of DirectSound.
TEST_F(CZDirectSoundTest, WaveInputsThroughTheWindowsMaker) {
  CZWindowsFrameworkPlatform platform;
  IZFrameworkPlatform* pOld = ZSetFrameworkPlatform(&platform);
  CZSoundDevice device(0x1234);
  ASSERT_EQ(device.Open(), 7);
  // Overwrites the format tag, stored low byte first at offset 20. The wave is taken by value, so
  // the caller's bytes stay as they were.
  auto Tag = [](std::vector<uint8_t> v, uint16_t nTag) {
    v[20] = static_cast<uint8_t>(nTag);
    v[21] = static_cast<uint8_t>(nTag >> 8);
    return v;
  };
  std::vector<uint8_t> shortFmt = ZMakeWave(1, 8000, 8, 10);
  shortFmt[16] = 12;  // a 12-byte fmt chunk
  std::vector<uint8_t> noData = ZMakeWave(1, 8000, 8, 10);
  // Spoils the first letter of the "data" chunk id, so a search for that chunk finds nothing.
  noData[36] = 'x';
  std::vector<uint8_t> noAlign = ZMakeWave(1, 8000, 8, 10);
  // Offset 32 is the low byte of the block alignment, which is 1 for 8-bit mono, so this makes it
  // 0.
  noAlign[32] = 0;
  std::vector<uint8_t> huge = ZMakeWave(1, 8000, 8, 1024 - 44);
  huge[40] = 0;
  huge[41] = 0;
  huge[42] = 0;
  huge[43] = 0x80;  // a data chunk of 2 GiB in 1 KiB
  // The RIFF size at offset 4 becomes 0x7FFFFFFF, so the outer chunk claims more than the 1024
  // bytes as well.
  huge[4] = huge[5] = huge[6] = 0xFF;
  huge[7] = 0x7F;
  // Malformed or non-PCM waves yield no buffer, but an overlong data chunk is only cut to what is
  // present: 1024 - 44 = 980 bytes.
  struct {
    const char* m_szName;
    std::vector<uint8_t> m_Bytes;
    long m_nBufferBytes;  // 0: no buffer, nothing asked
  } cases[] = {{"PCM", ZMakeWave(1, 8000, 8, 10), 10},
               {"IEEE float", Tag(ZMakeWave(1, 8000, 32, 10), 3), 0},
               {"ADPCM", Tag(ZMakeWave(1, 8000, 16, 10), 2), 0},
               {"12-byte fmt chunk", shortFmt, 0},
               {"no data chunk", noData, 0},
               {"block alignment 0", noAlign, 0},
               {"2 GiB of data in 1 KiB", huge, 1024 - 44}};
  CZWindowsSoundBufferMaker maker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_szName);
    // Drops the calls of opening the device and of earlier cases, so the first entry belongs to
    // this wave.
    m_Log.m_Calls.clear();
    IZSoundBuffer* pBuffer =
        maker.NewWaveSoundBuffer(&device, static_cast<int32_t>(c.m_Bytes.size()), c.m_Bytes.data());
    if (c.m_nBufferBytes) {
      CZSoundBuffer* pDirect = dynamic_cast<CZSoundBuffer*>(pBuffer);
      ASSERT_NE(pDirect, nullptr);
      ASSERT_FALSE(m_Log.m_Calls.empty());
      EXPECT_EQ(m_Log.m_Calls[0], "CreateSoundBuffer " + std::to_string(c.m_nBufferBytes));
      EXPECT_EQ(pDirect->GetSize(), static_cast<uint32_t>(c.m_nBufferBytes));
    } else {
      EXPECT_EQ(pBuffer, nullptr);
      EXPECT_TRUE(m_Log.m_Calls.empty());
    }
    // Refused waves arrive here as null, so the maker has to accept a null buffer.
    maker.DeleteSoundBuffer(&device, pBuffer);
    EXPECT_EQ(m_Log.m_nLiveBuffers, 0);
  }
  // The parser's refusal is the buffer's -4.
  CZSoundBuffer direct;
  const std::vector<uint8_t> floats = Tag(ZMakeWave(1, 8000, 32, 10), 3);
  OpenDevice();
  // The maker turns a refusal into null; calling Init directly shows its code, which differs from
  // the -1 of a DirectSound failure.
  EXPECT_EQ(direct.Init(static_cast<int32_t>(floats.size()), floats.data(), m_Object.GetDirectSound()), -4);
  // Closed while the platform is still installed, since platform is a local object that the
  // services must not outlive.
  device.Close();
  ZSetFrameworkPlatform(pOld);
}

TEST_F(CZDirectSoundTest, RefusedBuffersReleaseWhatDirectSoundMade) {
  OpenDevice();
  const std::vector<uint8_t> wave = ZMakeWave(1, 8000, 8, 10);
  // The flags break Init at creation, at copying the samples and at setting the volume. In the
  // last two a DirectSound buffer already exists and has to be given back.
  struct {
    const char* m_szName;
    bool SZFakeDirectSoundLog::*m_pFlag;
  } cases[] = {{"buffer refused", &SZFakeDirectSoundLog::m_bFailBuffer},
               {"lock fails", &SZFakeDirectSoundLog::m_bFailLock},
               {"no volume control", &SZFakeDirectSoundLog::m_bFailVolume}};
  for (const auto& c : cases) {
    m_Log.*c.m_pFlag = true;
    CZSoundBuffer buffer;
    EXPECT_EQ(buffer.Init(static_cast<int32_t>(wave.size()), wave.data(), m_Object.GetDirectSound()), -1)
        << c.m_szName;
    // Read while the CZSoundBuffer is still alive, so the release is Init's own work and not the
    // destructor's.
    EXPECT_EQ(m_Log.m_nLiveBuffers, 0) << c.m_szName;
    EXPECT_EQ(buffer.GetSoundKind(), 0) << c.m_szName;
    m_Log.*c.m_pFlag = false;
  }
  CZSoundBuffer none;
  EXPECT_EQ(none.Init(static_cast<int32_t>(wave.size()), wave.data(), nullptr), -1);
}

// Adds one second of sound, loaded and stopped, to the open device. The log is emptied after
// loading, so a test's first Take shows only playing controls.
class CZPlayingTest : public CZDirectSoundTest {
 protected:
  void SetUp() override {
    CZDirectSoundTest::SetUp();
    OpenDevice();
    // 176 400 bytes at 44 100 Hz, 16-bit stereo.
    const std::vector<uint8_t> wave = ZMakeWave(2, 44100, 16, 44100);
    ASSERT_EQ(m_Buffer.Init(static_cast<int32_t>(wave.size()), wave.data(), m_Object.GetDirectSound()), 7);
    m_Log.m_Calls.clear();
  }
  void TearDown() override {
    // The buffer goes before the base class closes the device and demands that no buffer is left.
    m_Buffer.Close();
    CZDirectSoundTest::TearDown();
  }
  // Hands over the calls logged so far and empties the log, so successive expectations do not
  // overlap. It is also called with its result ignored, to drop calls of no interest.
  Calls Take() {
    Calls c;
    c.swap(m_Log.m_Calls);
    return c;
  }
  CZSoundBuffer m_Buffer;
};

TEST_F(CZPlayingTest, PlayingFromATimeSetsItsBytePosition) {
  EXPECT_EQ(m_Buffer.GetSampleCount(), 44100);
  EXPECT_FLOAT_EQ(m_Buffer.GetDuration(), 1.0f);
  EXPECT_EQ(m_Buffer.GetSampleRate(), 44100);
  // Half a second is 22050 samples of 4 bytes each, byte 88200. Working in whole samples keeps the
  // position on a block boundary.
  m_Buffer.PlayFrom(0.5f, false);
  EXPECT_EQ(Take(), (Calls{"SetCurrentPosition 88200", "Play"}));
  EXPECT_TRUE(m_Buffer.IsPlaying());
  // While playing only the position moves; the looping mode stays.
  m_Buffer.PlayFrom(0.25f, true);
  EXPECT_EQ(Take(), (Calls{"SetCurrentPosition 44100"}));
  EXPECT_FALSE(m_Log.m_bLooping);
  m_Buffer.Stop();
  Take();
  // At the last sample, beyond it, before the start or not a number: nothing.
  for (float f : {44099.0f / 44100.0f + 1e-6f, 1.0f, 5.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()}) {
    // The first time falls on sample 44099, the last one; the small addition keeps rounding from
    // dropping it to 44098. A start must therefore lie below the last sample. Refused times do not
    // even start the sound from the beginning.
    m_Buffer.PlayFrom(f, true);
    EXPECT_TRUE(Take().empty()) << f;
  }
  m_Buffer.PlayFromStart(true);
  EXPECT_EQ(Take(), (Calls{"SetCurrentPosition 0", "Play looping"}));
}

TEST_F(CZPlayingTest, StopResumeAndRewind) {
  m_Buffer.PlayFrom(0.5f, false);
  // Moves the fake's play position by hand, as if the sound had gone on. Stop followed by Resume
  // must keep it, so no SetCurrentPosition may appear between them.
  m_Log.m_nPosition = 100000;  // played on
  m_Buffer.Stop();
  m_Buffer.Resume(false);
  EXPECT_EQ(Take(), (Calls{"SetCurrentPosition 88200", "Play", "Stop", "Play"}));
  EXPECT_EQ(m_Log.m_nPosition, 100000u);  // from where it stopped
  m_Buffer.Resume(true);                  // already playing
  EXPECT_TRUE(Take().empty());
  m_Buffer.Pause();
  EXPECT_FALSE(m_Buffer.IsPlaying());
  Take();
  m_Buffer.Rewind();
  EXPECT_EQ(Take(), (Calls{"SetCurrentPosition 0"}));
  EXPECT_FALSE(m_Buffer.IsPlaying());  // rewinding alone does not play
  // A status that cannot be read counts as playing and lets Resume play.
  m_Log.m_bFailStatus = true;
  EXPECT_TRUE(m_Buffer.IsPlaying());
  m_Buffer.Resume(true);
  EXPECT_EQ(Take(), (Calls{"Play looping"}));
  m_Log.m_bFailStatus = false;
}

TEST_F(CZPlayingTest, VolumeAndBalanceInHundredthsOfADecibel) {
  // The volume is held to 0 to 1 and becomes (volume - 1) * 4000: 0.3 gives -2800 and 2.0 counts
  // as 1, giving 0. The lowest setting is thus -40 dB.
  struct {
    float m_fVolume;
    const char* m_szWant;
  } volumes[] = {{0.5f, "SetVolume -2000"},
                 {2.0f, "SetVolume 0"},
                 {0.0f, "SetVolume -4000"},
                 {-1.0f, "SetVolume -4000"},
                 {0.3f, "SetVolume -2800"}};
  for (const auto& c : volumes) {
    m_Buffer.SetVolume(c.m_fVolume);
    EXPECT_EQ(Take(), (Calls{c.m_szWant})) << c.m_fVolume;
  }
  // The balance is held to -1 to 1 and multiplied by 4000, so 0.25 gives 1000 and 3.0 gives the
  // limit of 4000.
  struct {
    float m_fBalance;
    const char* m_szWant;
  } balances[] = {{-3.0f, "SetPan -4000"}, {3.0f, "SetPan 4000"}, {0.25f, "SetPan 1000"}, {0.0f, "SetPan 0"}};
  for (const auto& c : balances) {
    m_Buffer.SetBalance(c.m_fBalance);
    EXPECT_EQ(Take(), (Calls{c.m_szWant})) << c.m_fBalance;
  }
  // Not a number: the setting is kept.
  m_Buffer.SetVolume(std::numeric_limits<float>::quiet_NaN());
  m_Buffer.SetBalance(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(Take().empty());
  // These are the results of the last rows of the two tables, 0.0 for balance and 0.3 for volume.
  EXPECT_EQ(m_Log.m_nPan, 0);
  EXPECT_EQ(m_Log.m_nVolume, -2800);
}

TEST_F(CZDirectSoundTest, TheMakerUsesDirectSoundOnlyWithADevice) {
  CZWindowsFrameworkPlatform platform;
  IZFrameworkPlatform* pOld = ZSetFrameworkPlatform(&platform);
  CZWindowsSoundBufferMaker maker;
  const std::vector<uint8_t> wave = ZMakeWave(1, 8000, 8, 800);
  {
    CZSoundDevice device(0x1234);
    ASSERT_EQ(device.Open(), 7);
    ASSERT_NE(dynamic_cast<CZDirectSoundObject*>(device.GetSoundObject()), nullptr);
    IZSoundBuffer* pBuffer =
        maker.NewWaveSoundBuffer(&device, static_cast<int32_t>(wave.size()), wave.data());
    ASSERT_NE(dynamic_cast<CZSoundBuffer*>(pBuffer), nullptr);
    EXPECT_EQ(m_Log.m_nLiveBuffers, 1);
    maker.DeleteSoundBuffer(&device, pBuffer);
    EXPECT_EQ(m_Log.m_nLiveBuffers, 0);
    // A key of no window opens no device.
    CZSoundDevice none(0);
    EXPECT_EQ(none.Open(), -1);
  }
  // Cleared after the device's scope has ended, so the empty log checked below speaks for the null
  // device alone.
  m_Log.m_Calls.clear();
  IZSoundBuffer* pNull = maker.NewWaveSoundBuffer(nullptr, static_cast<int32_t>(wave.size()), wave.data());
  // Without a device the maker still returns a buffer, but of the class that does not use
  // DirectSound.
  EXPECT_NE(dynamic_cast<CZWaveSoundBuffer*>(pNull), nullptr);
  maker.DeleteSoundBuffer(nullptr, pNull);
  EXPECT_TRUE(m_Log.m_Calls.empty());
  // Starts as a non-null value, so finding null afterwards proves that the failing call wrote the
  // output. The pointer is never followed.
  IZSoundBuffer* pMedia = reinterpret_cast<IZSoundBuffer*>(1);
  EXPECT_EQ(maker.NewMediaSoundBuffer(static_cast<int32_t>(wave.size()), wave.data(), 2, &pMedia), -1);
  EXPECT_EQ(pMedia, nullptr);
  ZSetFrameworkPlatform(pOld);
}

TEST_F(CZDirectSoundTest, AFrameworkWithASoundKeyPlaysItsWaveThroughDirectSound) {
  CZWindowsFrameworkPlatform platform;
  IZFrameworkPlatform* pOldPlatform = ZSetFrameworkPlatform(&platform);
  CZWindowsSoundBufferMaker maker;
  IZSoundBufferMaker* pOldMaker = ZSetSoundBufferMaker(&maker);
  const std::vector<uint8_t> wave = ZMakeWave(1, 8000, 8, 800);
  {
    // The manager's scope ends before the maker and the platform are uninstalled, so anything it
    // still releases finds them in place.
    CZFrameworkMgr mgr;
    // The key passed to CreateFramework decides whether there is a device: 0x1234 acts as the
    // window handle, and 0 means none.
    for (int32_t nKey : {0x1234, 0}) {
      SCOPED_TRACE(nKey);
      m_Log.m_Calls.clear();
      CZFramework* pFramework = mgr.CreateFramework(false, false, nKey);
      ASSERT_NE(pFramework, nullptr);
      CZSound* pSound = new CZSound();
      pSound->SetUniverseMgr(pFramework);
      pSound->SetKind(kZSoundWave);
      // Answers 7 for both keys, so success here does not mean that a buffer exists; with key 0
      // GetBuffer is null.
      EXPECT_EQ(pSound->LoadBuffer(static_cast<int32_t>(wave.size()), wave.data()), 7);
      if (nKey) {
        EXPECT_NE(dynamic_cast<CZSoundBuffer*>(pSound->GetBuffer()), nullptr);
        pSound->PlayFrom(0.0f, false);
        // Guards the first and last entries read below. "Create" comes first because the log was
        // cleared before the framework was made, so the whole opening is recorded.
        ASSERT_GE(m_Log.m_Calls.size(), 3u);
        EXPECT_EQ(m_Log.m_Calls[0], "Create");
        EXPECT_EQ(m_Log.m_Calls.back(), "Play");
      } else {
        // Without a key there is no device: the sound plays nothing, DirectSound is never asked.
        EXPECT_EQ(pSound->GetBuffer(), nullptr);
        EXPECT_TRUE(m_Log.m_Calls.empty());
      }
      // The sound goes before the framework it was attached to. After both are gone, neither a
      // buffer nor the device may be left.
      delete pSound;
      mgr.FreeFramework(pFramework);
      EXPECT_EQ(m_Log.m_nLiveBuffers, 0);
      EXPECT_EQ(m_Log.m_nLiveObjects, 0);
    }
  }
  // Maker and platform are locals of this test, so the process-wide pointers have to leave them
  // before it returns.
  ZSetSoundBufferMaker(pOldMaker);
  ZSetFrameworkPlatform(pOldPlatform);
}

}  // namespace
