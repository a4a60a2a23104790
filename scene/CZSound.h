// The data map that holds one sound (WAVE, MP3 or MIDI data from the stream)
// and plays it through a sound buffer; the play-sound action drives it through
// the forwarding operations, and the frame tick keeps looping sounds going.
#pragma once

#include <cstdint>
#include <vector>

#include "CZDataMap.h"
#include "CZIdentifiedClass.h"
#include "CZString.h"
#include "CZWorld.h"  // kZClassSound

class IZSoundBuffer;

constexpr int kZChunkSound = 20950;

constexpr int32_t kZParamSoundFileName = 10400000;
constexpr int32_t kZParamSoundPhased = 10400001;
constexpr int32_t kZParamSoundPriority = 10400002;
constexpr int32_t kZParamSoundDuration = 10400003;

constexpr int32_t kZSoundWave = 1;
constexpr int32_t kZSoundMP3 = 2;
constexpr int32_t kZSoundMIDI = 3;

class CZSound : public CZDataMap {
  ZDECLARE_CLASS_ID(kZClassSound, CZDataMap)

 public:
  // Compressed WAVE data inflates at most this many times (zlib's own bound),
  // and never above this many bytes.
  static constexpr int64_t kMaxInflation = 1032;
  static constexpr int32_t kMaxDataSize = 256 * 1024 * 1024;

  CZSound();
  ~CZSound() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkSound; }
  int GetChunkVersion() const override { return kZChunkSound + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) override;
  int ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) override;

  // Forwarding; without a buffer nothing happens and the queries answer 0 or false.
  float GetDuration();
  void PlayFrom(float fSeconds, bool bLoop);
  void Rewind();
  bool IsPlaying();
  void Stop();
  void Pause();
  void Resume(bool bLoop);
  // The name, or null when it is empty.
  const char* GetSourceName() const;

  // Makes the buffer of the kind from the bytes (the buffer copies them).
  int LoadBuffer(int32_t nCount, const uint8_t* pBytes);
  void FreeBuffer();

  IZSoundBuffer* GetBuffer() const { return m_pBuffer; }
  int32_t GetKind() const { return m_nKind; }
  void SetKind(int32_t nKind) { m_nKind = nKind; }
  int32_t GetDataSize() const { return m_nDataSize; }
  const CZString& GetName() const { return m_Name; }
  const std::vector<uint8_t>& GetStoredBytes() const { return m_StoredBytes; }

 private:
  int ReadSoundData(CZIStream& stream);
  int WriteSoundData(CZOStream& stream);
  int ReadOldData(CZIStream& stream);
  void SetPhased(bool bOn);

  IZSoundBuffer* m_pBuffer;   // owned
  int64_t m_nMediaBytes = 0;  // counted in the universe's media budget for m_pBuffer
  int32_t m_nKind;
  int32_t m_nDataSize;
  CZString m_Name;
  int32_t m_nPriority;  // the data block's priority, stored unchanged
  // The sound data as the stream gave it (compressed where it was), written back when
  // the world is saved; empty when the bytes could not be used.
  std::vector<uint8_t> m_StoredBytes;
};
