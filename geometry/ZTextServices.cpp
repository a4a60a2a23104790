/*
 * Keeps two program-wide service pointers, null until a setter installs one; each setter returns
 * the previous pointer so that its caller can put it back, and nothing is deleted here.
 */
#include "IZOutlineFont.h"
#include "IZTextBitmap.h"

namespace {
IZOutlineFontService* s_pOutlineFonts = nullptr;
IZTextService* s_pText = nullptr;
}  // namespace

IZOutlineFontService* ZSetOutlineFontService(IZOutlineFontService* pService) {
  IZOutlineFontService* pOld = s_pOutlineFonts;
  s_pOutlineFonts = pService;
  return pOld;
}

IZOutlineFontService* ZGetOutlineFontService() {
  return s_pOutlineFonts;
}

IZTextService* ZSetTextService(IZTextService* pService) {
  IZTextService* pOld = s_pText;
  s_pText = pService;
  return pOld;
}

IZTextService* ZGetTextService() {
  return s_pText;
}
