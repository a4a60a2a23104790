// A real framework for the camera-manipulation tests, with two stand-ins: the
// pose mixers of a state by level (made through the factory, initialised and
// added enabled to the current world, and deleted once nothing writes them)
// where the framework itself gives none yet, and, when a test names them, the
// primary camera, port and viewer size that a viewer would give.
#pragma once

#include <cstdint>

#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZPoseMixer.h"
#include "CZProcessor.h"

class CZCameraTestFramework : public CZFramework {
 public:
  CZCameraTestFramework() : CZFramework(false, false) {}
  ~CZCameraTestFramework() override { Teardown(); }

  IZPoseMixer* GetPoseMixer(CZFullKS* pState, int32_t nLevel, bool bCreate) override {
    if (IZPoseMixer* pMixer = CZFramework::GetPoseMixer(pState, nLevel, bCreate)) return pMixer;
    if (!pState) return nullptr;
    if (IZPoseMixer* pMixer = CZFullKS::FindPoseMixer(pState, nLevel)) return pMixer;
    if (!bCreate) return nullptr;
    CZProcessor* pProcessor = CreateProcessor(kZClassPoseMixer);
    CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pProcessor);
    if (!pMixer) return nullptr;
    pMixer->Init(pState, nLevel);
    AddProcessorToCurrentWorld(pMixer, true);
    ++m_nMixersMade;
    return pMixer;
  }

  bool RemoveUnusedPoseMixers(CZFullKS* pState) override {
    bool bRemoved = CZFramework::RemoveUnusedPoseMixers(pState);
    if (!pState) return bRemoved;
    for (int i = pState->GetWriterProcessors().GetCount() - 1; i >= 0; --i) {
      CZProcessor* pWriter = pState->GetWriterProcessors().GetAt(i);
      if (!pWriter || !pWriter->IsKindOf(kZClassPoseMixer) || pWriter->GetWriterProcessors().GetCount() > 0)
        continue;
      DeleteProcessor(pWriter);
      bRemoved = true;
    }
    return bRemoved;
  }

  CZCamera* GetPrimaryCamera() override {
    return m_bPrimaryGiven ? m_pPrimaryCamera : CZFramework::GetPrimaryCamera();
  }
  IZGraphPort3D* GetPrimaryGraphPort() override {
    return m_bPrimaryGiven ? m_pPrimaryPort : CZFramework::GetPrimaryGraphPort();
  }
  void GetPrimaryViewerSize(int32_t* pWidth, int32_t* pHeight) override {
    if (!m_bPrimaryGiven) {
      CZFramework::GetPrimaryViewerSize(pWidth, pHeight);
      return;
    }
    *pWidth = m_nViewerWidth;
    *pHeight = m_nViewerHeight;
  }
  // What a primary viewer would give (a null camera: no viewer camera).
  void GivePrimary(CZCamera* pCamera, IZGraphPort3D* pPort, int32_t nWidth, int32_t nHeight) {
    m_bPrimaryGiven = true;
    m_pPrimaryCamera = pCamera;
    m_pPrimaryPort = pPort;
    m_nViewerWidth = nWidth;
    m_nViewerHeight = nHeight;
  }

  int m_nMixersMade = 0;

 private:
  bool m_bPrimaryGiven = false;
  CZCamera* m_pPrimaryCamera = nullptr;     // not owned
  IZGraphPort3D* m_pPrimaryPort = nullptr;  // not owned
  int32_t m_nViewerWidth = 0;
  int32_t m_nViewerHeight = 0;
};
