// The name and value pairs a page's embed element hands the plug-in, kept while
// the player is made and answered by name without regard to the name's case.
// The first pair of a name wins.
#pragma once

#include <cstdint>

#include "CZString.h"

class CZArgumentNode;
class CZWebBrowser;

class CZArguments {
 public:
  // The browser's count is a signed 16-bit number; a negative one means none.
  CZArguments(int16_t nCount, const char* const* pszNames, const char* const* pszValues);
  virtual ~CZArguments();
  CZArguments(const CZArguments&) = delete;
  CZArguments& operator=(const CZArguments&) = delete;

  // Each answers whether the name was given. A boolean is true exactly when the
  // value is "true"; numbers are read as atof and atol read them.
  bool GetBool(const char* szName, bool* pOut) const;
  bool GetFloat(const char* szName, float* pOut) const;
  bool GetLong(const char* szName, long* pOut) const;
  bool GetString(const char* szName, CZString* pOut) const;

  const CZArgumentNode* GetRoot() const { return m_pRoot; }

 private:
  const CZArgumentNode* Lookup(const char* szName) const;

  CZArgumentNode* m_pRoot;  // owned; null without arguments
};

// "#" and hexadecimal digits, as "#%X" reads them, to 0xRRGGBB; false when the
// text does not begin so.
bool ZParseBackgroundColor(const char* szText, uint32_t* pRGB);

// Applies the embed settings to a player being made: "HardwareAccel",
// "TargetFrameRate", "MinHWAASamples", "MaxHWAASamples", "BackgroundColor" and
// "DisableParallelDownload" (by its presence). "Windowless" goes to pWindowless
// (false when absent), which the platform layer also tells the browser.
void ZApplyEmbedArguments(const CZArguments& args, CZWebBrowser* pBrowser, bool* pWindowless);
