/*
 * Opens a DirectSound object for a window through a replaceable maker function, and undoes each
 * step on failure. Open and Close share the members as a record of what is held, so Close can run
 * after a partial open or twice in a row.
 */
#include "CZDirectSoundObject.h"

#include "ZResult.h"

namespace {

HRESULT CreateComDirectSound(IDirectSound** ppOut) {
  return CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                          reinterpret_cast<void**>(ppOut));
}

ZDirectSoundCreatorFn g_pfnCreator = &CreateComDirectSound;

}  // namespace

ZDirectSoundCreatorFn ZSetDirectSoundCreator(ZDirectSoundCreatorFn pfnCreator) {
  ZDirectSoundCreatorFn pfnOld = g_pfnCreator;
  g_pfnCreator = pfnCreator ? pfnCreator : &CreateComDirectSound;
  return pfnOld;
}

int CZDirectSoundObject::Open(HWND hWindow) {
  Close();
  if (!hWindow) return kZFail;
  m_hWindow = hWindow;
  // COM already started by the host in another mode is used as it is, and not stopped here.
  const HRESULT hCom = CoInitialize(nullptr);
  // S_FALSE, for COM already started in the same mode, also succeeds and needs its own
  // CoUninitialize.
  m_bComStarted = SUCCEEDED(hCom);
  IDirectSound* pDirectSound = nullptr;
  if (FAILED(g_pfnCreator(&pDirectSound)) || !pDirectSound) {
    Close();
    return kZFail;
  }
  m_pDirectSound = pDirectSound;
  const HRESULT hInit = m_pDirectSound->Initialize(nullptr);
  // A maker may return an object that is already initialized, so that one error is accepted.
  if ((FAILED(hInit) && hInit != DSERR_ALREADYINITIALIZED) ||
      FAILED(m_pDirectSound->SetCooperativeLevel(hWindow, DSSCL_NORMAL))) {
    Close();
    return kZFail;
  }
  return kZOk;
}

void CZDirectSoundObject::Close() {
  // The object must be released while COM is still running.
  if (m_pDirectSound) m_pDirectSound->Release();
  m_pDirectSound = nullptr;
  if (m_bComStarted) CoUninitialize();
  m_bComStarted = false;
  m_hWindow = nullptr;
}
