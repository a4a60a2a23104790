/*
 * Swaps three process-wide hooks for the viewer's own versions and remembers the earlier ones for
 * the stop. The start flag is not a count: one stop undoes any number of starts.
 */
#include "ZStartViewerServices.h"

#include <new>

#include "CZPicker.h"
#include "CZViewerFrameServices.h"
#include "CZViewerMgr.h"
#include "IZFrameServices.h"
#include "IZFrameworkServiceFactory.h"
#include "IZPickerFactory.h"

namespace {

class CZViewerServiceFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override { return new CZViewerMgr(); }
  // The web side stays what was installed before (the framework's own without one).
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override {
    return m_pPrevious ? m_pPrevious->CreateWebIntegrationMgr() : nullptr;
  }
  // Null when nothing was installed before; set by the start and cleared by the stop.
  IZFrameworkServiceFactory* m_pPrevious = nullptr;
};

class CZViewerPickerFactory : public IZPickerFactory {
 public:
  CZPicker* CreatePicker(CZFramework* pFramework, CZViewerMgr* pViewerMgr) override {
    // A failed allocation is handed to the caller as null.
    CZPicker* pPicker = new (std::nothrow) CZPicker();
    if (pPicker) pPicker->Init(pFramework, pViewerMgr);
    return pPicker;
  }
  void DeletePicker(CZPicker* pPicker) override {
    if (!pPicker) return;
    // Release undoes Init and has to come before the delete.
    pPicker->Release();
    delete pPicker;
  }
};

CZViewerServiceFactory g_Factory;
CZViewerPickerFactory g_PickerFactory;
CZViewerFrameServices g_FrameServices;
IZPickerFactory* g_pPreviousPickers = nullptr;
IZFrameServices* g_pPreviousFrameServices = nullptr;
bool g_bStarted = false;

}  // namespace

void ZStartViewerServices() {
  // A second start would save g_Factory as its own predecessor, and CreateWebIntegrationMgr would
  // then call itself without end.
  if (g_bStarted) return;
  g_Factory.m_pPrevious = ZSetFrameworkServiceFactory(&g_Factory);
  g_pPreviousPickers = ZSetPickerFactory(&g_PickerFactory);
  g_pPreviousFrameServices = ZSetFrameServices(&g_FrameServices);
  g_bStarted = true;
}

void ZStopViewerServices() {
  if (!g_bStarted) return;
  ZSetFrameworkServiceFactory(g_Factory.m_pPrevious);
  ZSetPickerFactory(g_pPreviousPickers);
  ZSetFrameServices(g_pPreviousFrameServices);
  g_Factory.m_pPrevious = nullptr;
  g_bStarted = false;
}
