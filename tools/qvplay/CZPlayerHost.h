// The browser-side player of the command-line player: the common player with
// no page behind it. It prints what the downloader tells it, refuses links and
// downloads, and gives its viewer a window-less port of the asked size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CZWebBrowser.h"

class CZGraphPortWndless_OGL;
class CZViewerInteractionHost;

class CZPlayerHost : public CZWebBrowser {
 public:
  explicit CZPlayerHost(std::FILE* pOut) : m_pOut(pOut) {}
  // The size of the view; the viewer is made when the player starts (0 x 0: no port).
  void SetViewSize(int32_t nWidth, int32_t nHeight) {
    m_nViewWidth = nWidth;
    m_nViewHeight = nHeight;
  }
  // The memory budget of the stream's decoded media, in bytes (0: the framework's default).
  void SetMediaBudget(int64_t nBytes) { m_nMediaBudget = nBytes; }
  ~CZPlayerHost();

  // The progressive start, told to the user.
  bool OnWorldBlockLoaded() override;
  int StartPlayer() override;
  void StartClock() override;
  void StartUserInteractions() override;
  void PrepareNewWorld() override;

  // No page: nothing to evaluate, open or download.
  void RunQueuedScript() override {}
  int CallPageFunction(const SZPageCall&, SZScriptContext*) override { return kZFail; }
  int OpenURL(const char*, bool) override { return kZFail; }
  int StartDownload(CZDownloadRequest*) override { return kZRefused; }
  int ResolveURL(const char* szText, CZString* pOutURL) override;
  void SetKeyboardFocus(bool) override {}
  // The window-less port of the view size; 7 without a size (a viewer that never draws).
  int AttachViewer() override;
  void DetachViewer() override;
  bool CheckForUpgrade() override { return false; }

  // IZViewer3DOwner: there is no window.
  void SetMouseCapture(bool) override {}
  void InvalidateView(const SZWindowRect*, bool) override {}
  void GetViewScreenRect(SZWindowRect& out) override { GetViewRect(out); }
  void GetViewRect(SZWindowRect& out) override;
  int GetCursorPosition(int16_t& x, int16_t& y) override;

  // One frame of the frame loop.
  void Tick(float fSeconds);
  // Worlds, entities per family and the clock.
  void PrintSummary();
  // Draws a frame now and writes the presented frame as a PNG file; empty, or why not.
  std::string WritePicture(const std::string& sPath);
  // The same frame as RGBA rows, top row first.
  std::string ReadPicture(std::vector<uint8_t>* pPixels, int32_t* pWidth, int32_t* pHeight);

 private:
  // The viewer looks through the world's first camera.
  void AttachCamera();

  int64_t m_nMediaBudget = 0;
  std::FILE* m_pOut;
  CZGraphPortWndless_OGL* m_pPort = nullptr;              // owned, only without a viewer manager
  CZViewerInteractionHost* m_pInteractionHost = nullptr;  // owned
  int32_t m_nViewWidth = 0;
  int32_t m_nViewHeight = 0;
};
