// The browser-side player of the command-line player: it owns the framework,
// prints what the downloader tells it and starts the clock when told.
#pragma once

#include <cstdio>

#include "IZWebBrowser.h"

class CZFramework;

class CZPlayerHost : public IZWebBrowser {
 public:
  explicit CZPlayerHost(std::FILE* pOut) : m_pOut(pOut), m_pFramework(nullptr) {}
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

 private:
  std::FILE* m_pOut;
  CZFramework* m_pFramework;  // owned
};
