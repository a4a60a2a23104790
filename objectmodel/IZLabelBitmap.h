// An object's label text rendered for the screen. The font bitmap and the
// camera that places it live in layers above the object model, so the scene
// layer renders labels and installs the way to make them
// (SZObjectDrawHooks::m_pRenderLabel); the object owns what it gets.
#pragma once

class CZFontBitmap;
class CZObject;
class IZGraphPort3D;
struct tagSZDisplayOptions;

class IZLabelBitmap {
 public:
  virtual ~IZLabelBitmap() {}
  // The rendered text; never null.
  virtual const CZFontBitmap* GetBitmap() const = 0;
  // The label of the object over the view: a quad in the label's background
  // colour with a text-coloured outline, and the text on it.
  virtual void Draw(CZObject* pObject, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) = 0;
};
