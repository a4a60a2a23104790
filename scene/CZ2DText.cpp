/*
 * Holds a line of text with its font settings and turns it into a bitmap on demand. Changing the
 * text, size or style drops the bitmap and marks a rendering as due; the next Load carries it out.
 * The colour is not part of the bitmap but is applied when drawing, so it can change without a new
 * rendering. The object owns the bitmap, and DeleteBitmap is the one place that frees it.
 */
#include "CZ2DText.h"

#include <cmath>
#include <cstring>

#include "CZFontBitmap.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "CZVector3.h"
#include "IZGraphPort3D.h"
#include "ZResult.h"

namespace {
// Compares exactly, without a tolerance. A NaN component equals nothing, so such a colour counts
// as changed each time it is set.
bool SameColor(const CZColor& a, const CZColor& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}
}  // namespace

CZ2DText::CZ2DText() {}

CZ2DText::~CZ2DText() {
  DeleteBitmap();
}

void CZ2DText::DeleteBitmap() {
  // The pointer is cleared below, so repeated calls do nothing; Unload, Render and the destructor
  // rely on that.
  if (!m_pBitmap) return;
  m_pBitmap->FreeBits();
  delete m_pBitmap;
  m_pBitmap = nullptr;
}

void CZ2DText::Reset() {
  Unload();
  m_Text.AssignText("");
  m_FontName.AssignText("");
  SetName("");
  CZImageMap::Reset();
}

uint32_t CZ2DText::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParam2DTextText:
    case kZParam2DTextFontName:
      return kZValueString;
    case kZParam2DTextPointSize:
    case kZParam2DTextStyle:
      return kZValueLong;
    case kZParam2DTextColor:
      return kZValueColor;
    default:
      return CZImageMap::GetParamType(nParamID);
  }
}

bool CZ2DText::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParam2DTextFontName:
      return false;
    case kZParam2DTextText:
    case kZParam2DTextPointSize:
    case kZParam2DTextStyle:
    case kZParam2DTextColor:
      return true;
    default:
      return CZImageMap::IsParamWritable(nParamID);
  }
}

bool CZ2DText::IsParamAnimatable(int32_t nParamID) {
  switch (nParamID) {
    case kZParam2DTextText:
    case kZParam2DTextColor:
      return true;
    case kZParam2DTextFontName:
    case kZParam2DTextPointSize:
    case kZParam2DTextStyle:
      return false;
    default:
      return CZImageMap::IsParamAnimatable(nParamID);
  }
}

int32_t CZ2DText::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParam2DTextPointSize) return m_nPointSize;
  if (nParamID == kZParam2DTextStyle) return m_nStyle;
  return CZImageMap::GetParamLong(nParamID, nSpace);
}

void CZ2DText::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  // Stays null for ids that belong to the base class.
  int32_t* pField = nullptr;
  if (nParamID == kZParam2DTextPointSize) pField = &m_nPointSize;
  if (nParamID == kZParam2DTextStyle) pField = &m_nStyle;
  if (!pField) {
    CZImageMap::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  // An unchanged value keeps the bitmap. Going from 8 to 12 points drops it and makes a rendering
  // due; setting 12 again does nothing.
  if (*pField == nValue) return;
  *pField = nValue;
  Unload();
  // Unload only drops the bitmap. Without this flag the next Load would return early and the text
  // would stay without pixels.
  m_bNeedsLoad = true;
  BumpChangeCounter();
}

void CZ2DText::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  if (nParamID == kZParam2DTextColor) {
    out = m_Color;
    return;
  }
  CZImageMap::GetParamColor(nParamID, nSpace, out);
}

void CZ2DText::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (nParamID != kZParam2DTextColor) {
    CZImageMap::SetParamColor(nParamID, nSpace, value);
    return;
  }
  if (SameColor(m_Color, value)) return;
  // The bitmap stays, because ApplyDrawColor supplies the colour at drawing time.
  m_Color = value;
  BumpChangeCounter();
}

const char* CZ2DText::GetParamString(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParam2DTextText) return m_Text.GetText();
  if (nParamID == kZParam2DTextFontName) return m_FontName.GetText();
  return CZImageMap::GetParamString(nParamID, nSpace);
}

void CZ2DText::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  if (nParamID == kZParam2DTextText) {
    SetText(szValue);
  } else if (nParamID == kZParam2DTextFontName) {
    SetFontName(szValue);
  } else {
    CZImageMap::SetParamString(nParamID, nSpace, szValue);
  }
}

void CZ2DText::Load() {
  if (!m_bNeedsLoad) return;
  // A bitmap may already exist while the flag is set, as after CopyTextFrom, which renders at
  // once; then just the flag is cleared.
  if (!m_pBitmap) Render();
  // Cleared even if the rendering failed, so a text that cannot be rendered is not tried again on
  // each Load but waits for the next change that sets the flag.
  m_bNeedsLoad = false;
}

void CZ2DText::GetMeanColor(bool, CZColor& out) {
  out = m_Color;
}

int CZ2DText::GetLoadState() const {
  // The flag is tested first, so 2 is returned even when a bitmap is already there.
  if (m_bNeedsLoad) return 2;
  return m_pBitmap ? 1 : 0;
}

int32_t CZ2DText::GetWidth() const {
  return m_pBitmap ? m_pBitmap->m_nWidth : 0;
}
int32_t CZ2DText::GetHeight() const {
  return m_pBitmap ? m_pBitmap->m_nHeight : 0;
}
int32_t CZ2DText::GetOriginX() const {
  return m_pBitmap ? m_pBitmap->m_nXOrigin : 0;
}
int32_t CZ2DText::GetOriginY() const {
  return m_pBitmap ? m_pBitmap->m_nYOrigin : 0;
}

void CZ2DText::SampleColor(float, float, bool, bool, bool, CZColor& out, bool& bHasAlpha) const {
  out = m_Color;
  bHasAlpha = false;
}

void CZ2DText::ApplyDrawColor(IZGraphPort3D* pPort) {
  if (pPort) pPort->SetColorv(&m_Color[0]);
}

void CZ2DText::DrawPixels(tagSZDisplayOptions*, IZGraphPort3D* pPort, const CZVector3& rasterPoint) {
  // Draws just what a Load or Render has made before; it starts no rendering itself.
  if (!pPort || !m_pBitmap || !m_pBitmap->m_pBits) return;
  pPort->DrawBitmap(m_pBitmap->m_nWidth, m_pBitmap->m_nHeight, 0.0f, 0.0f, m_pBitmap->m_pBits, rasterPoint);
}

void CZ2DText::Unload() {
  // A 2D text is never a texture, so there is no cached texture to release.
  DeleteBitmap();
}

void CZ2DText::SetText(const char* szText) {
  // Null counts as the empty text, which also keeps strcmp from getting a null pointer.
  if (!szText) szText = "";
  if (std::strcmp(m_Text.GetText(), szText) == 0) return;
  m_Text.AssignText(szText);
  Unload();
  m_bNeedsLoad = true;
  BumpChangeCounter();
}

void CZ2DText::SetFontName(const char* szName) {
  if (!szName) szName = "";
  if (std::strcmp(m_FontName.GetText(), szName) == 0) return;
  m_FontName.AssignText(szName);
  BumpChangeCounter();
}

void CZ2DText::Render() {
  DeleteBitmap();
  // A stream may store any size; the rasterizer is only asked for a sane one.
  int32_t nPoints = m_nPointSize;
  // For example, a stored 0 is rendered at 1 point and a stored 5000 at 1000.
  if (nPoints < kZ2DTextMinPoints) nPoints = kZ2DTextMinPoints;
  if (nPoints > kZ2DTextMaxPoints) nPoints = kZ2DTextMaxPoints;
  m_pBitmap = new CZFontBitmap();
  const int nResult = m_pBitmap->RenderTextWithFont(m_FontName.GetText(), m_nStyle,
                                                    static_cast<float>(nPoints), m_Text.GetText());
  // A failed rendering leaves no bitmap, so HasPixels and IsReady answer false and the sizes read
  // as 0.
  if (nResult < 0) DeleteBitmap();
}

void CZ2DText::CopyTextFrom(const CZ2DText* pOther) {
  Unload();
  m_Text.AssignText("");
  m_FontName.AssignText("");
  DeleteBitmap();
  // Tested after the clearing above, so a null source also leaves the text and font name empty.
  if (!pOther || pOther == this) return;
  SetName(pOther->GetName());
  SetText(pOther->m_Text.GetText());
  m_FontName.AssignText(pOther->m_FontName.GetText());
  m_nStyle = pOther->m_nStyle;
  m_nPointSize = pOther->m_nPointSize;
  m_Color = pOther->m_Color;
  // The copy is rendered right away instead of waiting for a Load, and after the assignments,
  // since Render reads font, style and size.
  Render();
}

int CZ2DText::WriteData(CZOStream& stream) {
  int nResult = CZImageMap::WriteData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteCString(m_Text.GetText())) < 0) return nResult;
  if ((nResult = stream.WriteCString(m_FontName.GetText())) < 0) return nResult;
  // WriteIndex gets a range of 4, so a style outside 0 to 3, such as 7, is written as 0. The point
  // size goes out as stored, without the limits Render applies.
  const int32_t nStyle = m_nStyle >= 0 && m_nStyle < 4 ? m_nStyle : 0;
  if ((nResult = stream.WriteIndex(4, static_cast<uint32_t>(nStyle))) < 0) return nResult;
  if ((nResult = stream.WriteInt32(m_nPointSize)) < 0) return nResult;
  for (int i = 0; i < 4; ++i)
    if ((nResult = stream.WriteFloat(m_Color[i])) < 0) return nResult;
  return kZOk;
}

int CZ2DText::ReadData(CZIStream& stream) {
  int nResult = CZImageMap::ReadData(stream);
  if (nResult < 0) return nResult;
  const char* szText = nullptr;
  if ((nResult = stream.ReadCString(&szText)) < 0) return nResult;
  // Taken over before szText is used again for the font name.
  SetText(szText);
  if ((nResult = stream.ReadCString(&szText)) < 0) return nResult;
  SetFontName(szText);
  int32_t nStyle = 0;
  if ((nResult = stream.ReadIndex(4, nStyle)) < 0) return nResult;
  if (nStyle < 0 || nStyle >= 4) return kZReadError;
  int32_t nPoints = 0;
  if ((nResult = stream.ReadInt32(nPoints)) < 0) return nResult;
  float rgba[4];
  for (float& f : rgba) {
    if ((nResult = stream.ReadFloat(f)) < 0) return nResult;
    // NaN and infinite components are refused before any colour is set.
    if (!std::isfinite(f)) return kZReadError;
  }
  // Style, size and colour are set after the last check, so a failure above leaves them as they
  // were, although text and font name may have changed already. Going through the setters makes a
  // rendering due if the size or style differs.
  SetParamLong(kZParam2DTextStyle, 0, nStyle);
  SetParamLong(kZParam2DTextPointSize, 0, nPoints);
  SetParamColor(kZParam2DTextColor, 0, CZColor(rgba[0], rgba[1], rgba[2], rgba[3]));
  return kZOk;
}
