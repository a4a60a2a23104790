// A window's sound device on Windows: the DirectSound object, made in-process
// through COM and cooperating with the window at the normal level. It is the
// sound object the framework platform opens for a framework's sound key; the
// WAVE sound buffers are made on it.
#pragma once

#include <windows.h>

#include <mmsystem.h>
// mmsystem.h first: DirectSound's declarations need the wave formats.
#include <dsound.h>

#include "IZFrameworkPlatform.h"

// Makes a DirectSound object (the COM object in-process unless replaced):
// a COM result and the object with one reference.
typedef HRESULT (*ZDirectSoundCreatorFn)(IDirectSound** ppOut);
// Replaces the maker (null restores COM's); returns the previous one.
ZDirectSoundCreatorFn ZSetDirectSoundCreator(ZDirectSoundCreatorFn pfnCreator);

class CZDirectSoundObject : public IZSoundObject {
 public:
  CZDirectSoundObject() = default;
  ~CZDirectSoundObject() override { Close(); }
  CZDirectSoundObject(const CZDirectSoundObject&) = delete;
  CZDirectSoundObject& operator=(const CZDirectSoundObject&) = delete;

  // 7, or -1 for a null window or when any step fails (nothing is then held).
  int Open(HWND hWindow);
  // Releases the object and COM; the window is forgotten.
  void Close();

  IDirectSound* GetDirectSound() const { return m_pDirectSound; }
  HWND GetWindow() const { return m_hWindow; }

 private:
  IDirectSound* m_pDirectSound = nullptr;
  HWND m_hWindow = nullptr;
  bool m_bComStarted = false;
};
