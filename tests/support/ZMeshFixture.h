// Small meshes built by code for the shape and shader tests: explicit
// positions and faces, a cube of 8 shared vertices, a planar grid, and an
// open tube.
#pragma once

#include <cstdint>
#include <vector>

#include "CZMeshSurface.h"
#include "CZVector3.h"

// Replaces nothing: appends the vertices and faces to the mesh.
void ZFillMesh(CZMeshSurface& mesh, const std::vector<CZVector3>& positions,
               const std::vector<std::vector<int32_t>>& triangles,
               const std::vector<std::vector<int32_t>>& quads);
// Corners at +-h, quads wound outward (counter-clockwise seen from outside).
void ZFillCube(CZMeshSurface& mesh, float h);
// n x n quads over [-s, s]^2 in the plane z = 0, facing +z.
void ZFillGrid(CZMeshSurface& mesh, int32_t n, float s);
// An open tube of n quads around the z axis, radius r, z from -h to h.
void ZFillTube(CZMeshSurface& mesh, int32_t n, float r, float h);
// n x n triangle pairs over [-s, s]^2 in the plane z = 0, facing +z.
void ZFillTriangleGrid(CZMeshSurface& mesh, int32_t n, float s);
