// Recurring indicator and overlay shapes drawn through any graph port: axis
// crosses and tripods, wire cubes, pyramids, spheres, cones, arcs and circles,
// selection brackets, a helix, screen-space lines, rectangles and text at the
// overlay depths, and the vertex-format size tables. They change only the
// colour, line width and matrices, and leave the matrix stacks as they found them.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZVector3.h"

class IZGraphPort3D;
class CZFontBitmap;

// The z of screen-space drawing by kind: 0 behind the scene, 1..3 in front, others at -1.
float ZOverlayDepth(int32_t nKind);

bool ZVertexFormatHasNormals(int32_t nFormat);
bool ZVertexFormatHasColors(int32_t nFormat);
bool ZVertexFormatHasTexCoords(int32_t nFormat);
int32_t ZVertexFormatPositionBytes(int32_t nFormat);
int32_t ZVertexFormatNormalBytes(int32_t nFormat);
int32_t ZVertexFormatColorBytes(int32_t nFormat);
int32_t ZVertexFormatTexCoordBytes(int32_t nFormat);
// 0 modulate, 1 replace, 2 decal as OpenGL's values; -1 for other codes.
int32_t ZTextureEnvModeToGL(int32_t nMode);

void ZDrawSegment(IZGraphPort3D* pPort, const CZVector3& a, const CZVector3& b);
void ZDrawAxisCross(IZGraphPort3D* pPort);
void ZDrawBoxCorners(IZGraphPort3D* pPort, const CZBox3D& box, float fFraction, float fScale);
void ZDrawSelectionBox(IZGraphPort3D* pPort, const CZBox3D* pBox, bool bPrimary);
void ZDrawSolidCube(IZGraphPort3D* pPort);
void ZDrawWireCube(IZGraphPort3D* pPort, float fEdge);
void ZDrawWirePyramid(IZGraphPort3D* pPort, float fSize);
void ZDrawAxisTripod(IZGraphPort3D* pPort, float fLength, float fTint, bool bArrows);
// n <= 0 takes |a1 - a0| x 48 / 2 pi segments, at least 1.
void ZDrawArc(IZGraphPort3D* pPort, float fRadius, float fAngle0, float fAngle1, int32_t nSegments);
void ZDrawHelix(IZGraphPort3D* pPort, float fRadius, int32_t nSegments);
void ZDrawCircle(IZGraphPort3D* pPort, float fRadius, int32_t nSegments);
void ZDrawWireSphere(IZGraphPort3D* pPort, float fRadius);
void ZDrawWireCone(IZGraphPort3D* pPort, float fRadius, float fHeight, bool bFourLinesOnly);
// Position in normalised device coordinates; false when there is no bitmap or no bits.
bool ZDrawFontBitmap(IZGraphPort3D* pPort, const CZFontBitmap* pBitmap, float x, float y, float z);
bool ZDrawOverlayText(IZGraphPort3D* pPort, const CZFontBitmap* pBitmap, float x, float y, int32_t nKind);
void ZDrawOverlayLine(IZGraphPort3D* pPort, float x0, float y0, float x1, float y1, int32_t nKind,
                      const CZColor& color);
// The fill first, then the outline just in front of it.
void ZDrawOverlayRect(IZGraphPort3D* pPort, float x0, float y0, float x1, float y1, int32_t nKind,
                      bool bOutline, bool bFill, const CZColor& outlineColor, const CZColor& fillColor);
void ZDrawArrowHead(IZGraphPort3D* pPort, const CZVector3& position, const CZVector3& direction, float fWidth,
                    float fLength);
