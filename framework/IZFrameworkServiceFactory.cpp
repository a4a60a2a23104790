/*
 * Makes the framework's viewer and web-integration managers. A missing factory and a factory that
 * answers null end the same way, in a newly allocated null form, so callers need no null check.
 * The installed factory is not owned here.
 */
#include "IZFrameworkServiceFactory.h"

#include "CZNullViewerMgr.h"
#include "CZNullWebIntegrationMgr.h"

namespace {
IZFrameworkServiceFactory* g_pServiceFactory = nullptr;
}  // namespace

IZFrameworkServiceFactory* ZSetFrameworkServiceFactory(IZFrameworkServiceFactory* pFactory) {
  IZFrameworkServiceFactory* pOld = g_pServiceFactory;
  g_pServiceFactory = pFactory;
  return pOld;
}

IZViewerMgr* ZCreateViewerMgr() {
  IZViewerMgr* pMgr = g_pServiceFactory ? g_pServiceFactory->CreateViewerMgr() : nullptr;
  return pMgr ? pMgr : new CZNullViewerMgr();
}

IZWebIntegrationMgr* ZCreateWebIntegrationMgr() {
  IZWebIntegrationMgr* pMgr = g_pServiceFactory ? g_pServiceFactory->CreateWebIntegrationMgr() : nullptr;
  return pMgr ? pMgr : new CZNullWebIntegrationMgr();
}
