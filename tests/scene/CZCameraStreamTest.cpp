// The camera's stream part: byte fixtures of every layout it reads, hostile
// values, truncation, and the round trip with the clip-box reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZCamera.h"
#include "CZClipBox.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"

namespace {

// The version picks the stream layout, both for the bytes the fixtures build and for the reader,
// so one value must be passed to both.
struct SZVersion {
  int16_t nMajor, nMinor, nBuild;
  // Strictly newer, compared from the major number down. 1.0.818 is not newer than itself, while
  // 1.5.100 is newer than 1.0.827 although its build number is smaller, because the minor number
  // decides first.
  bool NewerThan(int a, int b, int c) const {
    if (nMajor != a) return nMajor > a;
    if (nMinor != b) return nMinor > b;
    return nBuild > c;
  }
};

// Builds the fixtures byte by byte without the output stream, so that an error made alike in
// writing and reading cannot cancel itself out.
class CZBytes {
 public:
  void B(uint8_t b) { m_v.push_back(b); }
  void F(float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    m_v.insert(m_v.end(), b, b + 4);
  }
  void U(uint32_t n) {
    // Lowest byte first whatever the host, so 0x100 becomes 00 01 00 00. F copies the float in the
    // host's own order, which is the same order on a little-endian machine.
    for (int i = 0; i < 4; ++i) B(static_cast<uint8_t>(n >> (8 * i)));
  }
  std::vector<uint8_t> m_v;
};

// What the fixtures put in each field.
struct SZFields {
  uint8_t nRenderMode = 3;
  float fTransition = 0.75f;
  uint8_t nQuality = 0;
  uint8_t nAA = 3;
  // These differ from a new camera's values, so a field the reader skips shows up as a mismatch.
  // The focus lies between near and far, and so needs no clamping.
  float fNear = 2, fFar = 50, fFocus = 10, fViewSize = 4, fFov = 1.2f;
  uint8_t nBools = 0x0F;  // orthographic, show focus, clip rect, persisted
  uint8_t nReserved = 2;
  uint8_t nDisplayMode = 1;
  uint32_t nOptions = 0x100;
  uint8_t nExtra = 1;  // old display options: bit 0 asks for quality mode 2
  float fBackground[4] = {0.1f, 0.2f, 0.3f, 0.4f};
};

void ObjectPart(CZBytes& b, const SZVersion& v) {
  b.B(0);  // no name, no custom parameters
  b.B(0);  // setting
  b.B(0);  // flags
  if (v.NewerThan(3, 0, 42)) b.F(0.0f);
}

// The 44-byte tail shared by the layouts up to 1.0.827. It carries only three of the packed bools,
// so the persisted bit is masked off, and it has an extra byte after the options which the newer
// layout drops.
void FromFloats(CZBytes& b, const SZFields& f) {
  for (float x : {f.fNear, f.fFar, f.fFocus, f.fViewSize, f.fFov}) b.F(x);
  b.B(f.nBools & 7);
  b.B(f.nReserved);
  b.B(f.nDisplayMode);
  b.U(f.nOptions);
  b.B(f.nExtra);
  for (float x : f.fBackground) b.F(x);
}

// Lays out the fields for one version. Up to 1.0.818 the tail follows the object part directly; up
// to 1.0.827 a render mode byte comes first; after that the quality byte stands before the floats,
// and the transition time and antialiasing byte join it from their own versions on. The results
// are 47 bytes for 1.0.800, 48 for 1.0.820 and for 1.5.100, and 57 for 5.0.94.
std::vector<uint8_t> CameraBytes(const SZVersion& v, const SZFields& f) {
  CZBytes b;
  ObjectPart(b, v);
  if (!v.NewerThan(1, 0, 818)) {
    FromFloats(b, f);
    return b.m_v;
  }
  b.B(f.nRenderMode);
  if (!v.NewerThan(1, 0, 827)) {
    FromFloats(b, f);
    return b.m_v;
  }
  if (v.NewerThan(1, 5, 120)) b.F(f.fTransition);
  b.B(f.nQuality);
  if (v.NewerThan(1, 5, 122)) b.B(f.nAA);
  for (float x : {f.fNear, f.fFar, f.fFocus, f.fViewSize, f.fFov}) b.F(x);
  // The fourth bool, persisted, exists only after 1.5.107. Older bytes leave the bit clear, so a
  // reader that looked at it anyway would find false.
  b.B(v.NewerThan(1, 5, 107) ? (f.nBools & 15) : (f.nBools & 7));
  b.B(f.nReserved);
  b.B(f.nDisplayMode);
  b.U(f.nOptions);
  for (float x : f.fBackground) b.F(x);
  return b.m_v;
}

// nSize may be smaller than the vector, which is how a truncated stream is made without copying
// the bytes.
int ReadCamera(CZCamera& camera, const SZVersion& v, const std::vector<uint8_t>& bytes, size_t nSize) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(nSize));
  in.SetVersion(v.nMajor, v.nMinor, v.nBuild, 0);
  return camera.ReadData(in);
}

int ReadCamera(CZCamera& camera, const SZVersion& v, const std::vector<uint8_t>& bytes) {
  return ReadCamera(camera, v, bytes, bytes.size());
}

// Checks what every layout carries. The three bools are expected to be true without looking at
// nBools, so it fits only fixtures that keep those bits set. The floats are compared exactly
// because they pass through the stream unchanged.
void ExpectCommonFields(const CZCamera& camera, const SZFields& f) {
  EXPECT_EQ(camera.GetNearClip(), f.fNear);
  EXPECT_EQ(camera.GetFarClip(), f.fFar);
  EXPECT_EQ(camera.GetFocusDistance(), f.fFocus);
  EXPECT_EQ(camera.GetViewSize(), f.fViewSize);
  EXPECT_EQ(camera.GetFieldOfView(), f.fFov);
  EXPECT_TRUE(camera.IsOrthographic());
  EXPECT_TRUE(camera.GetShowFocus());
  EXPECT_TRUE(camera.GetClipRectSwitch());
  EXPECT_EQ(camera.GetReservedSetting(), f.nReserved);
  CZColor bg = const_cast<CZCamera&>(camera).GetBackgroundColorRef();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bg.m_fRGBA[i], f.fBackground[i]);
}

}  // namespace

TEST(CZCameraStreamTest, OldestLayoutsDeriveTheRenderMode) {
  SZFields f;
  // 1.0.800: no render mode; display mode 1 gives 4, the old-stream bit is set.
  {
    CZCamera camera;
    ASSERT_EQ(ReadCamera(camera, {1, 0, 800}, CameraBytes({1, 0, 800}, f)), kZOk);
    ExpectCommonFields(camera, f);
    EXPECT_EQ(camera.GetRenderMode(), 4);
    // 0x104 is the stored 0x100 with bit 2 added by the reader for a stream this old.
    EXPECT_EQ(camera.GetDisplayOptions().m_nOptions, 0x104u);
    EXPECT_EQ(camera.GetQualityMode(), 2);
    // This layout has no transition time, antialiasing quality or persisted bit, so the camera
    // ends with 0, 1 and false, whatever the fixture's fields say.
    EXPECT_EQ(camera.GetModeTransitionTime(), 0.0f);
    EXPECT_EQ(camera.GetAAQuality(), 1);
    EXPECT_FALSE(camera.IsPersisted());
  }
  // 1.0.810: the same layout without the bit; display mode 0 gives 0; extra byte 0 gives quality 1.
  {
    SZFields g = f;
    g.nDisplayMode = 0;
    g.nExtra = 0;
    CZCamera camera;
    ASSERT_EQ(ReadCamera(camera, {1, 0, 810}, CameraBytes({1, 0, 810}, g)), kZOk);
    ExpectCommonFields(camera, g);
    EXPECT_EQ(camera.GetRenderMode(), 0);
    EXPECT_EQ(camera.GetDisplayOptions().m_nOptions, 0x100u);
    EXPECT_EQ(camera.GetQualityMode(), 1);
  }
}

TEST(CZCameraStreamTest, IntermediateLayoutsReadTheRenderMode) {
  SZFields f;
  // Mode 1 is the value the two builds below treat differently: 1.0.820 turns it into 4, 1.0.825
  // keeps it.
  f.nRenderMode = 1;
  {
    CZCamera camera;
    ASSERT_EQ(ReadCamera(camera, {1, 0, 820}, CameraBytes({1, 0, 820}, f)), kZOk);
    ExpectCommonFields(camera, f);
    EXPECT_EQ(camera.GetRenderMode(), 4);  // wireframe read as the all-wireframe mode
    EXPECT_EQ(camera.GetQualityMode(), 2);
  }
  {
    CZCamera camera;
    ASSERT_EQ(ReadCamera(camera, {1, 0, 825}, CameraBytes({1, 0, 825}, f)), kZOk);
    ExpectCommonFields(camera, f);
    EXPECT_EQ(camera.GetRenderMode(), 1);
    EXPECT_EQ(camera.GetDisplayOptions().m_nOptions, 0x100u);
  }
}

TEST(CZCameraStreamTest, CurrentLayoutsAndTheirGates) {
  SZFields f;
  {
    // 1.5.100: three packed bools, neither transition time nor antialiasing quality.
    CZCamera camera;
    // Both are set away from their defaults first. Finding 0 and 1 afterwards proves that the
    // reader resets what the stream does not carry instead of leaving the camera's earlier values.
    camera.SetParamFloat(kZParamCamTransitionTime, 0, 3);
    camera.SetParamLong(kZParamCamAAQuality, 0, 3);
    ASSERT_EQ(ReadCamera(camera, {1, 5, 100}, CameraBytes({1, 5, 100}, f)), kZOk);
    ExpectCommonFields(camera, f);
    EXPECT_EQ(camera.GetModeTransitionTime(), 0.0f);
    EXPECT_EQ(camera.GetAAQuality(), 1);
    EXPECT_EQ(camera.GetQualityMode(), 0);
    EXPECT_EQ(camera.GetRenderMode(), 3);
    EXPECT_FALSE(camera.IsPersisted());
  }
  {
    CZCamera camera;
    ASSERT_EQ(ReadCamera(camera, {5, 0, 94}, CameraBytes({5, 0, 94}, f)), kZOk);
    ExpectCommonFields(camera, f);
    EXPECT_EQ(camera.GetModeTransitionTime(), 0.75f);
    EXPECT_EQ(camera.GetAAQuality(), 3);
    EXPECT_EQ(camera.GetQualityMode(), 0);
    EXPECT_TRUE(camera.IsPersisted());
    EXPECT_EQ(camera.GetDisplayOptions().m_nMode, 1);
    EXPECT_EQ(camera.GetDisplayOptions().m_nOptions, 0x100u);
    // The near and far planes and the view size came from the stream, so a projection computed
    // earlier no longer holds.
    EXPECT_TRUE(camera.IsProjectionStale());
  }
}

// These values pass the range check at its edges. Quality 4 is the highest accepted, as 5 is an
// error, and antialiasing 0 is kept when read although the parameter setter would raise it to 1.
TEST(CZCameraStreamTest, IndexValuesTheRangeAllowsAreKept) {
  SZFields f;
  f.nRenderMode = 7;  // never stored: the previous mode stays
  f.nQuality = 4;
  f.nAA = 0;
  CZCamera camera;
  camera.SetRenderMode(5);
  ASSERT_EQ(ReadCamera(camera, {5, 0, 94}, CameraBytes({5, 0, 94}, f)), kZOk);
  EXPECT_EQ(camera.GetRenderMode(), 5);
  EXPECT_EQ(camera.GetQualityMode(), 4);
  EXPECT_EQ(camera.GetAAQuality(), 0);
}

TEST(CZCameraStreamTest, HostileValuesAreReadErrors) {
  struct Case {
    const char* szWhat;
    void (*pfnSpoil)(SZFields&);
  };
  // The order counts: the loop below recognises the first three entries by comparing function
  // pointers, so new cases belong at the end.
  const Case kCases[] = {
      {"render mode 9", [](SZFields& f) { f.nRenderMode = 9; }},
      {"quality 5", [](SZFields& f) { f.nQuality = 5; }},
      {"antialiasing 4", [](SZFields& f) { f.nAA = 4; }},
      {"reserved 5", [](SZFields& f) { f.nReserved = 5; }},
      {"display mode 4", [](SZFields& f) { f.nDisplayMode = 4; }},
      {"NaN near", [](SZFields& f) { f.fNear = NAN; }},
      {"infinite far", [](SZFields& f) { f.fFar = INFINITY; }},
      {"NaN background", [](SZFields& f) { f.fBackground[2] = NAN; }},
  };
  for (const Case& c : kCases) {
    for (SZVersion v : {SZVersion{1, 0, 800}, SZVersion{1, 0, 820}, SZVersion{5, 0, 94}}) {
      SZFields f;
      c.pfnSpoil(f);
      // A spoiled field that the layout does not write leaves good bytes, and the read would
      // rightly succeed. Leaving those pairs out turns 8 cases in 3 versions into 19 reads.
      if (!v.NewerThan(1, 0, 818) && (c.pfnSpoil == kCases[0].pfnSpoil || c.pfnSpoil == kCases[1].pfnSpoil ||
                                      c.pfnSpoil == kCases[2].pfnSpoil))
        continue;  // fields the oldest layout does not carry
      if (!v.NewerThan(1, 0, 827) && (c.pfnSpoil == kCases[1].pfnSpoil || c.pfnSpoil == kCases[2].pfnSpoil))
        continue;
      CZCamera camera;
      EXPECT_EQ(ReadCamera(camera, v, CameraBytes(v, f)), kZReadError) << c.szWhat << " in " << v.nBuild;
      // Even a failed read must not leave NaN or infinity in the clip planes, since the camera
      // stays in use afterwards.
      EXPECT_TRUE(std::isfinite(camera.GetNearClip()));
      EXPECT_TRUE(std::isfinite(camera.GetFarClip()));
    }
  }
}

TEST(CZCameraStreamTest, TruncationFailsAtEveryLength) {
  SZFields f;
  for (SZVersion v :
       {SZVersion{1, 0, 800}, SZVersion{1, 0, 820}, SZVersion{1, 5, 100}, SZVersion{5, 0, 94}}) {
    std::vector<uint8_t> bytes = CameraBytes(v, f);
    for (size_t n = 0; n < bytes.size(); ++n) {
      CZCamera camera;
      EXPECT_LT(ReadCamera(camera, v, bytes, n), 0) << "length " << n << " of " << bytes.size();
      // 1 is a new camera's value and 3 the fixture's. Anything else would mean that a partly read
      // stream had put a wrong value there.
      EXPECT_TRUE(camera.GetAAQuality() == 1 || camera.GetAAQuality() == 3);
    }
  }
}

TEST(CZCameraStreamTest, WriteAndReadBackWithTheClipBox) {
  CZFakeUniverseMgr universe;
  CZFullKS state;
  state.SetStreamAddress(11);
  universe.MapAddress(11, &state);
  CZClipBox clip;
  clip.SetStreamAddress(12);
  universe.MapAddress(12, &clip);

  CZCamera source;
  source.SetUniverseMgr(&universe);
  source.InitWithState(&state, true);
  // Must precede the field of view, which an orthographic camera ignores.
  source.SetOrthographic(false);
  source.SetFieldOfView(0.9f);
  source.SetFarClip(250);
  source.SetNearClip(0.5f);
  source.SetFocusDistance(7);
  source.SetRenderMode(6);
  source.SetParamFloat(kZParamCamTransitionTime, 0, 0.25f);
  source.SetParamLong(kZParamCamAAQuality, 0, 2);
  source.SetParamLong(kZParamCamQualityMode, 0, 3);
  source.SetShowFocus(false);
  source.GetDisplayOptions().m_nMode = 2;
  source.GetDisplayOptions().m_nOptions = 0x4000021;
  source.SetBackgroundRGB(0.5f, 0.25f, 1);
  source.SetClipBox(&clip);
  source.SetClipRectSwitch(true);

  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  // Data first, references second, into one stream. The copy has to read them in the same order,
  // and no bytes may be left at the end.
  ASSERT_EQ(source.WriteData(out), kZOk);
  ASSERT_GE(source.WriteReferences(out), 0);

  CZCamera copy;
  copy.SetUniverseMgr(&universe);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(copy.ReadData(in), kZOk);
  ASSERT_GE(copy.ReadReferences(in), 0);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_FALSE(copy.IsOrthographic());
  EXPECT_EQ(copy.GetFieldOfView(), source.GetFieldOfView());
  EXPECT_EQ(copy.GetFarClip(), 250.0f);
  EXPECT_EQ(copy.GetNearClip(), 0.5f);
  EXPECT_EQ(copy.GetFocusDistance(), 7.0f);
  EXPECT_EQ(copy.GetViewSize(), source.GetViewSize());
  EXPECT_EQ(copy.GetRenderMode(), 6);
  EXPECT_EQ(copy.GetModeTransitionTime(), 0.25f);
  EXPECT_EQ(copy.GetAAQuality(), 2);
  EXPECT_EQ(copy.GetQualityMode(), 3);
  EXPECT_FALSE(copy.GetShowFocus());
  EXPECT_TRUE(copy.IsPersisted());
  EXPECT_EQ(copy.GetDisplayOptions().m_nMode, 2);
  EXPECT_EQ(copy.GetDisplayOptions().m_nOptions, 0x4000021u);
  EXPECT_EQ(copy.GetBackgroundColor().m_fRGBA[1], 0.25f);
  EXPECT_TRUE(copy.GetClipRectSwitch());
  EXPECT_EQ(copy.GetClipBox(), &clip);
  EXPECT_EQ(copy.GetKinematicState(), &state);
  EXPECT_EQ(copy.GetEffectiveAspect(), source.GetEffectiveAspect());
  // Both cameras let go of the clip box while it still exists, and the count of 0 shows that
  // neither left a reference behind.
  copy.Reset();
  source.Reset();
  EXPECT_EQ(clip.GetEntityAddrCount(), 0);
}

TEST(CZCameraStreamTest, DisplayOptionsStreamForms) {
  SZDisplayOptions options;
  options.m_nMode = 3;
  // The top bit is set and all four bytes differ, so a lost byte, a wrong order or a sign error
  // would change the value.
  options.m_nOptions = 0xDEADBEEF;
  CZOMemoryStream out;
  ASSERT_EQ(options.Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 5);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  {
    SZDisplayOptions read;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    // 1.0.828 is the first version without the extra byte and 1.0.827 the last with it. The same
    // five bytes suffice here, while the read below needs a sixth.
    in.SetVersion(1, 0, 828, 0);
    ASSERT_EQ(read.Read(in), kZOk);
    EXPECT_EQ(read.m_nMode, 3);
    EXPECT_EQ(read.m_nOptions, 0xDEADBEEFu);
  }
  bytes.push_back(0x01);
  {
    SZDisplayOptions read;
    // Starts at 0, so the 1 found afterwards must have come from the stream.
    uint8_t nExtra = 0;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(1, 0, 827, 0);
    ASSERT_EQ(read.Read(in, &nExtra), kZOk);
    EXPECT_EQ(nExtra, 1);
    EXPECT_EQ(in.GetBytesLeft(), 0);
  }
}
