#include "CZRenderServiceFactory.h"

#include "CZViewerMgr.h"

namespace {
CZRenderServiceFactory g_Factory;
}  // namespace

IZViewerMgr* CZRenderServiceFactory::CreateViewerMgr() {
  return new CZViewerMgr();
}

void ZStartViewerMgrServices() {
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(&g_Factory);
  if (pOld) ZSetFrameworkServiceFactory(pOld);
}

void ZStopViewerMgrServices() {
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(nullptr);
  if (pOld != &g_Factory) ZSetFrameworkServiceFactory(pOld);
}
