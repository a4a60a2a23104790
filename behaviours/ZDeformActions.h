// What the bend and push-surface actions share: the modifiers they create by
// class id and the copy geometry that keeps a shared geometry intact.
#pragma once

#include <cstdint>

#include "IZGeomModifier.h"

class CZGeometry;
class CZShape;
class IZUniverseMgr;
struct SZEntityAddr;

// A processor of the class, bound to the shape; null when the class makes no
// geometry modifier (the processor is then deleted again).
IZGeomModifier* ZCreateGeomModifier(IZUniverseMgr* pMgr, int32_t nClassID, CZShape* pShape);
// Saves the geometry's rest positions and puts a copy geometry in front of the
// deformers, added enabled to the current world.
void ZAddCopyGeometry(IZUniverseMgr* pMgr, CZShape* pShape);
// When the geometry's only reader is a copy geometry, deletes that copy (the
// geometry's writer of its class) and frees the saved positions.
void ZDropCopyGeometry(IZUniverseMgr* pMgr, CZGeometry* pGeometry);
// The modifier an address record still links, or null.
IZGeomModifier* ZLinkedModifier(const SZEntityAddr& addr);
// A rate clamped into [0, 1]; a value that is not a number keeps the old one.
float ZClampRate(float fValue, float fOld);
