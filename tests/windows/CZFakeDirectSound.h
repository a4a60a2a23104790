// A DirectSound of our own for the sound tests: the device object and its
// buffers record every call, hold their settings and samples, can be told to
// fail a step, and count how many of each are alive.
#pragma once

#include <windows.h>

#include <mmsystem.h>
// mmsystem.h first: DirectSound's declarations need the wave formats.
#include <dsound.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Stands in for DirectSound so that sound code can be tested without a device. A test points
// ZFakeDirectSoundLog at its own log, ZCreateFakeDirectSound makes a device on it, and the device
// makes buffers that share the same log. Calls and settings are written there and the failure
// switches are read from there at each call, so a test can flip one between steps. The log is held
// by reference and must outlive every device and buffer, since even the last Release writes to it.
struct SZFakeDirectSoundLog {
  std::vector<std::string> m_Calls;
  // What the last buffer was made from.
  DSBUFFERDESC m_Desc = {};
  // A copy of its own, because the format pointer inside m_Desc belongs to the caller and may be
  // gone when the test looks.
  WAVEFORMATEX m_Format = {};
  std::vector<uint8_t> m_Samples;
  // The last buffer's state.
  LONG m_nVolume = 1, m_nPan = 1;
  // Moves only when SetCurrentPosition or the test sets it; playing doesn't advance it.
  DWORD m_nPosition = 0;
  bool m_bPlaying = false;
  bool m_bLooping = false;
  // Steps told to fail.
  bool m_bFailCreate = false, m_bFailInitialize = false, m_bAlreadyInitialized = false;
  bool m_bFailCooperate = false, m_bFailBuffer = false, m_bFailLock = false, m_bFailVolume = false;
  bool m_bFailStatus = false;
  HWND m_hCooperating = nullptr;
  // Raised by the constructors and lowered by the final Release, so both back at zero means that
  // no reference was leaked.
  int m_nLiveObjects = 0, m_nLiveBuffers = 0;

  void Add(const std::string& s) { m_Calls.push_back(s); }
  // Joins name and number with a space, so locking 400 bytes is recorded as "Lock 400".
  void Add(const std::string& s, long n) { m_Calls.push_back(s + " " + std::to_string(n)); }
};

// Volume, pan, position and play state live in the log and not in the buffer, so a test can read
// them after the buffer is released. Two buffers alive at once would therefore share them. Only
// the sample memory and the lock flag belong to the buffer.
class CZFakeDirectSoundBuffer final : public IDirectSoundBuffer {
 public:
  explicit CZFakeDirectSoundBuffer(SZFakeDirectSoundLog& log, DWORD nBytes) : m_Log(log), m_Bytes(nBytes, 0) {
    ++m_Log.m_nLiveBuffers;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** pp) override {
    *pp = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object, with its counter, is gone after delete this.
    const ULONG n = --m_nRefs;
    if (n == 0) {
      m_Log.Add("Release buffer");
      --m_Log.m_nLiveBuffers;
      delete this;
    }
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
  // Reports one position for both cursors; either pointer may be null.
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD pPlay, LPDWORD pWrite) override {
    if (pPlay) *pPlay = m_Log.m_nPosition;
    if (pWrite) *pWrite = m_Log.m_nPosition;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG p) override {
    *p = m_Log.m_nVolume;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG p) override {
    *p = m_Log.m_nPan;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD p) override {
    if (m_Log.m_bFailStatus) return DSERR_GENERIC;
    *p = (m_Log.m_bPlaying ? DSBSTATUS_PLAYING : 0) | (m_Log.m_bLooping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
  }
  // A buffer from CreateSoundBuffer is already initialized, so a second attempt is refused.
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override {
    return DSERR_ALREADYINITIALIZED;
  }
  // Supports only a lock from offset 0 without flags. Such a lock never wraps round the end, so
  // the whole range is the first region and the second comes back null with length 0.
  HRESULT STDMETHODCALLTYPE Lock(DWORD nOffset, DWORD nBytes, LPVOID* pp1, LPDWORD pn1, LPVOID* pp2,
                                 LPDWORD pn2, DWORD nFlags) override {
    // Recorded before the checks, so a refused lock appears in the call list too.
    m_Log.Add("Lock", static_cast<long>(nBytes));
    if (m_Log.m_bFailLock || nOffset != 0 || nBytes > m_Bytes.size() || nFlags != 0)
      return DSERR_INVALIDPARAM;
    *pp1 = m_Bytes.data();
    *pn1 = nBytes;
    if (pp2) *pp2 = nullptr;
    if (pn2) *pn2 = 0;
    m_bLocked = true;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD nFlags) override {
    m_Log.Add(nFlags & DSBPLAY_LOOPING ? "Play looping" : "Play");
    m_Log.m_bPlaying = true;
    m_Log.m_bLooping = (nFlags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD n) override {
    m_Log.Add("SetCurrentPosition", static_cast<long>(n));
    m_Log.m_nPosition = n;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVolume(LONG n) override {
    m_Log.Add("SetVolume", n);
    // A refused volume leaves the stored one as it was, though the attempt is recorded.
    if (m_Log.m_bFailVolume) return DSERR_CONTROLUNAVAIL;
    m_Log.m_nVolume = n;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPan(LONG n) override {
    m_Log.Add("SetPan", n);
    m_Log.m_nPan = n;
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override {
    m_Log.Add("Stop");
    m_Log.m_bPlaying = false;
    return DS_OK;
  }
  // Publishes the samples: m_Samples is filled only here, from the first n1 bytes, so a caller
  // that never unlocks leaves it unchanged. It must follow a successful Lock and pass back the
  // pointer that Lock gave; n1 must not exceed the buffer's size.
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD n1, LPVOID, DWORD) override {
    m_Log.Add("Unlock");
    if (!m_bLocked || p1 != m_Bytes.data()) return DSERR_INVALIDPARAM;
    m_bLocked = false;
    m_Log.m_Samples.assign(m_Bytes.begin(), m_Bytes.begin() + n1);
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE Restore() override { return DS_OK; }

 private:
  // Private, so the object can end only through Release, which keeps the live count right.
  ~CZFakeDirectSoundBuffer() = default;
  SZFakeDirectSoundLog& m_Log;
  std::vector<uint8_t> m_Bytes;
  // The creator holds the first reference, as with a COM object, and one Release without an AddRef
  // destroys it.
  ULONG m_nRefs = 1;
  bool m_bLocked = false;
};

class CZFakeDirectSound final : public IDirectSound {
 public:
  explicit CZFakeDirectSound(SZFakeDirectSoundLog& log) : m_Log(log) { ++m_Log.m_nLiveObjects; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** pp) override {
    *pp = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --m_nRefs;
    if (n == 0) {
      m_Log.Add("Release device");
      --m_Log.m_nLiveObjects;
      delete this;
    }
    return n;
  }
  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC pDesc, LPLPDIRECTSOUNDBUFFER pp,
                                              IUnknown* pOuter) override {
    m_Log.Add("CreateSoundBuffer", static_cast<long>(pDesc->dwBufferBytes));
    // The request is recorded before it can be refused, so a test can inspect the description even
    // when creation fails.
    m_Log.m_Desc = *pDesc;
    if (pDesc->lpwfxFormat) m_Log.m_Format = *pDesc->lpwfxFormat;
    // Aggregation and empty buffers are refused along with the failure the test can ask for.
    if (m_Log.m_bFailBuffer || pOuter || pDesc->dwBufferBytes == 0) return DSERR_INVALIDPARAM;
    *pp = new CZFakeDirectSoundBuffer(m_Log, pDesc->dwBufferBytes);
    return DS_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hWindow, DWORD nLevel) override {
    m_Log.Add("SetCooperativeLevel", static_cast<long>(nLevel));
    // The window is remembered even when the call is told to fail.
    m_Log.m_hCooperating = hWindow;
    return m_Log.m_bFailCooperate ? DSERR_INVALIDPARAM : DS_OK;
  }
  HRESULT STDMETHODCALLTYPE Compact() override { return DS_OK; }
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID pGuid) override {
    // Tells a chosen device from the default one, which a null GUID stands for.
    m_Log.Add(pGuid ? "Initialize device" : "Initialize");
    if (m_Log.m_bFailInitialize) return DSERR_NODRIVER;
    return m_Log.m_bAlreadyInitialized ? DSERR_ALREADYINITIALIZED : DS_OK;
  }

 private:
  ~CZFakeDirectSound() = default;
  SZFakeDirectSoundLog& m_Log;
  ULONG m_nRefs = 1;
};

// The fake's log while a test runs; the creator below makes devices on it.
inline SZFakeDirectSoundLog*& ZFakeDirectSoundLog() {
  static SZFakeDirectSoundLog* s_pLog = nullptr;
  return s_pLog;
}

inline HRESULT ZCreateFakeDirectSound(IDirectSound** ppOut) {
  SZFakeDirectSoundLog* pLog = ZFakeDirectSoundLog();
  *ppOut = nullptr;
  // Without an installed log there is nothing to record on, so creation fails. The output is
  // already null by then, as it is for the failure below.
  if (!pLog) return E_FAIL;
  pLog->Add("Create");
  if (pLog->m_bFailCreate) return REGDB_E_CLASSNOTREG;
  *ppOut = new CZFakeDirectSound(*pLog);
  return S_OK;
}
