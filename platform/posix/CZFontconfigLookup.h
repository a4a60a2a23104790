// The font lookup of this machine: fontconfig's best match for a family name
// and style, from a configuration of its own (loaded when the lookup is made,
// freed with it).
#pragma once

#include "IZFontLookup.h"

class CZFontconfigLookup : public IZFontLookup {
 public:
  CZFontconfigLookup();
  ~CZFontconfigLookup() override;
  CZFontconfigLookup(const CZFontconfigLookup&) = delete;
  CZFontconfigLookup& operator=(const CZFontconfigLookup&) = delete;

  // False when fontconfig could not load its configuration.
  bool IsReady() const { return m_pConfig != nullptr; }
  bool FindFont(const char* szFamily, bool bBold, bool bItalic, char* pPath, int32_t nPathSize,
                int32_t* pFaceIndex) override;

 private:
  void* m_pConfig;  // FcConfig
};
