// Texture coordinates projected from a mesh's bounding box: planar per vertex
// onto the plane of the two largest extents, or per corner across each face's
// dominant normal axis. A scale s > 0 gives (P - min) / s; s <= 0 spreads each
// axis from 0 to 1 across the box.
#pragma once

#include <cstdint>

class CZGeometry;
class CZKinematicStateBase;
class CZMeshSurface;

// The texture-coordinate mode a projection kind asks for (0 for kinds without a projection).
int32_t ZTexProjectionMode(int32_t nKind);
// Projects by kind (1 planar, 2 ranked box, 3 fixed box), setting the mode
// first; false for other kinds, whose projection stays due.
bool ZMeshProjectTexCoords(CZMeshSurface& mesh, int32_t nKind, int32_t nVariant, float fScale);
void ZMeshProjectPlanar(CZMeshSurface& mesh, float fScale);
void ZMeshProjectBoxRanked(CZMeshSurface& mesh, int32_t nVariant, float fScale);
void ZMeshProjectBoxFixed(CZMeshSurface& mesh, int32_t nVariant, float fScale);
// Axis pairs (u, v) for faces facing z, facing y and facing x.
void ZMeshProjectFacesByNormal(CZMeshSurface& mesh, int zu, int zv, int yu, int yv, int xu, int xv,
                               float fScale);

// Projections from a frame (a state in the geometry's local space). Planar:
// per vertex along the frame's axis (0 x, 1 y, 2 z; 7 the axis of the
// smallest extent of the geometry's box), (su a - 0.5, sv b - 0.5). Box: per
// corner across each face's dominant normal axis in the frame, from the box's
// minimum corner, times (su, sv). Nothing without a geometry or a state.
void ZProjectPlanarUVs(CZGeometry* pGeometry, const CZKinematicStateBase* pState, int32_t nAxis, float su,
                       float sv);
void ZProjectBoxUVs(CZMeshSurface* pMesh, const CZKinematicStateBase* pState, float su, float sv);
