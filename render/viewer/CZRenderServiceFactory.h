// The framework members the rendering subsystem provides: a player (or a test)
// installs this factory so that every framework it builds gets a CZViewerMgr.
// It makes no web-integration manager; the framework then uses its null form.
#pragma once

#include "IZFrameworkServiceFactory.h"

class CZRenderServiceFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override;
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return nullptr; }
};

// Installs the factory, and the picker factory of the 3D viewers, unless one is
// installed already; the stop takes each back when it is still the installed one.
void ZStartViewerMgrServices();
void ZStopViewerMgrServices();
