// The glyph outline fuzzer: each input is a native outline buffer, as the
// system's font service answers it, after one byte that picks the scale (the
// first three as text geometry scales a font, the rest hostile) and the face's
// orientation. The outline is converted, then flattened and bridged as the
// text geometry does before it triangulates; the sanitizers report what goes
// wrong.
#include <cstddef>
#include <cstdint>

#include "CZGlyphOutline.h"
#include "ZConvertGlyphOutline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // A glyph's outline is a few kilobytes; far longer ones only measure the bridging's cost.
  if (nSize < 1 || nSize > (1u << 16)) return 0;
  static const float kScales[] = {1.0f / 65536.0f, 1.0f / 4096.0f, -1.0f / 1024.0f, 0.0f, 1.0f, 37.5f,
                                  -2.0f,           1e30f};
  SZNativeGlyphRecord record;
  record.m_nOrientation = (pData[0] & 0x08) ? 1 : 2;
  record.m_nCellIncX = static_cast<int16_t>(pData[0] * 97);
  record.m_nCellIncY = static_cast<int16_t>(-pData[0]);
  const float fScale = kScales[pData[0] & 7];
  CZGlyphOutline outline;
  ZConvertGlyphOutline(record, static_cast<uint32_t>(nSize - 1), pData + 1, fScale, outline);
  volatile double fArea = 0.0;
  int64_t nPoints = 0;
  for (int32_t c = 0; c < outline.GetContourCount(); ++c) {
    nPoints += outline.CountContourPoints(c);
    fArea = fArea + outline.GetSignedArea(c);
  }
  // Flattened and bridged only at the scales a font's em gives: points of
  // thousands of units at this tolerance would only measure the subdivision.
  if ((pData[0] & 7) > 2) return 0;
  CZGlyphOutline flat;
  outline.Flatten(flat, 1.0f / 2048.0f);
  flat.BridgeHoles();
  for (int32_t c = 0; c < flat.GetContourCount(); ++c) nPoints += flat.CountContourPoints(c);
  return nPoints < 0;
}
