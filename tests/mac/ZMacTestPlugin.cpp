#include "ZMacTestPlugin.h"

#include <cstring>

#include "CZPosixTempFileService.h"
#include "CZWebBrowserNP.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZMacPlugin.h"
#include "ZMacStandin.h"

SZNPPluginEntries ZMacPluginEntries() {
  SZNPPluginEntries entries;
  entries.pGetEntryPoints = ZMacGetEntryPoints;
  entries.pInitialize = ZMacInitialize;
  entries.pShutdown = ZMacShutdown;
  entries.pMain = ZMacMain;
  return entries;
}

// The browser holds plain pointers to these records, so it has to go first. The fixture ensures
// this by declaring the platform before the host and by dropping the host in TearDown.
CZMacHostPlatform::~CZMacHostPlatform() {
  for (auto& p : m_Records) {
    CGContextRelease(static_cast<CGContextRef>(p->context));
    ZMacStandinDestroyWindow(static_cast<WindowRef>(p->window));
  }
}

void* CZMacHostPlatform::CreatePixelContext(int32_t nWidth, int32_t nHeight) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, size_t(nWidth), size_t(nHeight), 8,
                                               size_t(nWidth) * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  if (!context) return nullptr;
  // Records are allocated one by one, so the address returned below stays the same when the vector
  // grows.
  m_Records.emplace_back(new NP_CGContext);
  m_Records.back()->context = context;
  // The numbers are top, left, bottom and right, so the window is 800 wide and 560 high.
  m_Records.back()->window = ZMacStandinCreateWindow({40, 100, 600, 900});
  return m_Records.back().get();
}

bool CZMacHostPlatform::ReadPixels(void* pContext, std::vector<uint8_t>* pRGBA) {
  for (auto& p : m_Records) {
    // Only contexts made by this platform are found; for another pointer the function answers
    // false and leaves the output as it was.
    if (p.get() != pContext) continue;
    CGContextRef context = static_cast<CGContextRef>(p->context);
    const uint8_t* pData = static_cast<const uint8_t*>(CGBitmapContextGetData(context));
    const size_t nW = CGBitmapContextGetWidth(context), nH = CGBitmapContextGetHeight(context);
    const size_t nRow = CGBitmapContextGetBytesPerRow(context);
    pRGBA->clear();
    // Copies row by row, because a row in memory may be longer than its width times 4 bytes and
    // the padding must not reach the result.
    for (size_t y = 0; y < nH; ++y) pRGBA->insert(pRGBA->end(), pData + y * nRow, pData + y * nRow + nW * 4);
    return true;
  }
  return false;
}

void CZMacHostPlatform::AnswerMessageBoxes(const std::vector<int32_t>& answers) {
  std::vector<DialogItemIndex> items(answers.begin(), answers.end());
  ZMacStandinAnswerAlerts(items);
}

void CZMacPluginTest::SetUp() {
  ZMacStandinReset();
  MakeBrowser(24);
}

void CZMacPluginTest::MakeBrowser(uint16_t nMinorVersion) {
  // Drops the old browser before the new one is built, so two loaded plug-ins never overlap in the
  // process.
  m_pHost.reset();
  m_pHost.reset(new CZNPBrowserHost(nMinorVersion, &m_Platform));
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->Load(ZMacPluginEntries()));
}

void CZMacPluginTest::TearDown() {
  // Unloading comes before the count, since the plug-in may still hold its timers until then.
  m_pHost.reset();
  EXPECT_EQ(0, ZMacStandinTimerCount()) << "every event-loop timer was removed";
}

void CZMacPluginTest::Answer(NPNVariable nVariable, int nAnswer) {
  if (nAnswer < 0)
    m_pHost->AnswerGetValue(nVariable, NPERR_GENERIC_ERROR);
  else
    m_pHost->AnswerGetValue(nVariable, NPERR_NO_ERROR, uintptr_t(nAnswer));
}

CZWebBrowserNP* CZMacPluginTest::NewElement(const std::vector<std::pair<std::string, std::string>>& args) {
  m_nElement = m_pHost->NewElement(args);
  // A negative number means the browser made no element, so there is no instance to ask for a
  // player.
  return m_nElement < 0 ? nullptr : Player();
}

CZWebBrowserNP* CZMacPluginTest::Player() const {
  return ZMacPlayerOf(m_pHost->Instance(m_nElement));
}

std::vector<uint8_t> ZMacExampleStream() {
  static std::vector<uint8_t> s_bytes;
  if (s_bytes.empty()) {
    // The example is written through a temporary file of this machine.
    CZPosixTempFileService files;
    // The service is swapped for the whole process, and the replacement is a local object, so the
    // old one must be back before this block ends.
    IZTempFileService* pOld = ZSetTempFileService(&files);
    ZBuildExampleStream(&s_bytes);
    ZSetTempFileService(pOld);
  }
  return s_bytes;
}
