// Stateless computational geometry over polygons, segments and triangles.
// Polygons are closed arrays of CZVector3: edge i runs from point i to point
// (i + 1) mod n. The "2D" functions read x and y only and compute in double.
#pragma once

#include <cstdint>

#include "CZVector2.h"
#include "CZVector3.h"
#include "SZRay.h"

// One corner of a circular doubly linked polygon list (ear clipping).
typedef struct tagSZPolygonNode {
  int32_t m_nIndex;  // corner index into the point array
  tagSZPolygonNode* m_pPrev;
  tagSZPolygonNode* m_pNext;
} SZPolygonNode;

// True when corner p (between a and b) is reflex for the orientation, or degenerate.
bool ZIsReflexCorner2D(const CZVector2& p, const CZVector2& a, const CZVector2& b, bool bClockwise);
// Whether the corner of pNode is an ear; pReflex is any node of the circular
// reflex list, or null.
bool ZIsEar2D(const CZVector2* pPoints, const SZPolygonNode* pNode, const SZPolygonNode* pReflex,
              bool bClockwise);
// 0 inside, 1 outside, 2 on a vertex or an edge, 3 for an empty polygon.
int ZPointInPolygon2D(const CZVector3& point, const CZVector3* pPolygon, int32_t n);
// 0 no crossing, 1 crossing (or collinear behind), 2 collinear ahead or around the origin.
int ZIntersectRaySegment2D(const CZVector3& origin, const CZVector3& direction, const CZVector3& a,
                           const CZVector3& b, double& t, double& s);
int ZIntersectSegments2D(const CZVector3& a, const CZVector3& b, const CZVector3& c, const CZVector3& d,
                         double& s, double& t);
int ZIntersectSegmentPolygon(const CZVector3& a, const CZVector3& b, const CZVector3* pPolygon, int32_t n,
                             bool bNearest, bool bEnds, CZVector3& point, int32_t& nCount);
int ZPolygonsCross2D(const CZVector3* pP, int32_t nP, const CZVector3* pQ, int32_t nQ);
float ZIntersectRayPolygonForward(const CZVector3& origin, const CZVector3& direction,
                                  const CZVector3* pPolygon, int32_t n, int32_t& nEdge, double& dEdgeParam);
float ZIntersectRayPolygonNearest(const CZVector3& origin, const CZVector3& direction,
                                  const CZVector3* pPolygon, int32_t n, int32_t& nEdge, double& dEdgeParam);
bool ZIsDirectionInCorner(const CZVector3* pPolygon, int32_t n, int32_t k, const CZVector2& direction);
bool ZPolygonAreaAtLeast(const CZVector3* pPolygon, int32_t n, double dSize);
int32_t ZReversePoints(CZVector3* pPoints, int32_t n);

void ZComputeCentroid(int32_t n, const CZVector3* pPoints, CZVector3& centre);
float ZDistanceSquaredToSegment(const CZVector3& point, const CZVector3& a, const CZVector3& b);
float ZClosestPointOnSegment(const CZVector3& point, const CZVector3& a, const CZVector3& b, float& t,
                             CZVector3& closest);
void ZClosestPointOnPolygon(const CZVector3& point, const CZVector3* pPolygon, int32_t n, CZVector3& closest);
// The closest point on edge b (point b to point (b + 1) mod n); the point
// itself for an empty polygon or an edge index outside 0..n-1.
void ZClosestPointOnPolygonEdge(const CZVector3& point, const CZVector3* pPolygon, int32_t n, int32_t b,
                                CZVector3& closest);
// Squared distance to the triangle; (u, v) weigh c1 and c2 at the closest point.
float ZClosestPointOnTriangle(const CZVector3& point, const CZVector3& c0, const CZVector3& c1,
                              const CZVector3& c2, const CZVector3& normal, float& u, float& v);
// Rotates the normal onto +z; writes the (x, y) of each rotated point.
void ZFlattenPolygon(int32_t n, const CZVector3* pPoints, const CZVector3& normal, CZVector2* pOut,
                     bool& bClockwise);
// Möller-Trumbore; with a hit record a hit shortens the ray's nearest distance.
// A ray is refused as parallel when |det| < scale x |d|, the scale following
// the triangle's size (ZRayTriangleDetScale).
bool ZIntersectRayTriangle(SZRay& ray, const CZVector3& c0, const CZVector3& c1, const CZVector3& c2,
                           SZRayHit* pHit);
// The same test from a corner, the two edges leaving it and the triangle's scale.
bool ZIntersectRayTriangleEdges(SZRay& ray, const CZVector3& c0, const CZVector3& e1, const CZVector3& e2,
                                float fDetScale, SZRayHit* pHit);
float ZRayTriangleDetScale(const CZVector3& e1, const CZVector3& e2);

class CZMeshSurface;
// The quad emitter of the mesh generators: corners (a, b, c, d), or (a, d, c, b)
// when reverse is set, set one by one in corner order.
void ZSetQuadCorners(CZMeshSurface* pMesh, int32_t nQuad, int32_t a, int32_t b, int32_t c, int32_t d,
                     bool bReverse);
