// Objects draw their helper graphics through the graph port, whose interface
// and drawing routines live in the geometry layer above this one. Geometry
// installs the routines here when it registers its classes.
#pragma once

class IZGraphPort3D;

struct tagSZObjectDrawHooks {
  void (*m_pDrawAxisCross)(IZGraphPort3D* pPort) = nullptr;
};
typedef tagSZObjectDrawHooks SZObjectDrawHooks;

void ZSetObjectDrawHooks(const SZObjectDrawHooks& hooks);
const SZObjectDrawHooks& ZGetObjectDrawHooks();

// The axis cross of null objects and composites; nothing without a port or before geometry is registered.
void ZDrawObjectAxisCross(IZGraphPort3D* pPort);
