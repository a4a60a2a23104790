// Point-in-triangle tests and the Newell normal, shared by quad faces and the
// polygon code.
#pragma once

class CZPlane;
class CZVector2;
class CZVector3;

// Whether the point lies in the triangle abc, edges and corners included. A
// degenerate triangle contains nothing.
bool ZPointInTriangle2D(const CZVector2& point, const CZVector2& a, const CZVector2& b, const CZVector2& c);
// The same for a point in the plane of the triangle abc, tested in the
// projection that drops the dominant axis of the plane's normal. On success
// writes the weights u (of b) and v (of c). A zero normal, a triangle that is
// degenerate in that projection, or a NaN anywhere gives false.
bool ZPointInTriangle3D(const CZVector3& point, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                        const CZPlane& plane, float& u, float& v);
// The unit Newell normal of the closed polygon of n points; false, with the
// normal (0, 0, 1), when it vanishes or n <= 0.
bool ZNewellNormal(int n, const CZVector3* pPoints, CZVector3& normal);
