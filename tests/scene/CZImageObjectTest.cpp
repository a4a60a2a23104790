// The image object: its placement against a real camera (one screen pixel per
// picture pixel, pinned and anchored, the near plane and the camera plane), its
// parameter rules, its stream parts, and what it draws in each pass.
#include "CZImageObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZImage.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "CZTextureUniverseMgr.h"
#include "IZWindowProjector.h"
#include "SZDisplayOptions.h"
#include "ZPixelFormat.h"

namespace {

// Radians in one degree, so 60 * kDeg hands the camera a field of view of about 1.0472.
constexpr float kDeg = 0.017453292f;

// The members are destroyed in reverse order, the object before its image and the manager last, so
// nothing outlives what it points to. TearDown still takes the links apart by hand first.
struct ImageObjectFixture : ::testing::Test {
  CZTextureUniverseMgr m_Mgr;
  CZRecordingGraphPort m_Port;
  CZFullKS m_CameraState, m_State;
  CZCamera m_Camera;
  CZImage m_Image;
  CZImageObject m_Object;

  void SetUp() override {
    // The expected window numbers rest on this 200 x 100 size: a centred 40 x 20 picture spans x
    // 80 to 120 and y 40 to 60.
    m_Port.m_nWidth = 200;
    m_Port.m_nHeight = 100;
    m_Mgr.m_pCamera = &m_Camera;
    m_Mgr.m_pPort = &m_Port;
    m_Camera.SetUniverseMgr(&m_Mgr);
    m_Camera.InitWithState(&m_CameraState, true);
    m_Camera.SetWorldIndex(0);
    m_Camera.SetOrthographic(false);
    m_Camera.SetFieldOfView(60 * kDeg);
    m_Camera.SetNearClip(1.0f);
    // The aspect comes from the port, so this must follow the port size set above. A later change
    // of size would need another refresh.
    m_Camera.RefreshAspect(ZViewportOfPort(&m_Port));
    m_Image.SetUniverseMgr(&m_Mgr);
    m_Image.SetName("logo.png");
    // A 40 x 20 picture.
    std::vector<uint8_t> pixels(40 * 20 * 3, 200), packed;
    ZEncodePixelBlock(pixels.data(), 40, 20, 3, &packed);
    CZOMemoryStream block;
    block.WriteInt32(40);
    block.WriteInt32(20);
    block.WriteIndex(5, 3);
    // The count of packed bytes stands between the head and the data, and the reader relies on it
    // to know where the block ends.
    block.WriteUInt32(uint32_t(packed.size()));
    block.WriteBytes(packed.data(), int32_t(packed.size()));
    CZIMemoryStream in(block.GetData(), block.GetSize());
    // The result 7 means the block was read. A failed ASSERT here also keeps the test body from
    // running, so no test works on an image without pixels.
    ASSERT_EQ(m_Image.ReadPixelBlock(in, kZPixelRGB, 1.0f, 1.0f), 7);
    m_Object.SetUniverseMgr(&m_Mgr);
    m_Object.SetKinematicState(&m_State);
    m_Object.SetImage(&m_Image);
  }
  // The object lets go of the image and the state before the image gives up its pixels and the
  // camera is reset.
  void TearDown() override {
    m_Object.Reset();
    m_Object.SetKinematicState(nullptr);
    m_Image.Unload();
    m_Camera.Reset();
  }
  // The picture's window rectangle: x0, y0, x1, y1.
  std::vector<float> WindowRect() {
    // Gets the rectangle the long way round: corners in the object's own space, then through
    // m_State to world space, then through the camera to the window. An error in either placement
    // or size therefore shows up as pixels. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    CZVector3 a, b, wa, wb;
    EXPECT_TRUE(m_Object.GetCorners(&m_Camera, &m_Port, a, b));
    m_State.LocalToGlobalPointInPlace(a);
    m_State.LocalToGlobalPointInPlace(b);
    SZViewportRect viewport = ZViewportOfPort(&m_Port);
    EXPECT_TRUE(m_Camera.WorldToWindow(a, viewport, wa));
    EXPECT_TRUE(m_Camera.WorldToWindow(b, viewport, wb));
    return {wa[0], wa[1], wb[0], wb[1]};
  }
};

}  // namespace

TEST_F(ImageObjectFixture, APinnedPictureKeepsItsPixelSizeWhereItsAlignmentPutsIt) {
  // The anchor is the screen position times the port size, and the alignment shifts the picture
  // from there. In the third case the anchor is (0.25 * 200, 0.75 * 100) = (50, 75). Alignment 2
  // moves the picture left by its width of 40 to x 10, and alignment 0 moves it down by its height
  // of 20 to y 55.
  struct {
    float x, y;
    int32_t h, v;
    float x0, y0;  // expected window corner of the picture's lower left
  } const cases[] = {
      {0.5f, 0.5f, 1, 1, 80, 40},    // centred in the 200 x 100 view
      {0.5f, 0.5f, 0, 2, 100, 50},   // default alignments: the anchor is the lower left corner
      {0.25f, 0.75f, 2, 0, 10, 55},  // anchor at the right edge, the picture hanging below
  };
  for (const auto& c : cases) {
    m_Object.SetAlignment(c.h, c.v);
    m_Object.SetScreenPosition(CZVector2(c.x, c.y));
    // Placement happens in this pass and not in the setters, so the corners must be asked for
    // after it.
    m_Object.DrawScreenAligned(&m_Camera, &m_Port);
    std::vector<float> r = WindowRect();
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " align " + std::to_string(c.h) +
                 std::to_string(c.v));
    EXPECT_NEAR(r[0], c.x0, 0.05f);
    EXPECT_NEAR(r[1], c.y0, 0.05f);
    EXPECT_NEAR(r[2] - r[0], 40.0f, 0.05f);
    EXPECT_NEAR(r[3] - r[1], 20.0f, 0.05f);
    EXPECT_FALSE(m_Object.AreBoundsStale());
  }
  // The pinned object lies just beyond the near plane along the view.
  m_Object.SetScreenPosition(CZVector2(0.5f, 0.5f));
  m_Object.DrawScreenAligned(&m_Camera, &m_Port);
  // The default camera looks along negative z, so the distance is the near clip of 1 plus the
  // default depth offset of 0.0001. The tolerance is a hundredth of that offset, so losing the
  // offset would fail the test.
  EXPECT_NEAR(m_State.GetPosition()[2], -(1.0f + 0.0001f), 1e-6f);
}

TEST_F(ImageObjectFixture, PinnedThenAnchoredKeepsTheScreenPositionAndDepth) {
  // A turned, moved camera.
  CZOri r;
  // With a turned and moved camera, code that mixed up world axes and view axes could not give
  // matching rectangles.
  r.SetAxisAngle(CZVector3(0, 1, 0), 30 * kDeg);
  m_CameraState.SetRotation(r);
  m_CameraState.SetPosition(CZVector3(3, -2, 5));
  m_Object.SetDepthOffset(4.0f);
  m_Object.SetScreenPosition(CZVector2(0.3f, 0.7f));
  m_Object.DrawScreenAligned(&m_Camera, &m_Port);
  std::vector<float> pinned = WindowRect();
  // The state still holds the position that the pinned pass computed. Once anchored, the
  // calculation runs the other way, from that position to the screen position and depth.
  m_Object.SetAnchored(true);
  m_Object.SetScreenPosition(CZVector2(0, 0));  // ignored by nothing: recomputed below
  m_Object.DrawScreenAligned(&m_Camera, &m_Port);
  EXPECT_NEAR(m_Object.GetScreenPosition().m_fXY[0], 0.3f, 1e-4f);
  EXPECT_NEAR(m_Object.GetScreenPosition().m_fXY[1], 0.7f, 1e-4f);
  // Depth counts from the near plane, not from the camera: the object is 5 units away along the
  // view, less the near clip of 1.
  EXPECT_NEAR(m_Object.GetCurrentDepth(), 4.0f, 1e-4f);
  std::vector<float> anchored = WindowRect();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(anchored[i], pinned[i], 0.05f) << i;
}

TEST_F(ImageObjectFixture, NearPlaneAndCameraPlaneDepths) {
  m_Object.SetAnchored(true);
  m_Object.SetScreenPosition(CZVector2(0.25f, 0.25f));
  // On the near plane: the depth becomes 0.0001.
  m_State.SetPosition(CZVector3(0.1f, 0.0f, -1.0f));
  m_Object.DrawScreenAligned(&m_Camera, &m_Port);
  EXPECT_FLOAT_EQ(m_Object.GetCurrentDepth(), 0.0001f);
  EXPECT_TRUE(m_Object.IsInFront());
  // Kept as the last valid position, which the points below must leave untouched.
  CZVector2 onNear = m_Object.GetScreenPosition();
  EXPECT_GT(onNear.m_fXY[0], 0.5f);
  // Level with the camera: no division by zero, the old screen position stays, nothing is drawn.
  for (const CZVector3& p :
       {CZVector3(2.0f, 1.0f, 0.0f), CZVector3(0.0f, 0.0f, 0.0f), CZVector3(1.0f, 0.0f, 3.0f)}) {
    m_State.SetPosition(p);
    m_Object.DrawScreenAligned(&m_Camera, &m_Port);
    EXPECT_FALSE(m_Object.IsInFront());
    // Compared exactly, since the value must be left alone and not computed again.
    EXPECT_EQ(m_Object.GetScreenPosition().m_fXY[0], onNear.m_fXY[0]);
    EXPECT_TRUE(std::isfinite(m_Object.GetBSphere()[3]));
    m_Port.m_Calls.clear();
    m_Object.DrawGizmo(nullptr, &m_Port);
    EXPECT_TRUE(m_Port.m_Calls.empty());
  }
}

TEST_F(ImageObjectFixture, APortWithoutSizeGivesEmptyBoundsAndNoDrawing) {
  // Width 0 alone is enough to stop the placement. The bounds come out empty with radius 0 and
  // remain marked stale.
  m_Port.m_nWidth = 0;
  m_Object.DrawScreenAligned(&m_Camera, &m_Port);
  EXPECT_TRUE(m_Object.GetBBox()->IsEmpty());
  EXPECT_EQ(m_Object.GetBSphere()[3], 0.0f);
  EXPECT_TRUE(m_Object.AreBoundsStale());
  m_Port.m_Calls.clear();
  m_Object.DrawGizmo(nullptr, &m_Port);
  EXPECT_TRUE(m_Port.m_Calls.empty());
}

TEST_F(ImageObjectFixture, DrawsItsPixelsOrItsPickingQuad) {
  m_Object.SetAlignment(1, 1);
  m_Object.SetScreenPosition(CZVector2(0.5f, 0.5f));
  m_Object.DrawScreenAligned(&m_Camera, &m_Port);
  tagSZDisplayOptions options;
  m_Port.m_Calls.clear();
  m_Object.DrawGizmo(&options, &m_Port);
  ASSERT_FALSE(m_Port.m_Calls.empty());
  // The raster position is in the range -1 to 1: 80 / 200 * 2 - 1 = -0.2 across and 40 / 100 * 2 -
  // 1 = -0.2 up. A match of rfind at position 0 means the text starts with this prefix.
  EXPECT_EQ(m_Port.m_Calls.back().rfind("Pixels 40x20 format 2 at -0.2 -0.2", 0), 0u)
      << m_Port.m_Calls.back();
  options.m_bOutline = true;
  m_Port.m_Calls.clear();
  m_Object.DrawGizmo(&options, &m_Port);
  EXPECT_TRUE(m_Port.m_Calls.empty()) << "nothing in the outline pass";
  options.m_bOutline = false;
  options.m_nPass = kZDisplayPassPicking;
  // No clearing is needed before this call, because the outline pass has just been shown to record
  // nothing. The front entry is thus the first call of the picking pass.
  m_Object.DrawGizmo(&options, &m_Port);
  int nVertices = 0;
  for (const std::string& s : m_Port.m_Calls) nVertices += s.rfind("Vertex", 0) == 0;
  EXPECT_EQ(m_Port.m_Calls.front(), "BeginTriangleFan");
  EXPECT_EQ(nVertices, 4);
  EXPECT_EQ(m_Port.m_Calls.back(), "End");
  // Without an image nothing is drawn.
  m_Object.DetachImage();
  // The image counts the objects that use it, so detaching must work on both sides.
  EXPECT_EQ(m_Image.GetOwnerCount(), 0);
  // Resetting the image lets the object go as well.
  m_Object.SetImage(&m_Image);
  EXPECT_EQ(m_Image.GetOwnerCount(), 1);
  m_Image.Reset();
  EXPECT_EQ(m_Object.GetImage(), nullptr);
  EXPECT_EQ(m_Image.GetOwnerCount(), 0);
  m_Port.m_Calls.clear();
  // The options still ask for the picking pass, so the picking quad is left out too when there is
  // no image.
  m_Object.DrawGizmo(&options, &m_Port);
  EXPECT_TRUE(m_Port.m_Calls.empty());
}

TEST(CZImageObjectTest, ParameterRules) {
  CZImageObject o;
  EXPECT_EQ(o.GetVAlign(), 2);
  EXPECT_EQ(o.GetHAlign(), 0);
  EXPECT_FLOAT_EQ(o.GetDepthOffset(), 0.0001f);
  // Alignments are held to 0 to 2: 5 is stored as 2 and -1 as 0, and the two integer limits show
  // that the clamp does not overflow.
  struct {
    int32_t nSet, nStored;
  } const clamps[] = {{5, 2}, {-1, 0}, {1, 1}, {INT32_MIN, 0}, {INT32_MAX, 2}};
  for (const auto& c : clamps) {
    o.SetParamLong(kZParamImgObjHAlign, 0, c.nSet);
    o.SetParamLong(kZParamImgObjVAlign, 0, c.nSet);
    EXPECT_EQ(o.GetParamLong(kZParamImgObjHAlign, 0), c.nStored) << c.nSet;
    EXPECT_EQ(o.GetParamLong(kZParamImgObjVAlign, 0), c.nStored) << c.nSet;
  }
  // Real depth needs an anchored object, so this write is dropped without an error.
  o.SetParamBool(kZParamImgObjRealDepth, true);
  EXPECT_FALSE(o.GetParamBool(kZParamImgObjRealDepth)) << "ignored while pinned";
  EXPECT_FALSE(o.IsParamWritable(kZParamImgObjRealDepth));
  EXPECT_TRUE(o.IsParamWritable(kZParamImgObjScreenPos));
  EXPECT_FALSE(o.CanTranslate());
  o.SetParamBool(kZParamImgObjAnchored, true);
  o.SetParamBool(kZParamImgObjRealDepth, true);
  EXPECT_TRUE(o.GetParamBool(kZParamImgObjRealDepth));
  EXPECT_FALSE(o.IsParamWritable(kZParamImgObjDepthOffset));
  EXPECT_FALSE(o.IsParamWritable(kZParamImgObjScreenPos));
  EXPECT_TRUE(o.CanTranslate());
  o.SetParamBool(kZParamImgObjAnchored, false);
  EXPECT_FALSE(o.GetParamBool(kZParamImgObjRealDepth)) << "clearing anchored clears real depth";
  EXPECT_EQ(o.GetParamManipKind(kZParamImgObjScreenPos), 1);
  EXPECT_FALSE(o.IsParamWritable(kZParamImgObjCurrentDepth));
  // Written with 3 and read back with 0, the pair is the same, so that argument does not select a
  // separate value.
  o.SetParamVct2At(kZParamImgObjScreenPos, 3, 0, CZVector2(0.25f, 0.5f));
  CZVector2 v;
  o.GetParamVct2At(kZParamImgObjScreenPos, 0, 0, v);
  EXPECT_EQ(v.m_fXY[0], 0.25f);
  o.SetParamVct2At(kZParamImgObjScreenPos, 0, 0, CZVector2(NAN, 0.5f));
  o.GetParamVct2At(kZParamImgObjScreenPos, 0, 0, v);
  EXPECT_EQ(v.m_fXY[0], 0.25f) << "a NaN is refused";
  EXPECT_TRUE(o.IsImageObject());
  EXPECT_FALSE(o.CanRotate());
}

TEST(CZImageObjectTest, StreamPartRoundTripsAndEveryTruncationIsAReadError) {
  for (bool bRealDepth : {false, true}) {
    CZImageObject o;
    // Anchored goes first, in keeping with the rule that real depth set as a parameter is ignored
    // on a pinned object.
    o.SetAnchored(true);
    o.SetRealDepth(bRealDepth);
    o.SetDepthOffset(0.5f);
    o.SetScreenPosition(CZVector2(0.125f, 0.875f));
    o.SetAlignment(1, 0);
    CZOMemoryStream out;
    // At this version anchored and real depth are stored as two flags. The reader must be told the
    // same version by hand below.
    out.SetVersion(3, 0, 50, 0);
    ASSERT_GE(o.WriteData(out), 0);
    CZImageObject copy;
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(3, 0, 50, 0);
    ASSERT_GE(copy.ReadData(in), 0);
    // Nothing may be left over, or whatever follows this part in a stream would be read from the
    // wrong place.
    EXPECT_EQ(in.GetBytesLeft(), 0);
    EXPECT_TRUE(copy.IsAnchored());
    EXPECT_EQ(copy.HasRealDepth(), bRealDepth);
    EXPECT_EQ(copy.GetDepthOffset(), 0.5f);
    EXPECT_EQ(copy.GetScreenPosition().m_fXY[1], 0.875f);
    EXPECT_EQ(copy.GetHAlign(), 1);
    EXPECT_EQ(copy.GetVAlign(), 0);
    // Cuts the part at each length from 0 to one byte short, so that every field is the one that
    // runs out at some point.
    for (int32_t n = 0; n < out.GetSize(); ++n) {
      CZImageObject cut;
      CZIMemoryStream part(out.GetData(), n);
      part.SetVersion(3, 0, 50, 0);
      EXPECT_EQ(cut.ReadData(part), -4) << n;
    }
  }
}

TEST(CZImageObjectTest, StreamsBefore3030CarryOneFlagThatAlsoSetsRealDepth) {
  for (bool bAnchored : {false, true}) {
    CZImageObject blank;
    CZOMemoryStream out;
    out.SetVersion(3, 0, 29, 0);
    // The qualified call writes just the base part. The object's own fields follow by hand, in the
    // older layout.
    ASSERT_GE(blank.CZIOEntity::WriteData(out), 0);
    out.WriteIndex(4, 0);  // the object's setting
    out.WriteByte(1);      // its flags of that time
    out.WriteBool(bAnchored);
    out.WriteFloat(0.25f);
    out.WriteFloat(0.5f);
    out.WriteFloat(0.5f);
    out.WriteIndex(3, 2);
    out.WriteIndex(3, 7);  // out of range: clamped
    CZImageObject o;
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(3, 0, 29, 0);
    ASSERT_GE(o.ReadData(in), 0);
    EXPECT_EQ(in.GetBytesLeft(), 0);
    EXPECT_EQ(o.IsAnchored(), bAnchored);
    // One stored flag drives both settings here, whereas newer streams can hold anchored without
    // real depth.
    EXPECT_EQ(o.HasRealDepth(), bAnchored);
    EXPECT_EQ(o.GetVAlign(), 2);
  }
}
