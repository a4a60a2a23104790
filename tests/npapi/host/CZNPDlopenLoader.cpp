/*
 * Resolves a plug-in's exports by name into one table and two log pointers, and unloads the
 * library when the loader goes. The entries it hands out point into the mapped library, so the
 * loader must outlive each host that calls through them.
 */
#include "CZNPDlopenLoader.h"

#include <dlfcn.h>

CZNPDlopenLoader::~CZNPDlopenLoader() {
  if (m_pLibrary) dlclose(m_pLibrary);
}

bool CZNPDlopenLoader::Open(const char* szPath) {
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
  m_pLibrary = dlopen(szPath, RTLD_NOW | RTLD_LOCAL);
  if (!m_pLibrary) {
    const char* szError = dlerror();
    m_error = szError ? szError : "dlopen failed";
    return false;
  }
  m_entries.pGetEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(m_pLibrary, "NP_GetEntryPoints"));
  m_entries.pInitialize = reinterpret_cast<NP_InitializeFunc>(dlsym(m_pLibrary, "NP_Initialize"));
  m_entries.pShutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(m_pLibrary, "NP_Shutdown"));
  m_entries.pMain = reinterpret_cast<NP_MainEntryFunc>(dlsym(m_pLibrary, "main"));
  m_pLog = reinterpret_cast<const char* (*)()>(dlsym(m_pLibrary, "ZDummyPluginLog"));
  m_pClearLog = reinterpret_cast<void (*)()>(dlsym(m_pLibrary, "ZDummyPluginClearLog"));
  // main and the two log functions may be null; these three may not.
  if (!m_entries.pGetEntryPoints || !m_entries.pInitialize || !m_entries.pShutdown) {
    m_error = "an entry point is missing";
    return false;
  }
  return true;
}

std::string CZNPDlopenLoader::PluginLog() const {
  return m_pLog ? m_pLog() : "";
}

void CZNPDlopenLoader::ClearPluginLog() const {
  if (m_pClearLog) m_pClearLog();
}
