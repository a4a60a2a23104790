// Loads a plug-in library of the Mac form on this machine with dlopen and finds its
// entry points (the single "main" too) and the dummy's log.
#pragma once

#include <string>

#include "CZNPBrowserHost.h"

class CZNPDlopenLoader {
 public:
  CZNPDlopenLoader() = default;
  ~CZNPDlopenLoader();
  CZNPDlopenLoader(const CZNPDlopenLoader&) = delete;
  CZNPDlopenLoader& operator=(const CZNPDlopenLoader&) = delete;

  // False with the reason in Error() when the library or an entry point is missing.
  bool Open(const char* szPath);
  const SZNPPluginEntries& Entries() const { return m_entries; }
  const std::string& Error() const { return m_error; }
  // The dummy plug-in's log, or "" for another plug-in.
  std::string PluginLog() const;
  void ClearPluginLog() const;

 private:
  void* m_pLibrary = nullptr;
  SZNPPluginEntries m_entries;
  std::string m_error;
  const char* (*m_pLog)() = nullptr;
  void (*m_pClearLog)() = nullptr;
};
