/*
 * Two static objects act as the factories, and start and stop move them in and out of the global
 * slots. Each setter hands back the previous occupant, so both functions swap first and undo the
 * swap if that occupant was not the expected one.
 */
#include "CZRenderServiceFactory.h"

#include "CZPicker.h"
#include "CZViewerMgr.h"
#include "IZPickerFactory.h"

namespace {

class CZPickerMaker : public IZPickerFactory {
 public:
  CZPicker* CreatePicker(CZFramework* pFramework, CZViewerMgr* pViewerMgr) override {
    CZPicker* pPicker = new CZPicker();
    pPicker->Init(pFramework, pViewerMgr);
    return pPicker;
  }
  void DeletePicker(CZPicker* pPicker) override {
    if (!pPicker) return;
    pPicker->Release();
    delete pPicker;
  }
};

CZRenderServiceFactory g_Factory;
CZPickerMaker g_PickerMaker;

}  // namespace

IZViewerMgr* CZRenderServiceFactory::CreateViewerMgr() {
  return new CZViewerMgr();
}

void ZStartViewerMgrServices() {
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(&g_Factory);
  // An occupied slot gets its occupant back, so a second start changes nothing.
  if (pOld) ZSetFrameworkServiceFactory(pOld);
  IZPickerFactory* pOldPicker = ZSetPickerFactory(&g_PickerMaker);
  if (pOldPicker) ZSetPickerFactory(pOldPicker);
}

void ZStopViewerMgrServices() {
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(nullptr);
  // Another factory took the slot since the start, so it goes back in.
  if (pOld != &g_Factory) ZSetFrameworkServiceFactory(pOld);
  IZPickerFactory* pOldPicker = ZSetPickerFactory(nullptr);
  if (pOldPicker != &g_PickerMaker) ZSetPickerFactory(pOldPicker);
}
