/*
 * Checks the coordinate rules behind a graphics port. Rectangles are kept top-down with exclusive
 * right and bottom sides, while callers and the scissor box count rows from the bottom; matrices
 * are laid out for row vectors. Tables of literal cases go straight to free functions that take
 * the port size as arguments, and rotations are compared with a separate oracle.
 * CZRecordingGraphPort serves where an object is needed, for its log of calls and its matrix
 * stacks.
 */
#include "ZGraphPortRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "CZMatrix4.h"
#include "CZRecordingGraphPort.h"
#include "CZVector3.h"
#include "ZMathsOracle.h"

namespace {
std::vector<int> Rect(const SZWindowRect& r) {
  return {r.m_nTop, r.m_nLeft, r.m_nBottom, r.m_nRight};
}
}  // namespace

TEST(ZGraphPortRulesTest, UpdateRectangleTable) {
  // Port 200 x 100; the previous update rectangle is rows 10..29 from the bottom, columns 20..59.
  struct Case {
    const char* pName;
    // Both ends are inclusive and y counts up from the bottom row. In a port 100 high, rows 10..29
    // become top 100 - 29 - 1 = 70 and bottom 100 - 10 = 90.
    int32_t x0, x1, y0, y1;
    std::vector<int> update, dirty;
    int32_t nUpdateW, nUpdateH;
  };
  const std::vector<int> previous = {70, 20, 90, 60};
  const Case cases[] = {
      {"inside", 100, 149, 50, 59, {40, 100, 50, 150}, {40, 20, 90, 150}, 50, 10},
      {"clipped", -10, 250, 90, 150, {0, 0, 10, 200}, {0, 0, 90, 200}, 200, 10},
      {"outside right", 200, 300, 0, 10, {0, 0, 0, 0}, previous, 0, 0},
      {"outside below", 0, 10, -20, -1, {0, 0, 0, 0}, previous, 0, 0},
      {"none", -1, -1, -1, -1, {0, 0, 0, 0}, previous, 0, 0},
      {"same", 20, 59, 10, 29, previous, previous, 40, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    SZPortUpdateRects rects;
    // This first call supplies the history: the second must move its rectangle to m_Previous and
    // make m_Dirty the bounding box of old and new. An empty update adds nothing, so the dirty
    // area stays the previous rectangle and does not stretch to the origin.
    ZSetPortUpdateRect(rects, 200, 100, 20, 59, 10, 29);
    ASSERT_EQ(Rect(rects.m_Update), previous);
    ZSetPortUpdateRect(rects, 200, 100, c.x0, c.x1, c.y0, c.y1);
    EXPECT_EQ(Rect(rects.m_Previous), previous);
    EXPECT_EQ(Rect(rects.m_Update), c.update);
    EXPECT_EQ(Rect(rects.m_Dirty), c.dirty);
    EXPECT_EQ(rects.m_nUpdateWidth, c.nUpdateW);
    EXPECT_EQ(rects.m_nUpdateHeight, c.nUpdateH);
    EXPECT_EQ(rects.m_nDirtyWidth, c.dirty[3] - c.dirty[1]);
    EXPECT_EQ(rects.m_nDirtyHeight, c.dirty[2] - c.dirty[0]);
  }
  // Before any initialisation (-1 x -1) every rectangle is empty.
  SZPortUpdateRects unset;
  ZSetPortUpdateRect(unset, -1, -1, 0, 10, 0, 10);
  EXPECT_TRUE(ZIsWindowRectEmpty(unset.m_Update));
  EXPECT_TRUE(ZIsWindowRectEmpty(unset.m_Dirty));

  SZPortUpdateRects reset;
  ZSetPortUpdateRect(reset, 200, 100, 5, 6, 5, 6);
  ZResetPortUpdateRect(reset, 200, 100);
  EXPECT_EQ(Rect(reset.m_Update), (std::vector<int>{0, 0, 100, 200}));
  EXPECT_EQ(Rect(reset.m_Dirty), (std::vector<int>{0, 0, 100, 200}));
}

TEST(ZGraphPortRulesTest, ScissorAndSnapshotRectangles) {
  int32_t box[4];
  // The box is x, y, width, height from the lower left, so y is port height minus bottom: 100 - 50
  // = 50. An empty rectangle must give four zeros, where a plain flip would give y = 100.
  ZWindowRectToScissor({40, 100, 50, 150}, 100, box);
  EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{100, 50, 50, 10}));
  ZWindowRectToScissor({0, 0, 0, 0}, 100, box);
  EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{0, 0, 0, 0}));
  SZSnapshotRect snap = ZWindowRectToSnapshot({40, 100, 50, 150}, 100);
  EXPECT_EQ(snap.m_fX, 100.0f);
  EXPECT_EQ(snap.m_fY, 50.0f);
  EXPECT_EQ(snap.m_fWidth, 50.0f);
  EXPECT_EQ(snap.m_fHeight, 10.0f);
}

TEST(ZGraphPortRulesTest, BitmapPlacementAndClippingAtTheEdges) {
  // Coordinates run from -1 to 1 across the port, so one unit is 50 pixels in x and 30 in y. A
  // start at x = -1.5 lies 25 pixels outside: the raster position is pulled to -1 and dx = 25 says
  // how much of the image to skip. Starts beyond 1 in x or y are refused, while exactly 1 is
  // accepted.
  struct Case {
    float x, y, z;
    int32_t w, h;
    bool bDrawn;
    float rx, ry, rz;
    int32_t dx, dy;
  };
  // Port 100 x 60.
  const Case cases[] = {
      {0.0f, 0.0f, 0.5f, 8, 8, true, 0.0f, 0.0f, 0.5f, 0, 0},
      {-1.5f, 0.0f, 0.0f, 40, 8, true, -1.0f, 0.0f, 0.0f, 25, 0},  // left 25 columns clipped
      {-1.5f, 0.0f, 0.0f, 25, 8, false, 0, 0, 0, 0, 0},            // wholly left of the window
      {0.0f, -2.0f, 3.0f, 8, 40, true, 0.0f, -1.0f, 1.0f, 0, 30},  // z clamped
      {1.01f, 0.0f, 0.0f, 8, 8, false, 0, 0, 0, 0, 0},
      {0.0f, 1.5f, 0.0f, 8, 8, false, 0, 0, 0, 0, 0},
      {1.0f, 1.0f, -4.0f, 8, 8, true, 1.0f, 1.0f, -1.0f, 0, 0},
      {NAN, 0.0f, 0.0f, 8, 8, false, 0, 0, 0, 0, 0},
      {0.0f, 0.0f, 0.0f, 0, 8, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << "x" << c.h);
    float raster[3] = {9, 9, 9};
    int32_t dx = -1, dy = -1;
    bool bDrawn = ZPlaceRasterImage(100, 60, c.w, c.h, CZVector3(c.x, c.y, c.z), raster, dx, dy);
    EXPECT_EQ(bDrawn, c.bDrawn);
    if (!bDrawn || !c.bDrawn) continue;
    EXPECT_EQ(raster[0], c.rx);
    EXPECT_EQ(raster[1], c.ry);
    EXPECT_EQ(raster[2], c.rz);
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
  }

  // Refused draws, one off the right edge and one without bits, are logged too, so the log has an
  // entry per call.
  CZRecordingGraphPort port;
  const uint8_t bits[4 * 8] = {};
  EXPECT_TRUE(port.DrawBitmap(40, 8, 0.0f, 0.0f, bits, CZVector3(-1.5f, 0.0f, 0.0f)));
  EXPECT_FALSE(port.DrawBitmap(8, 8, 0.0f, 0.0f, bits, CZVector3(1.5f, 0.0f, 0.0f)));
  EXPECT_FALSE(port.DrawBitmap(8, 8, 0.0f, 0.0f, nullptr, CZVector3(0.0f, 0.0f, 0.0f)));
  EXPECT_EQ(port.m_Calls, (std::vector<std::string>{"Bitmap 40x8 origin 0 0 at -1 0 0 shift 25 0",
                                                    "Bitmap none", "Bitmap none"}));
}

TEST(ZGraphPortRulesTest, TextureSizeProbe) {
  // Accepts sizes whose area is at most a limit, and records what was asked.
  struct Limit {
    int64_t nMaxArea;
    std::vector<std::pair<int, int>> asked;
  };
  // Captures nothing and reaches its Limit through the void pointer. The widening cast keeps a
  // product such as 65536 x 65536 from overflowing 32 bits.
  auto test = [](void* p, int32_t w, int32_t h) {
    Limit* pLimit = static_cast<Limit*>(p);
    pLimit->asked.push_back({w, h});
    return static_cast<int64_t>(w) * h <= pLimit->nMaxArea;
  };
  int32_t w = 0, h = 0;
  Limit any{1 << 30, {}};
  // Sizes are rounded up to powers of two, 300 to 512 and 100 to 128, then capped: 5000 would
  // become 8192 but stops at 2048.
  EXPECT_EQ(ZProbeTextureSize(300, 100, 4096, false, test, &any, w, h), 7);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(512, 128));
  EXPECT_EQ(ZProbeTextureSize(5000, 3, 2048, false, test, &any, w, h), 7);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(2048, 4));

  // Wider than high: the width is halved first, then the height, alternating.
  Limit small{64 * 32, {}};
  EXPECT_EQ(ZProbeTextureSize(300, 100, 4096, false, test, &small, w, h), 7);
  EXPECT_EQ(small.asked, (std::vector<std::pair<int, int>>{
                             {512, 128}, {256, 128}, {256, 64}, {128, 64}, {128, 32}, {64, 32}}));
  Limit tall{16, {}};
  EXPECT_EQ(ZProbeTextureSize(4, 8, 4096, false, test, &tall, w, h), 7);
  EXPECT_EQ(tall.asked, (std::vector<std::pair<int, int>>{{4, 8}, {4, 4}}));

  Limit cube{16 * 16, {}};
  // With the flag set both sides stay equal and are halved together, so the area drops to a
  // quarter at each step.
  EXPECT_EQ(ZProbeTextureSize(100, 100, 4096, true, test, &cube, w, h), 7);
  EXPECT_EQ(cube.asked, (std::vector<std::pair<int, int>>{{128, 128}, {64, 64}, {32, 32}, {16, 16}}));

  // Nothing fits a limit of zero, so the probe walks down to 1 x 1, asks for no size twice and
  // gives up with -1. When the sides are equal the height is halved first.
  Limit never{0, {}};
  EXPECT_EQ(ZProbeTextureSize(3, 3, 4096, false, test, &never, w, h), -1);
  EXPECT_EQ(never.asked, (std::vector<std::pair<int, int>>{{4, 4}, {4, 2}, {2, 2}, {2, 1}, {1, 1}}));
  EXPECT_EQ(ZProbeTextureSize(0, 3, 4096, false, test, &any, w, h), -1);
}

TEST(ZGraphPortRulesTest, MatricesAgreeWithTheOracle) {
  struct Case {
    float fDegrees, x, y, z;
  };
  // Three of the four axes are not unit length. The oracle gets them divided by n, so agreement
  // shows that ZSetRotationMatrix normalises for itself; 400 degrees tries an angle past a full
  // turn.
  for (const Case& c : {Case{90, 0, 0, 2}, Case{30, 1, 2, 3}, Case{-123, -1, 0.5f, 0}, Case{400, 0, 1, 0}}) {
    CZMatrix4 m;
    ZSetRotationMatrix(m, c.fDegrees, c.x, c.y, c.z);
    double n = std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
    double r[3][3];
    // (M_PI is not standard C++: the Windows runtime headers leave it out.)
    const double kPi = 3.14159265358979323846;
    zoracle::AxisAngleMatrix(c.x / n, c.y / n, c.z / n, c.fDegrees * kPi / 180.0, r);
    // Column-vector R is stored transposed in OpenGL memory order.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m_fM[i][j], r[j][i], 1e-6) << c.fDegrees << " " << i << j;
  }
  CZMatrix4 zero;
  // A zero axis has no direction to normalise; the entries checked must be those of the identity,
  // not NaN.
  ZSetRotationMatrix(zero, 45, 0, 0, 0);
  EXPECT_EQ(zero.m_fM[0][0], 1.0f);
  EXPECT_EQ(zero.m_fM[0][1], 0.0f);

  // MultMatrix applies the given matrix to points first: translate then scale.
  CZMatrix4 current, t, s;
  ZSetScaleMatrix(s, 2, 3, 4);
  ZSetTranslationMatrix(t, 1, 1, 1);
  ZPortMultMatrix(current, s);
  ZPortMultMatrix(current, t);  // current = t x s: p' = (p + 1) scaled
  double m[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = current.m_fM[i][j];
  // By hand: (1 + 1) * 2 = 4, (2 + 1) * 3 = 9, (3 + 1) * 4 = 16. The opposite order would give 3,
  // 7 and 13.
  const double p[3] = {1, 2, 3};
  double out[3];
  zoracle::TransformRow(p, m, out);
  EXPECT_DOUBLE_EQ(out[0], 4);
  EXPECT_DOUBLE_EQ(out[1], 9);
  EXPECT_DOUBLE_EQ(out[2], 16);
}

TEST(CZRecordingGraphPortTest, StacksIgnorePushesPastCapacityAndPopsBelowZero) {
  CZRecordingGraphPort port;
  // Push and pop act on the stack selected last. This one saves at most four matrices, so of the
  // ten pops four empty it and six do nothing.
  port.SelectProjectionMatrix();
  for (int i = 0; i < 10; ++i) port.PushMatrix();
  EXPECT_EQ(port.GetProjectionDepth(), 4);
  for (int i = 0; i < 10; ++i) port.PopMatrix();
  EXPECT_EQ(port.GetProjectionDepth(), 0);
  port.SelectModelViewMatrix();
  port.PushMatrix();
  port.Translate(1, 0, 0);
  // Translation sits in row 3 because points are row vectors.
  EXPECT_EQ(port.GetModelView().m_fM[3][0], 1.0f);
  port.PopMatrix();
  EXPECT_EQ(port.GetModelView().m_fM[3][0], 0.0f);
}
