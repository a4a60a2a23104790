/*
 * Holds a page's embed arguments and turns them into player settings. The constructor copies the
 * pairs into a tree of nodes, and the typed getters all go through Lookup and convert the stored
 * text on each call. ZApplyEmbedArguments reads the known names and calls a player's setter only
 * for those that were given, so an absent argument leaves that setting alone.
 */
#include "CZArguments.h"

#include <cstdlib>
#include <cstring>

#include "CZArgumentNode.h"
#include "CZColor.h"
#include "CZWebBrowser.h"

CZArguments::CZArguments(int16_t nCount, const char* const* pszNames, const char* const* pszValues)
    : m_pRoot(nullptr) {
  if (nCount <= 0 || !pszNames) return;
  for (int16_t i = 0; i < nCount; ++i) {
    // A pair without a name is skipped. A missing value, or a missing value array, is stored as
    // empty text.
    if (!pszNames[i]) continue;
    CZArgumentNode* pNode = new CZArgumentNode(pszNames[i], pszValues ? pszValues[i] : nullptr);
    if (!m_pRoot) {
      m_pRoot = pNode;
    } else if (!m_pRoot->Insert(pNode)) {
      // A name given again: the first pair stands.
      delete pNode;
    }
  }
}

CZArguments::~CZArguments() {
  delete m_pRoot;
}

// Lower-cases a copy of the name to match the stored keys, so "Windowless" finds what the page
// wrote as "WINDOWLESS".
const CZArgumentNode* CZArguments::Lookup(const char* szName) const {
  if (!m_pRoot || !szName) return nullptr;
  CZString name(szName);
  name.MakeLower();
  return m_pRoot->Find(name.GetText());
}

bool CZArguments::GetBool(const char* szName, bool* pOut) const {
  const CZArgumentNode* pNode = Lookup(szName);
  if (!pNode) return false;
  // The value is compared with regard to case: "TRUE" or "1" counts as given but false. The output
  // is left alone when the name is absent, so callers set their default first.
  if (pOut) *pOut = std::strcmp(pNode->GetValue().GetText(), "true") == 0;
  return true;
}

bool CZArguments::GetFloat(const char* szName, float* pOut) const {
  const CZArgumentNode* pNode = Lookup(szName);
  if (!pNode) return false;
  // Text that is not a number reads as 0 and the answer is still true.
  if (pOut) *pOut = static_cast<float>(std::atof(pNode->GetValue().GetText()));
  return true;
}

bool CZArguments::GetLong(const char* szName, long* pOut) const {
  const CZArgumentNode* pNode = Lookup(szName);
  if (!pNode) return false;
  if (pOut) *pOut = std::atol(pNode->GetValue().GetText());
  return true;
}

bool CZArguments::GetString(const char* szName, CZString* pOut) const {
  const CZArgumentNode* pNode = Lookup(szName);
  if (!pNode) return false;
  if (pOut) pOut->AssignText(pNode->GetValue().GetText());
  return true;
}

bool ZParseBackgroundColor(const char* szText, uint32_t* pRGB) {
  if (!szText || szText[0] != '#') return false;
  // strtoul reads what "%X" reads (blanks, a sign, "0x"), and saturates
  // instead of overflowing on a long run of digits.
  char* pEnd = nullptr;
  const unsigned long n = std::strtoul(szText + 1, &pEnd, 16);
  // No digit was read, as for "#" or "#zz".
  if (pEnd == szText + 1) return false;
  // Keeps the low 24 bits: "#FF8000" gives 0xFF8000 and so does "#1FF8000". Short forms are not
  // widened, so "#F80" is 0x000F80. Text after the digits is ignored.
  if (pRGB) *pRGB = static_cast<uint32_t>(n & 0xFFFFFFUL);
  return true;
}

void ZApplyEmbedArguments(const CZArguments& args, CZWebBrowser* pBrowser, bool* pWindowless) {
  bool bWindowless = false;
  args.GetBool("Windowless", &bWindowless);
  // Written before the null check, so a caller can pass no player and ask only for this flag.
  if (pWindowless) *pWindowless = bWindowless;
  if (!pBrowser) return;
  bool bAccel = false;
  if (args.GetBool("HardwareAccel", &bAccel)) pBrowser->SetHardwareAccel(bAccel);
  float fRate = 0.0f;
  if (args.GetFloat("TargetFrameRate", &fRate)) pBrowser->SetTargetFrameRate(fRate);
  long nSamples = 0;
  if (args.GetLong("MinHWAASamples", &nSamples)) pBrowser->SetMinHWAASamples(nSamples);
  if (args.GetLong("MaxHWAASamples", &nSamples)) pBrowser->SetMaxHWAASamples(nSamples);
  CZString color;
  uint32_t nRGB = 0;
  // Each byte is scaled to the range 0 to 1 with full opacity: 0xFF8000 becomes red 1.0, green
  // 128/255 (about 0.502) and blue 0.0. Text that does not parse leaves the colour unset.
  if (args.GetString("BackgroundColor", &color) && ZParseBackgroundColor(color.GetText(), &nRGB))
    pBrowser->SetBackgroundColor(CZColor(static_cast<float>((nRGB >> 16) & 0xFF) / 255.0f,
                                         static_cast<float>((nRGB >> 8) & 0xFF) / 255.0f,
                                         static_cast<float>(nRGB & 0xFF) / 255.0f, 1.0f));
  // A null output makes this a pure test for presence, so even the value "false" disables parallel
  // downloads.
  if (args.GetString("DisableParallelDownload", nullptr)) pBrowser->SetParallelDownloadDisabled(true);
}
