/*
 * Chains a factory in front of the installed one: it makes web-integration managers itself,
 * forwards viewer managers, and stopping reinstates the saved predecessor.
 */
#include "ZStartWebServices.h"

#include "CZWebIntegrationMgr.h"
#include "IZFrameworkServiceFactory.h"

namespace {

class CZWebServiceFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override { return m_pPrevious ? m_pPrevious->CreateViewerMgr() : nullptr; }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return new CZWebIntegrationMgr(); }
  IZFrameworkServiceFactory* m_pPrevious = nullptr;
};

CZWebServiceFactory g_Factory;
bool g_bStarted = false;

}  // namespace

void ZStartWebServices() {
  // A second start would save this factory as its own predecessor, and CreateViewerMgr would
  // recurse without end.
  if (g_bStarted) return;
  g_Factory.m_pPrevious = ZSetFrameworkServiceFactory(&g_Factory);
  g_bStarted = true;
}

void ZStopWebServices() {
  if (!g_bStarted) return;
  // Must precede the clearing below, which drops the saved pointer.
  ZSetFrameworkServiceFactory(g_Factory.m_pPrevious);
  g_Factory.m_pPrevious = nullptr;
  g_bStarted = false;
}
