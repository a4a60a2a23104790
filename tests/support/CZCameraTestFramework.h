// A real framework for the camera-manipulation tests: it counts the pose mixers
// it makes and, when a test names them, stands in for the primary camera, port
// and viewer size that a viewer would give.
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

  // The framework's own mixers, counted as they are made.
  IZPoseMixer* GetPoseMixer(CZFullKS* pState, int32_t nLevel, bool bCreate) override {
    IZPoseMixer* pBefore = pState ? CZFullKS::FindPoseMixer(pState, nLevel) : nullptr;
    IZPoseMixer* pMixer = CZFramework::GetPoseMixer(pState, nLevel, bCreate);
    if (pMixer && !pBefore) ++m_nMixersMade;
    return pMixer;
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
