/*
 * Works out a line width and colour, sets them on the port, lets the geometry draw itself and then
 * restores the previous width; the colour stays as it was set. In all-wireframe mode neither is
 * touched.
 */
#include "CZWireframeShader.h"

#include "CZCamera.h"
#include "CZGeometry.h"
#include "CZMaterial.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "SZDisplayOptions.h"

void CZWireframeShader::DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (!m_pGeometry || !pShape || !pOptions || !pPort) return;
  CZMaterial* pMaterial = ZKindCast<CZMaterial>(pShape->GetMaterial());
  if (!pMaterial) pMaterial = ZKindCast<CZMaterial>(pOptions->m_pDefaultMaterial);
  // In all-wireframe mode the viewer sets the width and colour itself.
  bool bOwnStyle = !pOptions->m_pCamera || pOptions->m_pCamera->GetRenderMode() != kZRenderModeAllWireframe;
  float fOldWidth = 1.0f;
  if (bOwnStyle) {
    fOldWidth = pPort->GetLineWidth();
    float w = pMaterial ? pMaterial->GetLineWidth() : 1.0f;
    // NaN is the one value unequal to itself; it would fail the comparisons below and reach the
    // port.
    if (!(w == w)) w = 1.0f;
    // Widths under 1 count as 1, and an outline is 1.3 times wider: 0.5 gives 1.3, 2 gives 2.6.
    float fWidth = pOptions->m_bOutline ? (w < 1.0f ? 1.3f : 1.3f * w) : (w < 1.0f ? 1.0f : w);
    pPort->SetLineWidth(fWidth);
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (pMaterial) {
      const CZColor& c =
          pMaterial->IsAlternateColors() ? pMaterial->GetDiffuseColor() : pMaterial->GetMainColor();
      for (int i = 0; i < 3; ++i) rgba[i] = c[i];
    }
    float fAlpha = 1.0f - pShape->GetEffectiveTransparency();
    rgba[3] = fAlpha > 0.0f ? (fAlpha < 1.0f ? fAlpha : 1.0f) : 0.0f;
    pPort->SetColorv(rgba);
  }
  m_pGeometry->Draw(pPort, *pOptions);
  if (bOwnStyle) pPort->SetLineWidth(fOldWidth);
}
