// The resolution edits of a mesh surface: midpoint subdivision of all faces
// (or of the faces whose corners all carry the all-mark), and simplification,
// which removes vertices whose surroundings are flat and ear-clips the holes.
// The mesh's Subdivide, CanSubdivide and Simplify bracket these in their
// access words.
#pragma once

#include <cstdint>
#include <vector>

#include "CZFlexArray.h"

class CZMeshSurface;

// Faces in the triangle (quad) lists of the listed vertices whose corners all
// carry the all-mark, each once, in the order found.
void ZMeshCollectMarkedTriangles(CZMeshSurface& mesh, const CZLongFArray& vertices,
                                 std::vector<int32_t>& out);
void ZMeshCollectMarkedQuads(CZMeshSurface& mesh, const CZLongFArray& vertices, std::vector<int32_t>& out);
// The face count a subdivision would give: every face split in four without a
// list, only the fully marked ones with one.
int64_t ZMeshSubdividedFaceCount(CZMeshSurface& mesh, const CZLongFArray* pVertices);
// nTimes rounds of midpoint subdivision; a null or empty list selects all faces.
void ZMeshSubdivideStep(CZMeshSurface& mesh, const CZLongFArray* pVertices, int32_t nTimes);

// Interior vertices (as many edges as faces) whose every two-faced edge joins
// faces within the angle, every (1 / ratio)-th one taken.
void ZMeshSelectFlatVertices(CZMeshSurface& mesh, const CZLongFArray* pVertices, float fAngle, float fRatio,
                             std::vector<int32_t>& out);
// The distinct other corners of the vertex's triangles, then of its quads.
void ZMeshGetVertexRing(CZMeshSurface& mesh, int32_t nVertex, std::vector<int32_t>& out);
// Ear-clips the vertex's ring, ordered by angle around its normal, into new triangles.
void ZMeshRetriangulateHole(CZMeshSurface& mesh, int32_t nVertex);
void ZMeshRemoveVertexAndRetriangulate(CZMeshSurface& mesh, int32_t nVertex);
