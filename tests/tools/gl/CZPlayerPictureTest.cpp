// The built-in example as the player draws it: loaded through the downloader,
// ticked, drawn by the 3D viewer into a window-less port and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "CZEGLContextProvider.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPosixTempFileService.h"
#include "CZViewer3D.h"
#include "CZViewerFrameServices.h"
#include "IZFrameServices.h"
#include "IZGLContextProvider.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"

namespace {

constexpr int32_t kW = 80;
constexpr int32_t kH = 60;

class CZPlayerPictureTest : public testing::Test {
 protected:
  void SetUp() override {
    ZStartRenderServices();
    auto pEGL = std::make_unique<CZEGLContextProvider>();
    if (pEGL->Init() == 7)
      m_pProvider = std::move(pEGL);
    else
      m_pProvider = std::make_unique<CZOSMesaContextProvider>();
    m_pOldProvider = ZSetGLContextProvider(m_pProvider.get());
    m_pOldServices = ZSetFrameServices(&m_Services);
    ZSetTempFileService(&m_TempFiles);
    ZRegisterPlayerClasses();
  }
  void TearDown() override {
    ZSetTempFileService(nullptr);
    ZSetFrameServices(m_pOldServices);
    ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
  }
  // Loads the example in pieces as the player does.
  void Load(CZPlayerHost& host) {
    std::vector<uint8_t> bytes;
    ASSERT_GE(ZBuildExampleStream(&bytes), 0);
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&host, nullptr);
    for (size_t nPos = 0; nPos < bytes.size(); nPos += 4096) {
      const size_t n = std::min<size_t>(4096, bytes.size() - nPos);
      uint32_t nConsumed = 0;
      ASSERT_GE(downloader.OnDataArrived(static_cast<uint32_t>(n), bytes.data() + nPos, nConsumed), 0);
    }
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);
    downloader.Close();
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  CZViewerFrameServices m_Services;
  CZPosixTempFileService m_TempFiles;
  IZFrameServices* m_pOldServices = nullptr;
};

// At the first frame the box is opaque: the background fills the corners and
// the box's orange (red well above blue) shows around the centre.
TEST_F(CZPlayerPictureTest, ExampleFrameShowsTheBackgroundAndTheBox) {
  std::FILE* pSink = std::tmpfile();
  ASSERT_NE(pSink, nullptr);
  {
    CZPlayerHost host(pSink);
    host.SetViewSize(kW, kH);
    Load(host);
    ASSERT_NE(host.GetViewer(), nullptr);
    ASSERT_NE(host.GetViewer()->GetCamera(), nullptr);
    host.Tick(1.0f / 30.0f);
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_EQ(host.ReadPicture(&pixels, &w, &h), "");
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    auto At = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * kW + x) * 4]; };
    for (const auto& corner : {std::pair<int, int>{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}}) {
      const uint8_t* p = At(corner.first, corner.second);
      EXPECT_NEAR(p[0], 26, 2);
      EXPECT_NEAR(p[1], 38, 2);
      EXPECT_NEAR(p[2], 89, 2);
      EXPECT_EQ(p[3], 255);
    }
    int nOrange = 0;
    for (int y = kH / 2 - 4; y <= kH / 2 + 4; ++y)
      for (int x = kW / 2 - 4; x <= kW / 2 + 4; ++x) {
        const uint8_t* p = At(x, y);
        if (p[0] > 150 && p[2] < 100) ++nOrange;
      }
    EXPECT_GT(nOrange, 0);
  }
  std::fclose(pSink);
}

}  // namespace
