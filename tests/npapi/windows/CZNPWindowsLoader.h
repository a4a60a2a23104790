// Loads a plug-in DLL with LoadLibraryA and finds its exported entry points and the
// dummy's log; and the system objects the test browser hands to it: child windows,
// device contexts over DIB sections, message boxes answered by a hook.
#pragma once

#include <string>
#include <vector>

#include "CZNPBrowserHost.h"

class CZNPWindowsLoader {
 public:
  CZNPWindowsLoader() = default;
  ~CZNPWindowsLoader();
  CZNPWindowsLoader(const CZNPWindowsLoader&) = delete;
  CZNPWindowsLoader& operator=(const CZNPWindowsLoader&) = delete;

  bool Open(const char* szPath);
  const SZNPPluginEntries& Entries() const { return m_entries; }
  const std::string& Error() const { return m_error; }
  // Whether the library exports a name (decorated forms must not be the only ones).
  bool Exports(const char* szName) const;
  std::string PluginLog() const;
  void ClearPluginLog() const;

 private:
  void* m_pLibrary = nullptr;
  SZNPPluginEntries m_entries;
  std::string m_error;
  const char* (*m_pLog)() = nullptr;
  void (*m_pClearLog)() = nullptr;
};

class CZNPWindowsPlatform : public IZNPHostPlatform {
 public:
  CZNPWindowsPlatform() = default;
  ~CZNPWindowsPlatform() override;
  CZNPWindowsPlatform(const CZNPWindowsPlatform&) = delete;
  CZNPWindowsPlatform& operator=(const CZNPWindowsPlatform&) = delete;

  void* CreateChildWindow(int32_t nWidth, int32_t nHeight) override;
  void* CreatePixelContext(int32_t nWidth, int32_t nHeight) override;
  bool ReadPixels(void* pContext, std::vector<uint8_t>* pRGBA) override;
  void AnswerMessageBoxes(const std::vector<int32_t>& answers) override;
  void PaintWindow(void* pWindow) override;
  // Message boxes the hook answered so far.
  int32_t MessageBoxesAnswered() const;
  // Paint messages the child windows received.
  int32_t ChildPaints() const;

 private:
  struct SZContext {
    void* hdc;
    void* hBitmap;
    void* hOldBitmap;
    void* pBits;
    int32_t nWidth;
    int32_t nHeight;
  };
  std::vector<SZContext> m_contexts;
  std::vector<void*> m_windows;  // parents first, then their children
  void* m_hHook = nullptr;
};
