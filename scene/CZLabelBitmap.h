// An object's label: its text rendered in the label font, and the drawing of
// it over the view, beside the object's projected position (the 3D cursor's
// beside the pointer) on a background quad.
#pragma once

#include <cstdint>

#include "CZFontBitmap.h"
#include "IZLabelBitmap.h"

// Overlay depths of the label: the quad (its outline just in front) and the text before both.
constexpr int32_t kZLabelQuadDepthKind = 2;
constexpr int32_t kZLabelTextDepthKind = 3;

class CZLabelBitmap : public IZLabelBitmap {
 public:
  CZLabelBitmap() = default;
  ~CZLabelBitmap() override;

  // The text in the label font (font kind 1), or null when it cannot be rendered.
  static IZLabelBitmap* Render(const char* szText);

  const CZFontBitmap* GetBitmap() const override { return &m_Bitmap; }
  void Draw(CZObject* pObject, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

 private:
  CZFontBitmap m_Bitmap;
};

// Renders labels for every object from now on.
void ZInstallLabelRendering();
