// A framework for the window input tests: the render library's viewer manager with
// one 3D viewer on a port whose window a test names, a web-integration manager whose
// downloads a test holds pending, and a host hook that records every event and
// answers as told.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"
#include "CZNullWebIntegrationMgr.h"
#include "CZRecordingGraphPort.h"
#include "CZTestFrameworkPlatform.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "IZFrameworkServiceFactory.h"
#include "IZHostEventHook.h"

// Sets up a working framework for input tests without a real window or browser. CZInputFramework
// installs its platform and service factory globally, initialises the framework with the recording
// hook, and attaches one primary viewer to the port. Events sent to the framework then end up in
// the hook's lists, and the hook's answer goes back to the sender. Tests steer it through public
// fields: the pending flag, the answer and the window.
class CZPendingWebMgr : public CZNullWebIntegrationMgr {
 public:
  bool IsAnyDownloadPending() override { return m_bPending; }
  bool m_bPending = false;
};

class CZInputServiceFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override { return new CZViewerMgr(); }
  // Keeps a pointer for the test to use and never deletes the object. It stays null until the
  // framework asks for the manager.
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return m_pWeb = new CZPendingWebMgr(); }
  CZPendingWebMgr* m_pWeb = nullptr;
};

class CZRecordingHook : public IZHostEventHook {
 public:
  bool OnButton(int nButton, bool bDown, bool bDoubleClick) override {
    // Entries read like "button1 down double"; tests compare these strings exactly.
    m_Log.push_back("button" + std::to_string(nButton) + (bDown ? " down" : " up") +
                    (bDoubleClick ? " double" : ""));
    return m_bAnswer;
  }
  bool OnKey(int32_t nKey, bool bDown) override {
    m_Log.push_back("key" + std::to_string(nKey) + (bDown ? " down" : " up"));
    return m_bAnswer;
  }
  bool OnWheel(float fDelta) override {
    m_Wheel.push_back(fDelta);
    return m_bAnswer;
  }
  // Hovering is neither recorded nor affected by m_bAnswer.
  bool OnHover(CZObject*, bool) override { return false; }
  std::vector<std::string> m_Log;
  std::vector<float> m_Wheel;
  bool m_bAnswer = true;
};

class CZWindowPort : public CZRecordingGraphPort {
 public:
  void* GetHostWindow() override { return m_hWindow; }
  HWND m_hWindow = nullptr;
};

class CZInputFramework {
 public:
  explicit CZInputFramework(bool bOnDemand = false) : m_Framework(false, bOnDemand) {
    // Platform and factory are installed before Init so that the framework gets its services from
    // them.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Factory);
    m_Framework.Init(&m_Hook, 0, nullptr);
    // The hook is passed to Init, but delivery to it is switched on separately.
    m_Framework.GetEventMgr()->SetHostHookActive(true);
    m_Framework.GetInteractionMgr()->StartUserInteractions();
    m_pViewer = new CZViewer3D();
    m_pViewer->Init(false, &m_Framework);
    m_Framework.AddViewer(m_pViewer);
    CZViewerMgr::Of(&m_Framework)->SetPrimaryViewer(m_pViewer);
    m_pViewer->AttachPort(&m_Port, 3);
  }
  ~CZInputFramework() {
    // Undoes the constructor in reverse: the viewer lets go of the port and leaves the framework
    // before it is deleted, and the old globals return only after Teardown.
    m_pViewer->AttachPort(nullptr, 0);
    m_Framework.RemoveViewer(m_pViewer);
    delete m_pViewer;
    m_Framework.Teardown();
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }
  // A copy would delete the same viewer twice and restore the globals twice.
  CZInputFramework(const CZInputFramework&) = delete;
  CZInputFramework& operator=(const CZInputFramework&) = delete;

  // The event entry without the framework bound: events reach only the hook.
  void Unbind() {
    CZEventMgr* pEvents = m_Framework.GetEventMgr();
    pEvents->Unbind();
    // Binds the hook alone, with null for the other two, and then switches its delivery on again.
    pEvents->Bind(nullptr, nullptr, &m_Hook);
    pEvents->SetHostHookActive(true);
  }

  // Declared before m_Framework so that platform, factory, hook and port are destroyed after it;
  // the framework and viewer are given their addresses.
  CZTestFrameworkPlatform m_Platform;
  CZInputServiceFactory m_Factory;
  CZRecordingHook m_Hook;
  CZWindowPort m_Port;
  CZFramework m_Framework;
  CZViewer3D* m_pViewer = nullptr;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
};
