// A service factory for tests that need the render library's viewer manager in
// their frameworks without the rest of the player's start-up services.
#pragma once

#include "CZViewerMgr.h"
#include "IZFrameworkServiceFactory.h"

class CZViewerMgrServiceFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override { return new CZViewerMgr(); }
  // The framework then uses its null web-integration manager.
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return nullptr; }
};
