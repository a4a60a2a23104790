/*
 * Describes four fixed offscreen formats by index, 0 to 3. ZRGBAFormat holds the only range check,
 * and ZDescribeRGBAFormat relies on its null result, leaving out untouched for a bad index.
 */
#include "ZRGBAPixelFormats.h"

namespace {
const SZRGBAFormat kFormats[] = {{24, 8, 0}, {24, 0, 0}, {16, 0, 0}, {24, 8, 16}};
constexpr int32_t kFormatCount = static_cast<int32_t>(sizeof(kFormats) / sizeof(kFormats[0]));
}  // namespace

int32_t ZRGBAFormatCount() {
  return kFormatCount;
}

const SZRGBAFormat* ZRGBAFormat(int32_t nFormat) {
  return nFormat >= 0 && nFormat < kFormatCount ? &kFormats[nFormat] : nullptr;
}

bool ZDescribeRGBAFormat(int32_t nFormat, SZPixelFormatDesc& out) {
  const SZRGBAFormat* pFormat = ZRGBAFormat(nFormat);
  if (!pFormat) return false;
  out = SZPixelFormatDesc();
  out.m_bFlags[0] = out.m_bFlags[1] = out.m_bFlags[2] = out.m_bFlags[3] = 1;
  out.m_nRendererKind = 0;
  out.m_nColorBits = 24;
  out.m_nAlphaBits = 8;
  // Sums three channels: format 3 with 16 bits each reports 48.
  out.m_nAccumBits = 3 * pFormat->nAccum;
  out.m_nDepthBits = pFormat->nDepth;
  out.m_nStencilBits = pFormat->nStencil;
  return true;
}
