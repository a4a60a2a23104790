// The browser-side player of the command-line player: it owns the framework,
// prints what the downloader tells it and starts the clock when told.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "IZWebBrowser.h"

class CZFramework;
class CZGraphPortWndless_OGL;
class CZViewer3D;
class CZViewerInteractionHost;

class CZPlayerHost : public IZWebBrowser {
 public:
  explicit CZPlayerHost(std::FILE* pOut) : m_pOut(pOut), m_pFramework(nullptr) {}
  // The size of the view; the viewer is made when the player starts (0 x 0: no viewer).
  void SetViewSize(int32_t nWidth, int32_t nHeight) {
    m_nViewWidth = nWidth;
    m_nViewHeight = nHeight;
  }
  virtual ~CZPlayerHost();
  CZPlayerHost(const CZPlayerHost&) = delete;
  CZPlayerHost& operator=(const CZPlayerHost&) = delete;

  CZFramework* GetFramework() override { return m_pFramework; }
  void PrepareNewWorld() override;
  void OnWorldBlockLoaded() override;
  int StartPlayer() override;
  void StartClock() override;
  void StartUserInteractions() override;

  // One frame of the frame loop.
  void Tick(float fSeconds);
  // Worlds, entities per family and the clock.
  void PrintSummary() const;
  // The 3D viewer on a window-less port looking through the world's first camera; 7 or -1.
  int AttachViewer();
  CZViewer3D* GetViewer() const { return m_pViewer; }
  // Draws a frame now and writes the presented frame as a PNG file; empty, or why not.
  std::string WritePicture(const std::string& sPath);
  // The same frame as RGBA rows, top row first.
  std::string ReadPicture(std::vector<uint8_t>* pPixels, int32_t* pWidth, int32_t* pHeight);

 private:
  std::FILE* m_pOut;
  void DetachViewer();

  CZFramework* m_pFramework;                              // owned
  CZViewer3D* m_pViewer = nullptr;                        // owned
  CZGraphPortWndless_OGL* m_pPort = nullptr;              // owned, only without a viewer manager
  CZViewerInteractionHost* m_pInteractionHost = nullptr;  // owned
  int32_t m_nViewWidth = 0;
  int32_t m_nViewHeight = 0;
};
