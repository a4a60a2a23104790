/*
 * Renders label texts into bitmaps and draws them over the view on a background quad.
 * ZInstallLabelRendering puts Render into the object draw hooks; a label made by it owns its
 * bitmap until it is deleted. Draw looks for an anchor in normalised device coordinates, converts
 * the bitmap's pixel size to the same units, then draws the quad and the text. Without an anchor,
 * a port size or any text it draws nothing.
 */
#include "CZLabelBitmap.h"

#include <cmath>
#include <new>

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZMouseState.h"
#include "CZObject.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "SZDisplayOptions.h"
#include "ZDrawRoutines.h"
#include "ZObjectDrawHooks.h"

namespace {

constexpr int32_t kZLabelFontKind = 1;

// The anchor in normalised device coordinates; false when there is none.
bool FindAnchor(CZObject* pObject, SZDisplayOptions* pOptions, float W, float H, float& x, float& y) {
  if (pObject->Is3DCursor()) {
    // Beside the pointer, whose position is in pixels with y downwards.
    IZUniverseMgr* pMgr = pObject->GetUniverseMgr();
    CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
    if (!pCursor) return false;
    // Pixels 0..W map to -1..1, with the label 5 pixels right of and above the pointer. In an 800
    // pixel wide port a pointer at 395 gives 400 * 2 / 800 - 1 = 0.
    x = (static_cast<float>(pCursor->GetX()) + 5.0f) * 2.0f / W - 1.0f;
    y = -((static_cast<float>(pCursor->GetY()) - 5.0f) * 2.0f / H - 1.0f);
    return true;
  }
  CZCamera* pCamera = pOptions ? pOptions->m_pCamera : nullptr;
  if (!pCamera) return false;
  CZKinematicStateBase* pState = pObject->GetKinematicState();
  CZVector3 projected;
  pCamera->ProjectToNearPlane(pState ? pState->GetPosition() : CZVector3(0.0f, 0.0f, 0.0f), projected);
  x = projected[0];
  y = projected[1];
  // A degenerate camera gives no place to draw at.
  return std::isfinite(x) && std::isfinite(y);
}

}  // namespace

CZLabelBitmap::~CZLabelBitmap() {
  m_Bitmap.FreeBits();
}

IZLabelBitmap* CZLabelBitmap::Render(const char* szText) {
  CZLabelBitmap* pLabel = new (std::nothrow) CZLabelBitmap();
  if (!pLabel) return nullptr;
  if (pLabel->m_Bitmap.RenderTextWithStandardFont(kZLabelFontKind, szText) != 7) {
    delete pLabel;
    return nullptr;
  }
  return pLabel;
}

void CZLabelBitmap::Draw(CZObject* pObject, SZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (!pObject || !pPort) return;
  const int32_t nWidth = pPort->GetWidth(), nHeight = pPort->GetHeight();
  const int32_t nCount = pObject->GetLabel().GetLength();
  // The margin below divides by nCount, so an empty label has to leave here.
  if (m_Bitmap.m_nWidth <= 0 || m_Bitmap.m_nHeight <= 0 || nWidth <= 0 || nHeight <= 0 || nCount <= 0) return;
  const float W = static_cast<float>(nWidth), H = static_cast<float>(nHeight);
  float x = 0.0f, y = 0.0f;
  if (!FindAnchor(pObject, pOptions, W, H, x, y)) return;

  // An 80 pixel bitmap in an 800 pixel port is 0.2 wide; with 10 characters d is then 0.01, or 4
  // pixels.
  const float fBitmapWidth = static_cast<float>(m_Bitmap.m_nWidth) * 2.0f / W;
  const float fBitmapHeight = static_cast<float>(m_Bitmap.m_nHeight) * 2.0f / H;
  // Half an average character's width of margin left and right.
  const float d = static_cast<float>(m_Bitmap.m_nWidth) / (static_cast<float>(nCount) * W);
  const float e = (static_cast<float>(m_Bitmap.m_nYOrigin) + 1.0f) * 2.0f / H;
  const CZColor& text = pObject->GetLabelTextColor();
  const CZColor& background = pObject->GetLabelBackgroundColor();

  // The colours are the label's own, whatever lighting the object was drawn with.
  const bool bLit = pPort->IsLightingEnabled();
  if (bLit) pPort->DisableLighting();
  ZDrawOverlayRect(pPort, x - d, y - 2.0f / H - e, x + d + fBitmapWidth, y + 2.0f / H - e + fBitmapHeight,
                   kZLabelQuadDepthKind, true, true, text, background);
  // The text call takes no colour of its own, so the port's current colour is set just before it.
  pPort->SetColorv(text.m_fRGBA);
  ZDrawOverlayText(pPort, &m_Bitmap, x, y, kZLabelTextDepthKind);
  if (bLit) pPort->EnableLighting();
}

void ZInstallLabelRendering() {
  // Starts from the installed hooks, so that only the label entry is replaced.
  SZObjectDrawHooks hooks = ZGetObjectDrawHooks();
  hooks.m_pRenderLabel = &CZLabelBitmap::Render;
  ZSetObjectDrawHooks(hooks);
}
