// Creates the framework members that later subsystems implement (the viewer
// manager and the web-integration manager). The player installs its factory at
// start-up; without one the framework uses the null forms.
#pragma once

class IZViewerMgr;
class IZWebIntegrationMgr;

class IZFrameworkServiceFactory {
 public:
  virtual ~IZFrameworkServiceFactory() {}
  virtual IZViewerMgr* CreateViewerMgr() = 0;
  virtual IZWebIntegrationMgr* CreateWebIntegrationMgr() = 0;
};

// Installs the factory (null uninstalls); returns the previous one.
IZFrameworkServiceFactory* ZSetFrameworkServiceFactory(IZFrameworkServiceFactory* pFactory);
// The member from the installed factory, or the null form.
IZViewerMgr* ZCreateViewerMgr();
IZWebIntegrationMgr* ZCreateWebIntegrationMgr();
