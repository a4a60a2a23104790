// The viewer manager's port factory over this machine's OpenGL: every port
// after the first shares its context with the first port of the kinds the
// port's table names, ports land in the list of their accelerated answer, a
// port that cannot be made is answered null and leaves nothing behind, and the
// last port's release carries out the queued deletions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CZFramework.h"
#include "CZFrameworkMgr.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZOffscreenViewer.h"
#include "CZViewerMgr.h"
#include "CZViewerMgrServiceFactory.h"
#include "IZGraphPort3D.h"
#include "ZGLTestPort.h"

namespace {

// Forwards to a real provider and keeps the contexts it made and the share each was asked for.
class CZSharingProvider : public IZGLContextProvider {
 public:
  explicit CZSharingProvider(IZGLContextProvider* p) : m_p(p) {}
  int32_t GetPixelFormatCount() override { return m_p->GetPixelFormatCount(); }
  bool DescribePixelFormat(int32_t n, SZPixelFormatDesc& out) override {
    return m_p->DescribePixelFormat(n, out);
  }
  int ChoosePixelFormat(bool bHardware, int32_t nAccum, int32_t nMin, int32_t nMax, int32_t& nOut) override {
    m_AccumPreferences.push_back(nAccum);
    return m_p->ChoosePixelFormat(bHardware, nAccum, nMin, nMax, nOut);
  }
  int CreateContext(int32_t n, void* pShare, void** pp) override {
    int nResult = m_p->CreateContext(n, pShare, pp);
    if (nResult == 7) {
      m_Contexts.push_back(*pp);
      m_Shares.push_back(pShare);
    }
    return nResult;
  }
  void DestroyContext(void* p) override {
    ++m_nDestroyed;
    m_p->DestroyContext(p);
  }
  int CreateDrawable(int32_t n, int32_t w, int32_t h, void** pp) override {
    if (w <= 0 || h <= 0) return -1;
    return m_p->CreateDrawable(n, w, h, pp);
  }
  void DestroyDrawable(void* p) override { m_p->DestroyDrawable(p); }
  int MakeCurrent(void* c, void* d) override { return m_p->MakeCurrent(c, d); }
  int ReleaseCurrent() override { return m_p->ReleaseCurrent(); }
  bool IsCurrent(void* c) override { return m_p->IsCurrent(c); }
  int CheckRequiredExtensions(const char* p) override { return m_p->CheckRequiredExtensions(p); }
  int Present(void* c, void* d, const SZGLHostSurface& t) override { return m_p->Present(c, d, t); }
  ZGLProc GetProcAddress(const char* p) override { return m_p->GetProcAddress(p); }

  IZGLContextProvider* m_p;
  std::vector<void*> m_Contexts;
  std::vector<void*> m_Shares;
  std::vector<int32_t> m_AccumPreferences;  // each pixel-format choice's
  int m_nDestroyed = 0;
};

class CZViewerMgrPortTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    m_pReal = ZMakeTestProvider(GetParam());
    if (!m_pReal) GTEST_SKIP() << GetParam() << " cannot start here";
    m_pProvider = std::make_unique<CZSharingProvider>(m_pReal.get());
    m_pOld = ZSetGLContextProvider(m_pProvider.get());
  }
  void TearDown() override {
    if (m_pProvider) ZSetGLContextProvider(m_pOld);
  }
  std::unique_ptr<IZGLContextProvider> m_pReal;
  std::unique_ptr<CZSharingProvider> m_pProvider;
  IZGLContextProvider* m_pOld = nullptr;
};

TEST_P(CZViewerMgrPortTest, LaterPortsShareTheFirstPortsContextAndReleasesFlushTheQueues) {
  CZViewerMgr mgr;
  IZGraphPort3D* pWindowless = mgr.CreateWindowlessPort(16, 16, 4);
  ASSERT_NE(pWindowless, nullptr);
  EXPECT_EQ(pWindowless->GetPortKind(), kZPortKindWindowless);
  ASSERT_EQ(m_pProvider->m_Contexts.size(), 1u);
  EXPECT_EQ(m_pProvider->m_Shares[0], nullptr);
  const bool bAccelerated = pWindowless->IsAccelerated();
  EXPECT_EQ(mgr.GetSoftwarePortCount() + mgr.GetAcceleratedPortCount(), 1);
  EXPECT_EQ(mgr.GetAcceleratedPortCount(), bAccelerated ? 1 : 0);

  IZGraphPort3D* pMemory = mgr.CreateMemoryPort(8, 8);
  IZGraphPort3D* pPicking = mgr.CreatePickingPort();
  IZGraphPort3D* pWindowed = mgr.CreateWindowedPort(nullptr, 12, 10, false, 0, 0);
  for (IZGraphPort3D* p : {pMemory, pPicking, pWindowed}) ASSERT_NE(p, nullptr);
  EXPECT_EQ(pMemory->GetPortKind(), kZPortKindMemory);
  EXPECT_EQ(pPicking->GetPortKind(), kZPortKindPicking);
  EXPECT_EQ(pWindowed->GetPortKind(), kZPortKindWindowed);
  EXPECT_EQ(mgr.GetSoftwarePortCount() + mgr.GetAcceleratedPortCount(), 4);
  // The memory and picking ports ask for software contexts and share the first
  // software port's; the windowed port asks for an accelerated one and shares the
  // first accelerated port's, which is the first port only when that one is accelerated.
  ASSERT_EQ(m_pProvider->m_Contexts.size(), 4u);
  void* pFirst = m_pProvider->m_Contexts[0];
  EXPECT_EQ(m_pProvider->m_Shares[1], bAccelerated ? nullptr : pFirst);
  EXPECT_EQ(m_pProvider->m_Shares[2], bAccelerated ? nullptr : pFirst);
  EXPECT_EQ(m_pProvider->m_Shares[3], bAccelerated ? pFirst : nullptr);

  // A texture made on one port, queued when its user goes, is deleted on the
  // last port of its kind; drawing on the ports still works afterwards.
  ASSERT_EQ(pMemory->MakeCurrent(), 7);
  const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  int32_t nTexture =
      bAccelerated ? pMemory->CreateTexture(2, 2, pixels) : pMemory->CreateTextureSw(2, 2, pixels);
  EXPECT_NE(nTexture, -1);
  if (bAccelerated) {
    mgr.QueueTextureDeletion(nTexture);
  } else {
    mgr.QueueSecondaryTextureDeletion(nTexture);
  }
  mgr.ReleaseWindowedPort(pWindowed);
  mgr.ReleasePickingPort(pPicking);
  mgr.ReleaseMemoryPort(pMemory);
  EXPECT_EQ(mgr.GetQueuedTextures(bAccelerated).GetCount(), bAccelerated ? 0 : 1);
  mgr.ReleaseWindowlessPort(pWindowless);
  EXPECT_EQ(mgr.GetQueuedTextures(bAccelerated).GetCount(), 0);
  EXPECT_EQ(mgr.GetSoftwarePortCount() + mgr.GetAcceleratedPortCount(), 0);
  EXPECT_EQ(m_pProvider->m_nDestroyed, 4);
}

TEST_P(CZViewerMgrPortTest, EveryPortIsMadeWithTheFrameworkManagersPixelFormatSettings) {
  CZViewerMgr mgr;
  // Before the framework manager exists there are no settings to hand on.
  IZGraphPort3D* pBefore = mgr.CreateMemoryPort(4, 4);
  ASSERT_NE(pBefore, nullptr);
  EXPECT_EQ(static_cast<CZGraphPort_OGL*>(pBefore)->GetPixelFormatSettings(), nullptr);
  mgr.ReleaseMemoryPort(pBefore);

  CZFrameworkMgr frameworks;
  frameworks.GetPixelFormatSettings()->nAccumulationPreference = 2;
  auto* pWindowless = static_cast<CZGraphPortWndless_OGL*>(mgr.CreateWindowlessPort(8, 8, 4));
  ASSERT_NE(pWindowless, nullptr);
  EXPECT_EQ(pWindowless->GetMinSampleCount(), 4);
  IZGraphPort3D* pPorts[] = {pWindowless, mgr.CreateMemoryPort(8, 8), mgr.CreatePickingPort(),
                             mgr.CreateWindowedPort(nullptr, 8, 8, false, 0, 0)};
  for (IZGraphPort3D* p : pPorts) {
    ASSERT_NE(p, nullptr);
    const SZPixelFormatSettings* pSettings = static_cast<CZGraphPort_OGL*>(p)->GetPixelFormatSettings();
    EXPECT_EQ(pSettings, frameworks.GetPixelFormatSettings()) << p->GetPortKind();
    if (pSettings) {
      EXPECT_EQ(pSettings->nAccumulationPreference, 2);
    }
  }
  mgr.ReleaseWindowedPort(pPorts[3]);
  mgr.ReleasePickingPort(pPorts[2]);
  mgr.ReleaseMemoryPort(pPorts[1]);
  mgr.ReleaseWindowlessPort(pWindowless);
}

TEST_P(CZViewerMgrPortTest, APortThatCannotBeMadeIsNullAndListsNothing) {
  CZViewerMgr mgr;
  EXPECT_EQ(mgr.CreateWindowlessPort(0, 16, 0), nullptr);
  EXPECT_EQ(mgr.CreateMemoryPort(8, -1), nullptr);
  EXPECT_EQ(mgr.GetSoftwarePortCount() + mgr.GetAcceleratedPortCount(), 0);
  // Every context made for a failed port was destroyed with it.
  EXPECT_EQ(m_pProvider->m_nDestroyed, static_cast<int>(m_pProvider->m_Contexts.size()));
  // The next port shares with nothing: the failed ones were never listed.
  IZGraphPort3D* pPort = mgr.CreateWindowlessPort(4, 4, 0);
  ASSERT_NE(pPort, nullptr);
  EXPECT_EQ(m_pProvider->m_Shares.back(), nullptr);
  mgr.ReleaseWindowlessPort(pPort);
}

TEST_P(CZViewerMgrPortTest, TheOffscreenViewerDrawsIntoAManagersMemoryPortAndGivesItBack) {
  CZViewerMgrServiceFactory factory;
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(&factory);
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    CZViewerMgr* pMgr = CZViewerMgr::Of(&framework);
    ASSERT_NE(pMgr, nullptr);
    CZViewer3D* pViewer = pMgr->GetOffscreenViewer();
    ASSERT_NE(pViewer, nullptr);
    EXPECT_TRUE(pViewer->IsVisible());
    EXPECT_EQ(pViewer->GetPortKind(), kZPortKindMemory);
    ASSERT_NE(pViewer->GetPort(), nullptr);
    int32_t w = 0, h = 0;
    pViewer->GetSize(w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(pMgr->GetSoftwarePortCount() + pMgr->GetAcceleratedPortCount(), 1);
    pMgr->DeleteOffscreenViewers();
    EXPECT_EQ(pMgr->GetSoftwarePortCount() + pMgr->GetAcceleratedPortCount(), 0);
    EXPECT_EQ(pMgr->FindViewerByClass(kZClassOffscreenViewer), nullptr);
    // Another one is left for the framework's teardown to give back.
    ASSERT_NE(pMgr->GetOffscreenViewer(), nullptr);
    framework.Teardown();
  }
  EXPECT_EQ(m_pProvider->m_nDestroyed, static_cast<int>(m_pProvider->m_Contexts.size()));
  ZSetFrameworkServiceFactory(pOld);
}

TEST_P(CZViewerMgrPortTest, TheWindowedPortRanksAccumulationOnlyWhenAnOnDemandFrameworkAsksForAcceleration) {
  struct {
    bool bOnDemand;
    bool bAcceleration;
    int32_t nPreference;
  } const kCases[] = {{true, true, 0}, {true, false, 2}, {false, true, 2}, {false, false, 2}};
  CZViewerMgrServiceFactory factory;
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(&factory);
  for (const auto& c : kCases) {
    CZFramework framework(false, c.bOnDemand);
    framework.Init(nullptr, 0, nullptr);
    CZViewerMgr* pMgr = CZViewerMgr::Of(&framework);
    ASSERT_NE(pMgr, nullptr);
    IZGraphPort3D* pPort = pMgr->CreateWindowedPort(nullptr, 8, 8, c.bAcceleration, 0, 0);
    ASSERT_NE(pPort, nullptr);
    // The preference reaches the provider's choice of format.
    EXPECT_EQ(m_pProvider->m_AccumPreferences.back(), c.nPreference) << c.bOnDemand << c.bAcceleration;
    EXPECT_EQ(static_cast<CZGraphPort_OGL*>(pPort)->GetAccumulationPreference(), c.nPreference);
    pMgr->ReleaseWindowedPort(pPort);
    framework.Teardown();
  }
  ZSetFrameworkServiceFactory(pOld);
  // A manager without a framework draws nothing on demand.
  CZViewerMgr mgr;
  IZGraphPort3D* pPort = mgr.CreateWindowedPort(nullptr, 8, 8, true, 0, 0);
  ASSERT_NE(pPort, nullptr);
  EXPECT_EQ(m_pProvider->m_AccumPreferences.back(), 2);
  mgr.ReleaseWindowedPort(pPort);
}

INSTANTIATE_TEST_SUITE_P(Providers, CZViewerMgrPortTest, testing::Values("EGL", "OSMesa"));

}  // namespace
