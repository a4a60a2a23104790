// Objects draw their helper graphics through the graph port, whose interface
// and drawing routines live in the geometry layer above this one. Geometry
// installs the routines here when it registers its classes, and the scene
// layer the rendering of labels; each sets only its own entries.
#pragma once

class IZGraphPort3D;
class IZLabelBitmap;

struct tagSZObjectDrawHooks {
  void (*m_pDrawAxisCross)(IZGraphPort3D* pPort) = nullptr;
  // A new rendering of a label text, owned by the caller; null when it cannot be rendered.
  IZLabelBitmap* (*m_pRenderLabel)(const char* szText) = nullptr;
};
typedef tagSZObjectDrawHooks SZObjectDrawHooks;

void ZSetObjectDrawHooks(const SZObjectDrawHooks& hooks);
const SZObjectDrawHooks& ZGetObjectDrawHooks();

// The axis cross of null objects and composites; nothing without a port or before geometry is registered.
void ZDrawObjectAxisCross(IZGraphPort3D* pPort);
// The label text rendered, or null (empty text, no renderer installed, or rendering failed).
IZLabelBitmap* ZRenderObjectLabel(const char* szText);
