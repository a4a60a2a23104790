/*
 * Draws helper shapes and screen overlays into a graph port, and answers small lookups on overlay
 * depths, vertex formats and texture modes. Larger shapes build on smaller ones: sphere and cone
 * on the circle, the selection box on the corner ticks, tripod and arrow head on the wire pyramid.
 * The shapes begin and end their own primitives, so none may be called while the caller has one
 * open. Matrix changes are pushed and popped again, but a colour set here stays set. Without a
 * port nothing is drawn.
 */
#include "ZDrawRoutines.h"

#include <cmath>

#include "CZFontBitmap.h"
#include "CZOri.h"
#include "IZGraphPort3D.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kQuarterPi = kPi / 4.0f;  // the 45 degrees of the sphere and cone, in single precision

void Vertex(IZGraphPort3D* pPort, float x, float y, float z) {
  pPort->AddVertex(x, y, z);
}

}  // namespace

// Meant for identity matrices, where z runs from -1 at the near plane to 1 at the far one. Kind 0
// lies close to the far plane, 1 to 3 step towards the viewer, and any other kind lands on the
// near plane itself.
float ZOverlayDepth(int32_t nKind) {
  switch (nKind) {
    case 0:
      return 0.9995f;
    case 1:
      return -0.998f;
    case 2:
      return -0.999f;
    case 3:
      return -0.9995f;
    default:
      return -1.0f;
  }
}

// Formats 1 to 7 behave as sums of 1 for normals, 2 for colours and 4 for texture coordinates. The
// tests compare whole values, though, so an odd number above 7 has no normals.
bool ZVertexFormatHasNormals(int32_t n) {
  return n == 1 || n == 3 || n == 5 || n == 7;
}
bool ZVertexFormatHasColors(int32_t n) {
  return n == 2 || n == 3 || n == 6 || n == 7;
}
bool ZVertexFormatHasTexCoords(int32_t n) {
  return n >= 4 && n <= 7;
}
int32_t ZVertexFormatPositionBytes(int32_t n) {
  return n == kZVertexNone ? 0 : 12;
}
int32_t ZVertexFormatNormalBytes(int32_t n) {
  return ZVertexFormatHasNormals(n) ? 12 : 0;
}
// Colours take 4 bytes in the formats without normals and 16 in those with them: format 7 has 12
// bytes of normal, 16 of colour and 8 of texture coordinate.
int32_t ZVertexFormatColorBytes(int32_t n) {
  if (n == 2 || n == 6) return 4;
  if (n == 3 || n == 7) return 16;
  return 0;
}
int32_t ZVertexFormatTexCoordBytes(int32_t n) {
  return ZVertexFormatHasTexCoords(n) ? 8 : 0;
}

int32_t ZTextureEnvModeToGL(int32_t nMode) {
  switch (nMode) {
    case kZTexEnvModulate:
      return 0x2100;  // GL_MODULATE
    case kZTexEnvReplace:
      return 0x1E01;  // GL_REPLACE
    case kZTexEnvDecal:
      return 0x2101;  // GL_DECAL
    default:
      // Not a GL constant, so callers must test for it before passing the result on.
      return -1;
  }
}

void ZDrawSegment(IZGraphPort3D* pPort, const CZVector3& a, const CZVector3& b) {
  if (!pPort) return;
  pPort->BeginLines();
  pPort->AddVertexv(a.m_fXYZ);
  pPort->AddVertexv(b.m_fXYZ);
  pPort->End();
}

void ZDrawAxisCross(IZGraphPort3D* pPort) {
  if (!pPort) return;
  pPort->BeginLines();
  Vertex(pPort, -0.5f, 0.0f, 0.0f);
  Vertex(pPort, 0.5f, 0.0f, 0.0f);
  Vertex(pPort, 0.0f, -0.5f, 0.0f);
  Vertex(pPort, 0.0f, 0.5f, 0.0f);
  Vertex(pPort, 0.0f, 0.0f, -0.5f);
  Vertex(pPort, 0.0f, 0.0f, 0.5f);
  pPort->End();
}

void ZDrawBoxCorners(IZGraphPort3D* pPort, const CZBox3D& box, float fFraction, float fScale) {
  if (!pPort) return;
  // Both ends of a side move out from the centre alike. With scale 1.02, t is 1.01 and a side from
  // 0 to 100 becomes -1 to 101; at fraction 0.2 its ticks are 0.2 * 102 = 20.4 long.
  const float t = 0.5f * fScale + 0.5f;
  float lo[3], hi[3], tick[3];
  for (int i = 0; i < 3; ++i) {
    const float m = box.m_Min.m_fXYZ[i], M = box.m_Max.m_fXYZ[i];
    lo[i] = M - (M - m) * t;
    hi[i] = m + (M - m) * t;
    tick[i] = fFraction * (hi[i] - lo[i]);
  }
  pPort->BeginLines();
  // Bit i of the corner number picks the high or low end on axis i: corner 5 (binary 101) is high
  // in x, low in y, high in z.
  for (int corner = 0; corner < 8; ++corner) {
    float p[3];
    float sign[3];
    for (int i = 0; i < 3; ++i) {
      const bool bHigh = (corner >> i) & 1;
      p[i] = bHigh ? hi[i] : lo[i];
      sign[i] = bHigh ? -1.0f : 1.0f;  // ticks point into the box
    }
    for (int axis = 0; axis < 3; ++axis) {
      float q[3] = {p[0], p[1], p[2]};
      q[axis] += sign[axis] * tick[axis];
      pPort->AddVertexv(p);
      pPort->AddVertexv(q);
    }
  }
  pPort->End();
}

void ZDrawSelectionBox(IZGraphPort3D* pPort, const CZBox3D* pBox, bool bPrimary) {
  if (!pPort || !pBox || pBox->IsEmpty()) return;
  const float fOldWidth = pPort->GetLineWidth();
  pPort->SetLineWidth(2.0f);
  if (bPrimary)
    pPort->SetColor(1.0f, 1.0f, 0.0f, 1.0f);
  else
    pPort->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  // The scale of 1.02 holds the ticks just off the box, out of the plane of faces that touch its
  // sides.
  ZDrawBoxCorners(pPort, *pBox, 0.2f, 1.02f);
  pPort->SetLineWidth(fOldWidth);
}

void ZDrawSolidCube(IZGraphPort3D* pPort) {
  if (!pPort) return;
  // Each fan turns about one of two opposite corners and covers the three faces meeting there, six
  // triangles in all. Its last point repeats the second to close the ring. The order runs
  // counter-clockwise seen from outside, so a reordering would upset face culling.
  static const float kFan1[8][3] = {{0.5f, 0.5f, 0.5f},   {0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, -0.5f},
                                    {0.5f, 0.5f, -0.5f},  {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f},
                                    {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
  static const float kFan2[8][3] = {{-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f},
                                    {-0.5f, 0.5f, -0.5f},  {0.5f, 0.5f, -0.5f},  {0.5f, -0.5f, -0.5f},
                                    {0.5f, -0.5f, 0.5f},   {-0.5f, -0.5f, 0.5f}};
  pPort->BeginTriangleFan();
  for (const auto& v : kFan1) pPort->AddVertexv(v);
  pPort->End();
  pPort->BeginTriangleFan();
  for (const auto& v : kFan2) pPort->AddVertexv(v);
  pPort->End();
}

void ZDrawWireCube(IZGraphPort3D* pPort, float fEdge) {
  if (!pPort) return;
  const float h = fEdge * 0.5f;
  pPort->BeginLineLoop();
  Vertex(pPort, -h, -h, h);
  Vertex(pPort, h, -h, h);
  Vertex(pPort, h, h, h);
  Vertex(pPort, -h, h, h);
  pPort->End();
  pPort->BeginLineLoop();
  Vertex(pPort, -h, -h, -h);
  Vertex(pPort, h, -h, -h);
  Vertex(pPort, h, h, -h);
  Vertex(pPort, -h, h, -h);
  pPort->End();
  pPort->BeginLines();
  Vertex(pPort, -h, -h, h);
  Vertex(pPort, -h, -h, -h);
  Vertex(pPort, h, -h, h);
  Vertex(pPort, h, -h, -h);
  Vertex(pPort, h, h, h);
  Vertex(pPort, h, h, -h);
  Vertex(pPort, -h, h, h);
  Vertex(pPort, -h, h, -h);
  pPort->End();
}

void ZDrawWirePyramid(IZGraphPort3D* pPort, float fSize) {
  if (!pPort) return;
  const float h = fSize * 0.5f;
  // The loop passes the apex twice and closes back to it, which gives the four slanted edges and
  // the base edges at z = h and z = -h. The separate lines add the other two base edges.
  pPort->BeginLineLoop();
  Vertex(pPort, 0.0f, h, 0.0f);
  Vertex(pPort, -h, -h, h);
  Vertex(pPort, h, -h, h);
  Vertex(pPort, 0.0f, h, 0.0f);
  Vertex(pPort, -h, -h, -h);
  Vertex(pPort, h, -h, -h);
  pPort->End();
  pPort->BeginLines();
  Vertex(pPort, -h, -h, h);
  Vertex(pPort, -h, -h, -h);
  Vertex(pPort, h, -h, h);
  Vertex(pPort, h, -h, -h);
  pPort->End();
}

void ZDrawAxisTripod(IZGraphPort3D* pPort, float L, float c, bool bArrows) {
  if (!pPort) return;
  // c is the strength of the two other channels: 0 gives pure red, green and blue, larger values
  // paler ones.
  const float kColors[3][4] = {{1.0f, c, c, 1.0f}, {c, 1.0f, c, 1.0f}, {c, c, 1.0f, 1.0f}};
  pPort->BeginLines();
  for (int axis = 0; axis < 3; ++axis) {
    float end[3] = {0.0f, 0.0f, 0.0f};
    end[axis] = L;
    pPort->SetColorv(kColors[axis]);
    Vertex(pPort, 0.0f, 0.0f, 0.0f);
    pPort->AddVertexv(end);
  }
  pPort->End();
  if (!bArrows) return;
  for (int axis = 0; axis < 3; ++axis) {
    float at[3] = {0.0f, 0.0f, 0.0f};
    // The head is 0.2 L long and centred at 1.1 L, so it reaches from the axis end at L to 1.2 L.
    at[axis] = 1.1f * L;
    pPort->PushMatrix();
    pPort->Translate(at[0], at[1], at[2]);
    // The pyramid points along +y: this turns it to +x, the next line to +z, and the y axis needs
    // no turn.
    if (axis == 0) pPort->Rotate(-90.0f, 0.0f, 0.0f, 1.0f);
    if (axis == 2) pPort->Rotate(90.0f, 1.0f, 0.0f, 0.0f);
    pPort->Scale(0.1f * L, 0.2f * L, 0.1f * L);
    pPort->SetColorv(kColors[axis]);
    ZDrawWirePyramid(pPort, 1.0f);
    pPort->PopMatrix();
  }
}

void ZDrawArc(IZGraphPort3D* pPort, float r, float a0, float a1, int32_t n) {
  if (!pPort) return;
  if (n <= 0) {
    // 48 segments to a full turn, rounded down: a span of 1 radian gives 7.6, hence 7.
    const float fCount = std::fabs(a1 - a0) * 48.0f / (2.0f * kPi);
    // A NaN or huge span still gives a bounded count.
    n = (fCount >= 1.0f && fCount < 65536.0f) ? static_cast<int32_t>(fCount)
                                              : (fCount >= 65536.0f ? 65536 : 1);
  }
  // The step keeps its sign, so an end angle below the start runs the arc clockwise.
  const float fStep = (a1 - a0) / static_cast<float>(n);
  pPort->BeginLines();
  float fPrevX = r * std::cos(a0), fPrevY = r * std::sin(a0);
  for (int32_t i = 1; i <= n; ++i) {
    const float a = a0 + fStep * static_cast<float>(i);
    const float x = r * std::cos(a), y = r * std::sin(a);
    Vertex(pPort, fPrevX, fPrevY, 0.0f);
    Vertex(pPort, x, y, 0.0f);
    fPrevX = x;
    fPrevY = y;
  }
  pPort->End();
}

void ZDrawHelix(IZGraphPort3D* pPort, float r, int32_t n) {
  // There is no default count here as in ZDrawArc; zero would also divide by zero below.
  if (!pPort || n <= 0) return;
  pPort->BeginLineStrip();
  for (int32_t i = 0; i <= n; ++i) {
    const float t = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
    Vertex(pPort, r * std::cos(t), r * std::sin(t), static_cast<float>(i) / static_cast<float>(n));
  }
  pPort->End();
}

void ZDrawCircle(IZGraphPort3D* pPort, float r, int32_t n) {
  if (!pPort) return;
  // Only a quarter is computed, then mirrored into the other three, so the count is rounded down
  // to a multiple of four: 50 gives 12 steps a quarter and 48 segments. Below 8 the circle becomes
  // a four-sided diamond.
  const int32_t k = n / 4 > 1 ? n / 4 : 1;
  const float fStep = (kPi / 2.0f) / static_cast<float>(k);
  pPort->BeginLines();
  float x0 = r, y0 = 0.0f;
  for (int32_t i = 1; i <= k; ++i) {
    const float a = fStep * static_cast<float>(i);
    const float x1 = r * std::cos(a), y1 = r * std::sin(a);
    const float kMirror[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    for (const auto& m : kMirror) {
      Vertex(pPort, m[0] * x0, m[1] * y0, 0.0f);
      Vertex(pPort, m[0] * x1, m[1] * y1, 0.0f);
    }
    x0 = x1;
    y0 = y1;
  }
  pPort->End();
}

void ZDrawWireSphere(IZGraphPort3D* pPort, float r) {
  if (!pPort) return;
  ZDrawCircle(pPort, r, 48);
  pPort->PushMatrix();
  for (int i = 0; i < 3; ++i) {
    // The turns add up to 45, 90 and 135 degrees, which with the first circle makes four great
    // circles through the poles on the y axis.
    pPort->Rotate(45.0f, 0.0f, 1.0f, 0.0f);
    ZDrawCircle(pPort, r, 48);
  }
  pPort->PopMatrix();
  pPort->PushMatrix();
  // Lays the circle flat as the equator; the local z axis now runs along the sphere's pole axis,
  // so the translations below move between latitudes.
  pPort->Rotate(90.0f, 1.0f, 0.0f, 0.0f);
  ZDrawCircle(pPort, r, 48);
  const float fLift = r * std::sin(kQuarterPi);
  pPort->Translate(0.0f, 0.0f, fLift);
  ZDrawCircle(pPort, r * std::cos(kQuarterPi), 48);
  // Relative to the circle just drawn: one lift back to the equator and one more to the opposite
  // latitude.
  pPort->Translate(0.0f, 0.0f, -2.0f * fLift);
  ZDrawCircle(pPort, r * std::cos(kQuarterPi), 48);
  pPort->PopMatrix();
}

void ZDrawWireCone(IZGraphPort3D* pPort, float r, float h, bool bFourLinesOnly) {
  if (!pPort) return;
  // Must come before BeginLines, since the circle opens and ends its own primitive.
  ZDrawCircle(pPort, r, 48);
  pPort->BeginLines();
  const float kAxes[4][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}};
  for (const auto& d : kAxes) {
    Vertex(pPort, 0.0f, 0.0f, h);
    Vertex(pPort, r * d[0], r * d[1], 0.0f);
  }
  if (!bFourLinesOnly) {
    const float c = r * std::cos(kQuarterPi), s = r * std::sin(kQuarterPi);
    const float kDiagonals[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    for (const auto& d : kDiagonals) {
      Vertex(pPort, 0.0f, 0.0f, h);
      Vertex(pPort, c * d[0], s * d[1], 0.0f);
    }
  }
  pPort->End();
}

bool ZDrawFontBitmap(IZGraphPort3D* pPort, const CZFontBitmap* pBitmap, float x, float y, float z) {
  // False also means there was nothing to draw; otherwise the port's own answer is passed on.
  if (!pPort || !pBitmap || !pBitmap->m_pBits) return false;
  return pPort->DrawBitmap(pBitmap->m_nWidth, pBitmap->m_nHeight, static_cast<float>(pBitmap->m_nXOrigin),
                           static_cast<float>(pBitmap->m_nYOrigin), pBitmap->m_pBits, CZVector3(x, y, z));
}

// The matrices stay as the caller set them, unlike in the overlay line and rectangle.
bool ZDrawOverlayText(IZGraphPort3D* pPort, const CZFontBitmap* pBitmap, float x, float y, int32_t nKind) {
  return ZDrawFontBitmap(pPort, pBitmap, x, y, ZOverlayDepth(nKind));
}

namespace {

// Saves both matrices and leaves the model-view one selected. EndScreenSpace pops that one first,
// so whatever is drawn in between must not switch the matrix or leave a push open.
void BeginScreenSpace(IZGraphPort3D* pPort) {
  pPort->SelectProjectionMatrix();
  pPort->PushMatrix();
  pPort->LoadIdentity();
  pPort->SelectModelViewMatrix();
  pPort->PushMatrix();
  pPort->LoadIdentity();
}

void EndScreenSpace(IZGraphPort3D* pPort) {
  pPort->PopMatrix();
  pPort->SelectProjectionMatrix();
  pPort->PopMatrix();
  pPort->SelectModelViewMatrix();
}

}  // namespace

void ZDrawOverlayLine(IZGraphPort3D* pPort, float x0, float y0, float x1, float y1, int32_t nKind,
                      const CZColor& color) {
  if (!pPort) return;
  const float d = ZOverlayDepth(nKind);
  BeginScreenSpace(pPort);
  pPort->SetColorv(color.m_fRGBA);
  pPort->BeginLines();
  Vertex(pPort, x0, y0, d);
  Vertex(pPort, x1, y1, d);
  pPort->End();
  EndScreenSpace(pPort);
}

void ZDrawOverlayRect(IZGraphPort3D* pPort, float x0, float y0, float x1, float y1, int32_t nKind,
                      bool bOutline, bool bFill, const CZColor& outlineColor, const CZColor& fillColor) {
  if (!pPort) return;
  const float d = ZOverlayDepth(nKind);
  BeginScreenSpace(pPort);
  if (bFill) {
    pPort->SetColorv(fillColor.m_fRGBA);
    // In line mode the fan would show only its edges. The mode is not put back afterwards.
    pPort->SetPolygonMode(kZPolygonFill, kZPolygonFill);
    pPort->BeginTriangleFan();
    Vertex(pPort, x0, y0, d);
    Vertex(pPort, x1, y0, d);
    Vertex(pPort, x1, y1, d);
    Vertex(pPort, x0, y1, d);
    pPort->End();
  }
  if (bOutline) {
    // Just in front of the fill, but never beyond the near plane.
    float fOutlineDepth = d - 0.0001f;
    // Halfway between the fill and the near plane. For a fill at -1 that is -1 again, so the
    // outline shares its depth; kind 3 never gets here, as -0.9996 is still in range.
    if (!(fOutlineDepth > -1.0f)) fOutlineDepth = (d - 1.0f) * 0.5f;
    pPort->SetColorv(outlineColor.m_fRGBA);
    pPort->BeginLineLoop();
    Vertex(pPort, x0, y0, fOutlineDepth);
    Vertex(pPort, x1, y0, fOutlineDepth);
    Vertex(pPort, x1, y1, fOutlineDepth);
    Vertex(pPort, x0, y1, fOutlineDepth);
    pPort->End();
  }
  EndScreenSpace(pPort);
}

void ZDrawArrowHead(IZGraphPort3D* pPort, const CZVector3& position, const CZVector3& direction, float fWidth,
                    float fLength) {
  if (!pPort) return;
  CZOri turn;
  // The pyramid's own axis is +y, so this turn carries its tip towards the direction.
  turn.SetFromTo(CZVector3(0.0f, 1.0f, 0.0f), direction);
  CZVector3 axis;
  float fAngle = 0.0f;
  turn.GetAxisAngle(axis, fAngle);
  pPort->PushMatrix();
  // Vertices meet these transforms in reverse: scaled first, while the length still lies along y,
  // then turned, then moved. The position is the middle of the head, with the tip half a length
  // ahead.
  pPort->Translatev(position);
  pPort->Rotatev(fAngle * 180.0f / kPi, axis);
  pPort->Scale(fWidth, fLength, fWidth);
  ZDrawWirePyramid(pPort, 1.0f);
  pPort->PopMatrix();
}
