// The command-line player's side of the browser: no page and no downloads,
// but the address of the stream file it plays, so that pictures and media the
// stream names by file name open from the stream's own folder (and only there).
#pragma once

#include <string>

#include "CZNullWebIntegrationMgr.h"
#include "IZFrameworkServiceFactory.h"

// "file://" and the absolute, normalised path, percent-encoded; "" when the
// path cannot be made absolute.
std::string ZLocalStreamURL(const char* szPath);

class CZPlayerWebIntegrationMgr : public CZNullWebIntegrationMgr {
 public:
  explicit CZPlayerWebIntegrationMgr(std::string sStreamURL) : m_sStreamURL(std::move(sStreamURL)) {}
  const char* GetStreamURL() override { return m_sStreamURL.c_str(); }

 private:
  std::string m_sStreamURL;
};

// Makes the player's web-integration manager; the viewer manager comes from
// the factory installed after it (the viewer services).
class CZPlayerServiceFactory : public IZFrameworkServiceFactory {
 public:
  explicit CZPlayerServiceFactory(std::string sStreamURL) : m_sStreamURL(std::move(sStreamURL)) {}
  IZViewerMgr* CreateViewerMgr() override { return nullptr; }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override {
    return new CZPlayerWebIntegrationMgr(m_sStreamURL);
  }

 private:
  std::string m_sStreamURL;
};
