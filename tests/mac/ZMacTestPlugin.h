// The Mac plug-in as the test browser plays it in this process: its entries, a host
// platform that makes Core Graphics window records over bitmap contexts of the
// stand-ins, and a fixture with the browser loaded and the stand-ins at their start.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CZNPBrowserHost.h"
#include "ZMacFrameworks.h"

class CZWebBrowserNP;

SZNPPluginEntries ZMacPluginEntries();

// Child windows are not made; pixel contexts are NP_CGContext records whose context
// is a bitmap context and whose window a browser window at (100, 40) on the screen.
class CZMacHostPlatform : public IZNPHostPlatform {
 public:
  ~CZMacHostPlatform() override;
  void* CreateChildWindow(int32_t, int32_t) override { return nullptr; }
  void* CreatePixelContext(int32_t nWidth, int32_t nHeight) override;
  bool ReadPixels(void* pContext, std::vector<uint8_t>* pRGBA) override;
  void AnswerMessageBoxes(const std::vector<int32_t>& answers) override;
  void PaintWindow(void*) override {}

 private:
  std::vector<std::unique_ptr<NP_CGContext>> m_Records;
};

class CZMacPluginTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Browser answers for the model questions, given before the element is made
  // (-1 leaves a question unanswered: the browser reports an error).
  void Answer(NPNVariable nVariable, int nAnswer);
  // A new element with these embed arguments; its player.
  CZWebBrowserNP* NewElement(const std::vector<std::pair<std::string, std::string>>& args = {});
  CZWebBrowserNP* Player() const;
  void MakeBrowser(uint16_t nMinorVersion);

  CZMacHostPlatform m_Platform;
  std::unique_ptr<CZNPBrowserHost> m_pHost;
  int32_t m_nElement = -1;
};

// The built-in example stream of the command-line player.
std::vector<uint8_t> ZMacExampleStream();
