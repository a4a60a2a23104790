/*
 * Runs the drawing routines against a recording graph port and checks the calls and vertices it
 * logged, so no real graphics device is involved. Primitives turns the port's flat logs, call
 * names in one and vertices in another, back into shapes with their points. The tests then check
 * segment counts, depths, colours and sizes, and that matrices and line width are left as they
 * were found. The later tests cover the vertex format and texture mode tables, font bitmaps, and a
 * null object whose gizmo appears only after the geometry classes are registered.
 */
#include "ZDrawRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CZFontBitmap.h"
#include "CZNullObject.h"
#include "CZRecordingGraphPort.h"
#include "IZGraphPort3D.h"
#include "ZObjectDrawHooks.h"
#include "ZRegisterGeometryClasses.h"

namespace {

struct SPrimitive {
  std::string m_Kind;
  std::vector<CZRecordingGraphPort::SPoint> m_Points;
};

// The primitives of the recorded calls, each with its vertices.
std::vector<SPrimitive> Primitives(const CZRecordingGraphPort& port) {
  std::vector<SPrimitive> out;
  size_t nPoint = 0;
  bool bOpen = false;
  for (const std::string& call : port.m_Calls) {
    // Frame calls share the "Begin" prefix but start no primitive, so they are kept out; otherwise
    // a "Frame" shape would appear in the result.
    if (call.rfind("Begin", 0) == 0 && call != "BeginFrame" && call.rfind("BeginFrame", 0) != 0) {
      out.push_back({call.substr(5), {}});
      bOpen = true;
    } else if (call == "End") {
      bOpen = false;
    } else if (call == "Vertex") {
      EXPECT_TRUE(bOpen) << "a vertex outside a primitive";
      if (bOpen && nPoint < port.m_Points.size()) out.back().m_Points.push_back(port.m_Points[nPoint]);
      // Advances even when the vertex was not stored, so that the points after it still match
      // their calls.
      ++nPoint;
    }
  }
  return out;
}

// Expects a single primitive of separate lines, where two vertices make one segment. Returns 0
// when nothing was drawn, so the caller's comparison fails instead of reading an empty list.
size_t SegmentCount(const CZRecordingGraphPort& port) {
  auto prims = Primitives(port);
  EXPECT_EQ(prims.size(), 1u);
  if (prims.empty()) return 0;
  EXPECT_EQ(prims[0].m_Kind, "Lines");
  return prims[0].m_Points.size() / 2;
}

// Distance from the z axis; z is left out because arcs and circles are checked in the xy plane.
float Radius(const CZRecordingGraphPort::SPoint& p) {
  return std::hypot(p.fXYZ[0], p.fXYZ[1]);
}

}  // namespace

TEST(ZDrawRoutinesTest, ArcAndCircleSegmentCounts) {
  struct SCase {
    float a0, a1;
    int32_t n;
    size_t nSegments;
  } cases[] = {
      {0.0f, 3.14159265f, 0, 24},  // |a1 - a0| x 48 / 2 pi
      {0.0f, 0.1f, 0, 1},          // at least one
      {0.0f, 1.0f, -3, 7},         // 7.64 rounds down
      {1.0f, 0.0f, 5, 5},          // an explicit count, backwards
  };
  // For a count of zero or less the routine picks its own: an arc of 0.1 gives 0.1 * 48 / 6.283 =
  // 0.76, which would round down to 0 and is raised to 1. A positive count is used as given.
  for (const SCase& c : cases) {
    CZRecordingGraphPort port;
    ZDrawArc(&port, 2.0f, c.a0, c.a1, c.n);
    EXPECT_EQ(SegmentCount(port), c.nSegments) << c.a0 << " to " << c.a1 << " n " << c.n;
    auto prims = Primitives(port);
    ASSERT_FALSE(prims.empty());
    const auto& pts = prims[0].m_Points;
    // atan2 answers within -pi to pi, so the start angle is brought into that range first. The end
    // is compared by cosine and sine instead, because an arc ending at pi could read back as
    // either sign.
    EXPECT_NEAR(std::atan2(pts.front().fXYZ[1], pts.front().fXYZ[0]), std::remainder(c.a0, 6.2831853), 1e-5);
    EXPECT_NEAR(pts.back().fXYZ[0], 2.0f * std::cos(c.a1), 1e-5);
    EXPECT_NEAR(pts.back().fXYZ[1], 2.0f * std::sin(c.a1), 1e-5);
    for (const auto& p : pts) EXPECT_NEAR(Radius(p), 2.0f, 1e-5);
  }
  struct SCircle {
    int32_t n;
    size_t nSegments;
  } circles[] = {{2, 4}, {0, 4}, {4, 4}, {48, 48}, {50, 48}};
  for (const SCircle& c : circles) {
    CZRecordingGraphPort port;
    ZDrawCircle(&port, 3.0f, c.n);
    EXPECT_EQ(SegmentCount(port), c.nSegments) << "n " << c.n;
    const auto prims = Primitives(port);
    for (const auto& p : prims[0].m_Points) EXPECT_NEAR(Radius(p), 3.0f, 1e-5);
  }
  // n = 2: one segment per quadrant, a square through the four axis points.
  CZRecordingGraphPort square;
  ZDrawCircle(&square, 1.0f, 2);
  const auto squarePrims = Primitives(square);
  for (const auto& p : squarePrims[0].m_Points)
    EXPECT_NEAR(std::fabs(p.fXYZ[0]) + std::fabs(p.fXYZ[1]), 1.0f, 1e-6);
}

TEST(ZDrawRoutinesTest, OverlayRectDrawsFillThenOutlineAtItsDepth) {
  struct SCase {
    int32_t nKind;
    float fFill, fOutline;
  } cases[] = {
      {4, -1.0f, -1.0f},  // the outline may not pass the near plane
      {3, -0.9995f, -0.9996f},
      {1, -0.998f, -0.9981f},
      {0, 0.9995f, 0.9994f},
  };
  for (const SCase& c : cases) {
    CZRecordingGraphPort port;
    // The outline flag and colour come before those of the fill. Here the outline is red and the
    // fill blue, which is what the channel checks below tell apart.
    ZDrawOverlayRect(&port, -0.5f, -0.25f, 0.5f, 0.75f, c.nKind, true, true, CZColor(1, 0, 0, 1),
                     CZColor(0, 0, 1, 1));
    auto prims = Primitives(port);
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].m_Kind, "TriangleFan");
    EXPECT_EQ(prims[1].m_Kind, "LineLoop");
    for (const auto& p : prims[0].m_Points) {
      EXPECT_FLOAT_EQ(p.fXYZ[2], c.fFill) << c.nKind;
      EXPECT_EQ(p.fRGBA[2], 1.0f);
    }
    for (const auto& p : prims[1].m_Points) {
      // The outline lies 0.0001 nearer than the fill, as in -0.9995 against -0.9996, so that it is
      // not hidden by it. The exception is depth -1, where both coincide.
      EXPECT_NEAR(p.fXYZ[2], c.fOutline, 1e-6) << c.nKind;
      EXPECT_EQ(p.fRGBA[0], 1.0f);
    }
    // The third fan vertex is the corner opposite the first, so it must carry the maximum x and y.
    EXPECT_FLOAT_EQ(prims[0].m_Points[2].fXYZ[0], 0.5f);
    EXPECT_FLOAT_EQ(prims[0].m_Points[2].fXYZ[1], 0.75f);
    // The fill sets the polygon mode before its fan.
    bool bMode = false;
    // The search stops at the fan, so a mode set only afterwards does not count.
    for (const auto& call : port.m_Calls) {
      if (call == "PolygonMode 2 2") bMode = true;
      if (call == "BeginTriangleFan") break;
    }
    EXPECT_TRUE(bMode);
  }
  CZRecordingGraphPort outlineOnly;
  // With the fill flag off, the outline must be the sole primitive.
  ZDrawOverlayRect(&outlineOnly, 0, 0, 1, 1, 2, true, false, CZColor(), CZColor());
  ASSERT_EQ(Primitives(outlineOnly).size(), 1u);
  EXPECT_EQ(Primitives(outlineOnly)[0].m_Kind, "LineLoop");
}

TEST(ZDrawRoutinesTest, EveryRoutineLeavesTheMatrixStacksAsItFoundThem) {
  CZBox3D box;
  box.AddPoint(-1, -2, -3);
  box.AddPoint(1, 2, 3);
  CZFontBitmap bitmap;
  // The lambdas capture box and bitmap by reference, so both have to outlive the loop that runs
  // them.
  const std::vector<std::pair<const char*, std::function<void(IZGraphPort3D*)>>> routines = {
      {"segment", [](IZGraphPort3D* p) { ZDrawSegment(p, CZVector3(0, 0, 0), CZVector3(1, 1, 1)); }},
      {"cross", [](IZGraphPort3D* p) { ZDrawAxisCross(p); }},
      {"corners", [&](IZGraphPort3D* p) { ZDrawBoxCorners(p, box, 0.2f, 1.0f); }},
      {"selection", [&](IZGraphPort3D* p) { ZDrawSelectionBox(p, &box, true); }},
      {"solid cube", [](IZGraphPort3D* p) { ZDrawSolidCube(p); }},
      {"wire cube", [](IZGraphPort3D* p) { ZDrawWireCube(p, 2.0f); }},
      {"pyramid", [](IZGraphPort3D* p) { ZDrawWirePyramid(p, 1.0f); }},
      {"tripod", [](IZGraphPort3D* p) { ZDrawAxisTripod(p, 2.0f, 0.3f, true); }},
      {"arc", [](IZGraphPort3D* p) { ZDrawArc(p, 1.0f, 0.0f, 1.0f, 0); }},
      {"helix", [](IZGraphPort3D* p) { ZDrawHelix(p, 1.0f, 12); }},
      {"circle", [](IZGraphPort3D* p) { ZDrawCircle(p, 1.0f, 48); }},
      {"sphere", [](IZGraphPort3D* p) { ZDrawWireSphere(p, 1.0f); }},
      {"cone", [](IZGraphPort3D* p) { ZDrawWireCone(p, 1.0f, 2.0f, false); }},
      {"text", [&](IZGraphPort3D* p) { ZDrawOverlayText(p, &bitmap, 0, 0, 1); }},
      {"line", [](IZGraphPort3D* p) { ZDrawOverlayLine(p, 0, 0, 1, 1, 2, CZColor(1, 1, 1, 1)); }},
      {"rect",
       [](IZGraphPort3D* p) { ZDrawOverlayRect(p, 0, 0, 1, 1, 4, true, true, CZColor(), CZColor()); }},
      {"arrow",
       [](IZGraphPort3D* p) { ZDrawArrowHead(p, CZVector3(1, 2, 3), CZVector3(1, 0, 0), 0.5f, 1.0f); }},
  };
  for (const auto& routine : routines) {
    CZRecordingGraphPort port;
    // Both matrices start out different from identity. A routine that reset one to identity
    // instead of restoring it would otherwise go unnoticed.
    port.SelectProjectionMatrix();
    port.Translate(0.0f, 0.0f, -3.0f);
    port.SelectModelViewMatrix();
    port.Rotate(30.0f, 0.0f, 1.0f, 0.0f);
    const CZMatrix4 modelView = port.GetModelView(), projection = port.GetProjection();
    routine.second(&port);
    EXPECT_EQ(port.GetModelViewDepth(), 0) << routine.first;
    EXPECT_EQ(port.GetProjectionDepth(), 0) << routine.first;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // Exact comparison is intended: the old matrix has to come back as it was, whereas undoing
        // a transform by its inverse could leave rounding errors.
        EXPECT_EQ(port.GetModelView().m_fM[i][j], modelView.m_fM[i][j]) << routine.first;
        EXPECT_EQ(port.GetProjection().m_fM[i][j], projection.m_fM[i][j]) << routine.first;
      }
    // Drawing goes on in the model-view stack.
    port.Translate(1.0f, 0.0f, 0.0f);
    EXPECT_NE(port.GetModelView().m_fM[3][0], modelView.m_fM[3][0]) << routine.first;
  }
}

TEST(ZDrawRoutinesTest, SelectionBracketsAndCorners) {
  CZRecordingGraphPort empty;
  empty.SetLineWidth(3.0f);
  // Drops what the setup logged, so that an empty log afterwards proves that neither the empty box
  // nor the null pointer caused a call.
  empty.m_Calls.clear();
  CZBox3D none;
  ZDrawSelectionBox(&empty, &none, true);
  ZDrawSelectionBox(&empty, nullptr, true);
  EXPECT_TRUE(empty.m_Calls.empty());
  EXPECT_EQ(empty.GetLineWidth(), 3.0f);

  CZBox3D box;
  box.AddPoint(0, 0, 0);
  box.AddPoint(10, 20, 40);
  CZRecordingGraphPort port;
  port.SetLineWidth(3.0f);
  ZDrawSelectionBox(&port, &box, false);
  EXPECT_EQ(port.GetLineWidth(), 3.0f);
  auto prims = Primitives(port);
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0].m_Points.size(), 48u);     // 24 ticks
  const float size[3] = {10.2f, 20.4f, 40.8f};  // scaled by 1.02 about the centre
  // Vertices come in pairs, corner first: 8 corners with 3 ticks each make 24 pairs. On the x
  // axis, a corner lies 5.1 from the centre and its tick is 0.2 * 10.2 = 2.04 long.
  for (size_t i = 0; i < 48; i += 2) {
    const auto& a = prims[0].m_Points[i];
    const auto& b = prims[0].m_Points[i + 1];
    EXPECT_EQ(a.fRGBA[1], 0.5f);
    int nMoved = 0;
    for (int k = 0; k < 3; ++k) {
      // Halves each bound before adding, which gives the same centre as halving the sum.
      const float centre = box.m_Min.m_fXYZ[k] * 0.5f + box.m_Max.m_fXYZ[k] * 0.5f;
      EXPECT_NEAR(std::fabs(a.fXYZ[k] - centre), size[k] / 2, 1e-3);  // ticks start at the corners
      if (a.fXYZ[k] != b.fXYZ[k]) {
        ++nMoved;
        EXPECT_NEAR(std::fabs(b.fXYZ[k] - a.fXYZ[k]), 0.2f * size[k], 1e-3);
        EXPECT_LT(std::fabs(b.fXYZ[k] - centre), std::fabs(a.fXYZ[k] - centre));  // into the box
      }
    }
    // A tick runs along exactly one axis; two changed coordinates would mean a diagonal.
    EXPECT_EQ(nMoved, 1);
  }
}

TEST(ZDrawRoutinesTest, ShapesTheirVerticesAndColours) {
  CZRecordingGraphPort cross;
  ZDrawAxisCross(&cross);
  auto prims = Primitives(cross);
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0].m_Points.size(), 6u);
  // Vertices 2 * axis and 2 * axis + 1 are the two ends of one axis line.
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(prims[0].m_Points[2 * axis].fXYZ[axis], -0.5f);
    EXPECT_EQ(prims[0].m_Points[2 * axis + 1].fXYZ[axis], 0.5f);
  }

  CZRecordingGraphPort tripod;
  ZDrawAxisTripod(&tripod, 2.0f, 0.25f, false);
  prims = Primitives(tripod);
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0].m_Points.size(), 6u);
  for (int axis = 0; axis < 3; ++axis) {
    const auto& end = prims[0].m_Points[2 * axis + 1];
    EXPECT_EQ(end.fXYZ[axis], 2.0f);
    // The colour channel matching the axis is full and the other two hold the 0.25 passed in, so
    // the x line is (1, 0.25, 0.25).
    for (int k = 0; k < 3; ++k) EXPECT_EQ(end.fRGBA[k], k == axis ? 1.0f : 0.25f);
  }

  CZRecordingGraphPort helix;
  ZDrawHelix(&helix, 1.0f, 8);
  prims = Primitives(helix);
  // A strip of 8 segments needs 9 points, and z climbs from 0 to the height of 1 over them.
  ASSERT_EQ(prims[0].m_Points.size(), 9u);
  EXPECT_EQ(prims[0].m_Kind, "LineStrip");
  EXPECT_EQ(prims[0].m_Points.front().fXYZ[2], 0.0f);
  EXPECT_EQ(prims[0].m_Points.back().fXYZ[2], 1.0f);

  CZRecordingGraphPort cone4, cone8;
  ZDrawWireCone(&cone4, 1.0f, 2.0f, true);
  ZDrawWireCone(&cone8, 1.0f, 2.0f, false);
  // The flag halves the vertices of the second primitive, 8 against 16.
  EXPECT_EQ(Primitives(cone4)[1].m_Points.size(), 8u);
  EXPECT_EQ(Primitives(cone8)[1].m_Points.size(), 16u);

  CZRecordingGraphPort sphere;
  ZDrawWireSphere(&sphere, 1.0f);
  EXPECT_EQ(Primitives(sphere).size(), 7u);  // four great circles about y, one in xz, two small ones

  CZRecordingGraphPort cube;
  ZDrawSolidCube(&cube);
  prims = Primitives(cube);
  ASSERT_EQ(prims.size(), 2u);
  EXPECT_EQ(prims[0].m_Kind, "TriangleFan");
  EXPECT_EQ(prims[1].m_Points.size(), 8u);
}

TEST(ZDrawRoutinesTest, VertexFormatAndTextureEnvironmentTables) {
  //                        has N, has C, has T, pos, normal, colour, tex
  const int kTable[9][7] = {{0, 0, 0, 12, 0, 0, 0},   {1, 0, 0, 12, 12, 0, 0},  {0, 1, 0, 12, 0, 4, 0},
                            {1, 1, 0, 12, 12, 16, 0}, {0, 0, 1, 12, 0, 0, 8},   {1, 0, 1, 12, 12, 0, 8},
                            {0, 1, 1, 12, 0, 4, 8},   {1, 1, 1, 12, 12, 16, 8}, {0, 0, 0, 0, 0, 0, 0}};
  for (int n = 0; n < 9; ++n) {
    EXPECT_EQ(ZVertexFormatHasNormals(n), kTable[n][0] != 0) << n;
    EXPECT_EQ(ZVertexFormatHasColors(n), kTable[n][1] != 0) << n;
    EXPECT_EQ(ZVertexFormatHasTexCoords(n), kTable[n][2] != 0) << n;
    EXPECT_EQ(ZVertexFormatPositionBytes(n), kTable[n][3]) << n;
    EXPECT_EQ(ZVertexFormatNormalBytes(n), kTable[n][4]) << n;
    EXPECT_EQ(ZVertexFormatColorBytes(n), kTable[n][5]) << n;
    EXPECT_EQ(ZVertexFormatTexCoordBytes(n), kTable[n][6]) << n;
  }
  EXPECT_EQ(ZTextureEnvModeToGL(0), 0x2100);
  EXPECT_EQ(ZTextureEnvModeToGL(1), 0x1E01);
  EXPECT_EQ(ZTextureEnvModeToGL(2), 0x2101);
  // Modes on either side of the valid range give -1.
  EXPECT_EQ(ZTextureEnvModeToGL(3), -1);
  EXPECT_EQ(ZTextureEnvModeToGL(-1), -1);
}

TEST(ZDrawRoutinesTest, FontBitmapsAreDrawnOnlyWithBits) {
  CZRecordingGraphPort port;
  CZFontBitmap bitmap;
  EXPECT_FALSE(ZDrawFontBitmap(&port, &bitmap, 0, 0, 0));
  EXPECT_FALSE(ZDrawFontBitmap(&port, nullptr, 0, 0, 0));
  EXPECT_TRUE(port.m_Calls.empty());
  bitmap.m_nWidth = 9;
  bitmap.m_nHeight = 2;
  bitmap.m_nXOrigin = 1;
  bitmap.m_nYOrigin = 1;
  // The trailing parentheses zero the bytes, so it is the presence of a bit array, not a set
  // pixel, that makes the bitmap drawable.
  bitmap.m_pBits = new uint8_t[8]();
  port.Resize(100, 100);
  EXPECT_TRUE(ZDrawOverlayText(&port, &bitmap, 0.0f, 0.0f, 2));
  ASSERT_FALSE(port.m_Calls.empty());
  // Compares only the start of the entry; the depth is then searched for as text, which leaves the
  // formatting of the other numbers open.
  EXPECT_EQ(port.m_Calls.back().rfind("Bitmap 9x2 origin 1 1", 0), 0u) << port.m_Calls.back();
  EXPECT_NE(port.m_Calls.back().find("-0.999"), std::string::npos) << port.m_Calls.back();
  bitmap.FreeBits();
}

TEST(ZDrawRoutinesTest, NullObjectDrawsItsAxisCrossOnceGeometryIsRegistered) {
  // The hooks outlive a single test, so they are cleared first. Otherwise the silent case would
  // depend on whether an earlier test had registered the geometry classes.
  ZSetObjectDrawHooks(SZObjectDrawHooks());
  CZNullObject object;
  CZRecordingGraphPort before;
  object.DrawGizmo(nullptr, &before);
  EXPECT_TRUE(before.m_Calls.empty());
  ZRegisterGeometryClasses(nullptr);
  CZRecordingGraphPort port;
  object.DrawGizmo(nullptr, &port);
  // A null port must be tolerated; the single primitive counted below comes from the call before
  // it.
  object.DrawGizmo(nullptr, nullptr);
  auto prims = Primitives(port);
  ASSERT_EQ(prims.size(), 1u);
  EXPECT_EQ(prims[0].m_Points.size(), 6u);
}
