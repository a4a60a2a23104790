// The measurement viewer's print image as the page reads it: set up through
// "ZMeasurements_SetProperties", drawn by a real context, answered as Base64
// JPEG text that decodes (by the test's own Base64 reader and the picture
// decoder) to a picture of the size that was set.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CZEGLContextProvider.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZOSMesaContextProvider.h"
#include "CZUniverse.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "IZGLContextProvider.h"
#include "ZPictureDecode.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"

namespace {

// Standard alphabet, "=" padding; line breaks are skipped. Empty for any other character.
std::vector<uint8_t> DecodeBase64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t nBits = 0;
  int nCount = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') break;
    const size_t n = kAlphabet.find(c);
    if (n == std::string::npos) return {};
    nBits = (nBits << 6) | static_cast<uint32_t>(n);
    nCount += 6;
    if (nCount >= 8) {
      nCount -= 8;
      out.push_back(static_cast<uint8_t>((nBits >> nCount) & 0xFF));
    }
  }
  return out;
}

class CZMeasurementPrintImageGLTest : public testing::Test {
 protected:
  void SetUp() override {
    // The measurement viewer prints through a camera of its own.
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZStartRenderServices();
    auto pEGL = std::make_unique<CZEGLContextProvider>();
    if (pEGL->Init() == 7)
      m_pProvider = std::move(pEGL);
    else
      m_pProvider = std::make_unique<CZOSMesaContextProvider>();
    m_pOldProvider = ZSetGLContextProvider(m_pProvider.get());
    ZStartViewerServices();
    ZStartWebServices();
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
    m_pWeb = static_cast<CZWebIntegrationMgr*>(m_Framework.GetWebIntegrationMgr());
  }
  void TearDown() override {
    m_Framework.Teardown();
    ZStopWebServices();
    ZStopViewerServices();
    ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  CZFramework m_Framework{false, false};
  CZWebIntegrationMgr* m_pWeb = nullptr;
};

}  // namespace

TEST_F(CZMeasurementPrintImageGLTest, ThePrintImageIsBase64JpegOfTheSetSize) {
  ASSERT_NE(m_pWeb, nullptr);
  const char* szText = nullptr;
  int32_t nLength = 0;
  EXPECT_EQ(m_pWeb->GetVariable("ZMeasurements_GetPrintImage", &szText, &nLength, &m_Framework), -1);
  ASSERT_EQ(
      m_pWeb->SetVariable("ZMeasurements_SetProperties", "width=64&height=48&resolution=72", &m_Framework),
      7);
  ASSERT_EQ(m_pWeb->GetVariable("ZMeasurements_GetPrintImage", &szText, &nLength, &m_Framework), 7);
  ASSERT_NE(szText, nullptr);
  ASSERT_EQ(static_cast<size_t>(nLength), std::strlen(szText));
  const std::string text(szText, static_cast<size_t>(nLength));
  // Lines of 76 characters.
  EXPECT_EQ(text.find("\r\n"), 76u);
  const std::vector<uint8_t> jpeg = DecodeBase64(text);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  uint8_t* pPixels = nullptr;
  int32_t nWidth = 0, nHeight = 0;
  uint32_t nFormat = 0;
  float fMin = 0.0f, fMax = 0.0f;
  ASSERT_EQ(ZDecodePicture(jpeg.data(), static_cast<int32_t>(jpeg.size()), &pPixels, &nWidth, &nHeight,
                           &nFormat, &fMin, &fMax),
            7);
  delete[] pPixels;
  EXPECT_EQ(nWidth, 64);
  EXPECT_EQ(nHeight, 48);
}
