// Snap entries: the definition grammar, argument clamps, the cached features
// of every nature on a turned and scaled box, the stream's version gates, and
// the candidate functions over object lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZQuadFace.h"
#include "CZSegment.h"
#include "CZTypedValue.h"
#include "SZSnapEntry.h"
#include "ZMacroObjectFixture.h"

namespace {

// Splits a definition at "&" into key=value items and returns the entry's result code. The entry
// applies the items from the last to the first, which matters where one argument limits another.
int Parse(SZSnapEntry& entry, const char* szDefinition) {
  CZStringPtrFArray items;
  items.Split(szDefinition, "&", -1);
  return entry.ParseDefinition(items);
}

bool Near(const CZVector3& a, const CZVector3& b) {
  return a.IsNearlyEqual(b, 1e-4f);
}

// Whether the points are the expected ones in some order.
bool SamePoints(const CZVector3* pPoints, int n, const std::vector<CZVector3>& expected) {
  // Unequal counts fail at once. After that it is enough to find a partner for each actual point,
  // since no expected one can be left over.
  if (n != static_cast<int>(expected.size())) return false;
  // Marks expected points already taken, so a point that occurs twice in the result cannot match
  // the same expectation twice.
  std::vector<bool> used(expected.size(), false);
  for (int i = 0; i < n; ++i) {
    bool bFound = false;
    for (size_t j = 0; j < expected.size() && !bFound; ++j)
      if (!used[j] && Near(pPoints[i], expected[j])) used[j] = bFound = true;
    if (!bFound) return false;
  }
  return true;
}

typedef std::pair<CZVector3, CZVector3> ZSeg;
// Like SamePoints, but a segment also matches with its ends swapped, so the tests do not depend on
// the direction of an edge. With n = 0 pLines is not read and may be null.
bool SameLines(const CZLine* pLines, int n, const std::vector<ZSeg>& expected) {
  if (n != static_cast<int>(expected.size())) return false;
  std::vector<bool> used(expected.size(), false);
  for (int i = 0; i < n; ++i) {
    bool bFound = false;
    for (size_t j = 0; j < expected.size() && !bFound; ++j) {
      const ZSeg& s = expected[j];
      const bool bSame = (Near(pLines[i].m_Start, s.first) && Near(pLines[i].m_End, s.second)) ||
                         (Near(pLines[i].m_Start, s.second) && Near(pLines[i].m_End, s.first));
      if (!used[j] && bSame) used[j] = bFound = true;
    }
    if (!bFound) return false;
  }
  return true;
}

}  // namespace

TEST(SZSnapEntryTest, DefinitionGrammar) {
  struct SZCase {
    const char* szDefinition;
    bool bTarget;
    int nResult;
    std::function<void(const SZSnapEntry&)> check;
  };
  const SZCase cases[] = {
      {"nature=face_singleface", false, kZOk, [](const SZSnapEntry& e) { EXPECT_EQ(e.GetNature(), 12); }},
      {"snapdist=0.5", false, kZOk, [](const SZSnapEntry& e) { EXPECT_FLOAT_EQ(e.GetSnapDistance(), 0.5f); }},
      {"SnapDist=-2", false, kZOk, [](const SZSnapEntry& e) { EXPECT_FLOAT_EQ(e.GetSnapDistance(), 0.0f); }},
      {"Sticky=1", false, kZOk, [](const SZSnapEntry& e) { EXPECT_FALSE(e.IsSticky()); }},
      {"Sticky=y", true, kZOk, [](const SZSnapEntry& e) { EXPECT_TRUE(e.IsSticky()); }},
      {"Mandatory=1&DistRange=3", true, kZOk,
       [](const SZSnapEntry& e) {
         // Mandatory and DistRange concern sources only. On a target they are accepted without an
         // error and have no effect, so the range keeps its default of 1.
         EXPECT_FALSE(e.HasFlag(kZSnapFlagMandatory));
         EXPECT_FLOAT_EQ(e.GetDistanceRange(), 1.0f);
       }},
      {"SnapType=a=b", false, kZFail, nullptr},
      {"SnapType=plug socket", false, kZOk,
       [](const SZSnapEntry& e) { EXPECT_EQ(e.GetSnapTypes().GetCount(), 2); }},
      {"Nature=Point_FaceCorners&BBoxFace=-Y", false, kZOk,
       [](const SZSnapEntry& e) {
         // The Nature item may stand in front, as here, or at the end, as in the next case; the
         // face arguments take effect either way.
         EXPECT_EQ(e.GetNature(), 2);
         EXPECT_EQ(e.GetFirstArg(), 4);
       }},
      {"BBoxFace1=+X&BBoxFace2=-X&Nature=Point_SingleMidEdge", false, kZOk,
       [](const SZSnapEntry& e) {
         // Applied from the end, -X is set as second face before +X as first. Both lie on the X
         // axis, so the second gives way to the next axis and becomes 1, that is +Y.
         EXPECT_EQ(e.GetFirstArg(), 0);
         EXPECT_EQ(e.GetSecondArg(), 1);  // both faces cannot share an axis
       }},
      {"Nature=Point_FaceMidEdges2&BBoxFace=+Z&EdgeDir=Z", false, kZOk,
       [](const SZSnapEntry& e) {
         EXPECT_EQ(e.GetFirstArg(), 2);
         EXPECT_EQ(e.GetSecondArg(), 0);  // EdgeDir first, then the face moved it off Z
       }},
      {"Nature=Point_Custom&PointOri=90 0 0&PointPos=1 2 3", false, kZOk,
       [](const SZSnapEntry& e) {
         CZOri r;
         e.GetParamOri(kZSnapSetPointOri, r);
         CZVector3 axis;
         float fAngle = 0.0f;
         r.GetAxisAngle(axis, fAngle);
         // The text is in degrees and the stored rotation in radians: 90 degrees about X reads
         // back as 1.5708.
         EXPECT_NEAR(fAngle, 1.5707964f, 1e-5f);
         EXPECT_TRUE(Near(axis, CZVector3(1, 0, 0)));
         EXPECT_EQ(e.GetFrame()->m_Origin, CZVector3(1, 2, 3));
       }},
      {"OriOnly=1&FarSearch=1", false, kZOk,
       [](const SZSnapEntry& e) {
         EXPECT_TRUE(e.HasFlag(kZSnapFlagOriOnly));
         EXPECT_TRUE(e.HasFlag(kZSnapFlagFarSearch));
       }},
      {"", false, kZFail, nullptr},  // one item that is not key=value
      {"Nature=Bogus", false, kZFail, nullptr},
      {"Colour=1", false, kZFail, nullptr},
      {"Nature=Line_FaceEdges2&EdgeDir=W", false, kZFail, nullptr},
      {"UnsnapDist=abc", false, kZFail, nullptr},
      // Items after a failure (applied from the last) keep their effect.
      {"Colour=1&SnapDist=2", false, kZFail,
       [](const SZSnapEntry& e) { EXPECT_FLOAT_EQ(e.GetSnapDistance(), 2.0f); }},
  };
  for (const SZCase& c : cases) {
    SZSnapEntry entry(c.bTarget);
    // Gives the cases one known nature to start from, so those without a Nature item do not depend
    // on the default.
    entry.SetNature(kZSnapPointAllCorners);
    EXPECT_EQ(Parse(entry, c.szDefinition), c.nResult) << c.szDefinition;
    // Runs after failed parses too, which lets a case look at what a partly applied definition
    // left behind.
    if (c.check) c.check(entry);
  }
  SZSnapEntry entry(false);
  entry.SetNature(kZSnapPointAllCorners);
  EXPECT_EQ(Parse(entry, "SnapDist=0.3"), kZOk);
  EXPECT_EQ(entry.GetNature(), kZSnapPointAllCorners);  // no Nature item: kept
  // This nature has no face argument, so the getter answers 7, outside the face codes 0 to 5.
  EXPECT_EQ(entry.GetParamLong(kZSnapSetBBoxFace), 7);
  // Asking for a distance as text gives a placeholder string, not a null pointer and not the
  // formatted number.
  EXPECT_STREQ(entry.GetParamString(kZSnapSetSnapDist), "<Unknown>");
  EXPECT_EQ(entry.GetParamType(9), kZValueEmpty);
}

TEST(SZSnapEntryTest, ArgumentsStayOffTheFirstFaceAxis) {
  // The face code modulo 3 is the face's axis. An axis that differs from it is returned unchanged,
  // as Z is for +X here. A clash moves on to the next axis: face 3 lies on X, so X becomes Y, and
  // for face 5 Z wraps round to X.
  EXPECT_EQ(ZOtherAxis(0, 2), 2);
  EXPECT_EQ(ZOtherAxis(3, 0), 1);
  EXPECT_EQ(ZOtherAxis(5, 2), 0);
  SZSnapEntry e(false);
  e.SetNature(kZSnapLineFaceEdges2);
  EXPECT_EQ(e.GetSecondArg(), 1);
  // Setters clamp values out of range instead of refusing them.
  e.SetParamLong(kZSnapSetEdgeDir, 9);  // clamped to Z
  EXPECT_EQ(e.GetSecondArg(), 2);
  e.SetParamLong(kZSnapSetBBoxFace, -4);  // clamped to +X: Z stays
  EXPECT_EQ(e.GetFirstArg(), 0);
  // The edge axis must lie in the face, so changing the face can change the axis chosen earlier.
  // The order of the two calls therefore affects the result.
  e.SetParamLong(kZSnapSetBBoxFace, 5);  // -Z: the edge axis moves to X
  EXPECT_EQ(e.GetFirstArg(), 5);
  EXPECT_EQ(e.GetSecondArg(), 0);
  e.SetParamLong(kZSnapSetBBoxFace1, 1);  // not a two-face nature
  EXPECT_EQ(e.GetFirstArg(), 5);
  // Neither value is taken and no error is raised: 13 is one past the last nature, and 0 leaves
  // the nature as it was too.
  e.SetParamLong(kZSnapSetNature, 13);
  e.SetParamLong(kZSnapSetNature, 0);
  EXPECT_EQ(e.GetNature(), kZSnapLineFaceEdges2);
  // NaN would make later distance comparisons false whichever way they are written, so it is
  // stored as 0.
  e.SetParamFloat(kZSnapSetUnsnapDist, std::nanf(""));
  EXPECT_EQ(e.GetUnsnapDistance(), 0.0f);
  EXPECT_EQ(e.GetTargetFaceCode(), 5);
}

// Turn and scale together show that features are built in local space and then transformed. The
// local corner (-1, -2, -3) becomes (12, -2, -3), and the face +X ends up at world y = 2.
TEST(SZSnapEntryTest, CachedFeaturesOfEveryNatureOnATurnedScaledBox) {
  CZMacroScene scene;
  // Local box (-1,-2,-3)..(1,2,3); world = (10 - y, 2x, z): scale x by 2, turn 90 degrees about Z, move by 10
  // in x.
  CZNullObject* pBox = scene.AddBox(CZVector3(10, 0, 0), CZVector3(2, 4, 6), true, true,
                                    CZVector3(0, 0, 1.5707964f), CZVector3(2, 1, 1));
  const CZBox3D* pLocal = pBox->GetBBox();
  struct SZCase {
    const char* szDefinition;
    std::vector<CZVector3> points;
    std::vector<ZSeg> lines;
  };
  // The four corners of the +Z face. The edges a-b and c-d run along local X, which is world Y
  // after the turn; b-d and a-c run along local Y.
  const CZVector3 a(8, -2, 3), b(8, 2, 3), c(12, -2, 3), d(12, 2, 3);
  const SZCase cases[] = {
      {"Nature=Point_AllCorners",
       {{8, -2, -3}, {8, -2, 3}, {8, 2, -3}, {8, 2, 3}, {12, -2, -3}, {12, -2, 3}, {12, 2, -3}, {12, 2, 3}},
       {}},
      {"Nature=Point_FaceCorners&BBoxFace=-Y", {{12, -2, -3}, {12, -2, 3}, {12, 2, -3}, {12, 2, 3}}, {}},
      {"Nature=Point_FaceMidEdges4&BBoxFace=+X", {{10, 2, 3}, {10, 2, -3}, {8, 2, 0}, {12, 2, 0}}, {}},
      // Applied from the last item: the face first, then the edge axis.
      {"Nature=Point_FaceMidEdges2&EdgeDir=X&BBoxFace=+Z", {{8, 0, 3}, {12, 0, 3}}, {}},
      {"Nature=Point_FaceMidEdges2&BBoxFace=+Z&EdgeDir=Y", {{10, -2, 3}, {10, 2, 3}}, {}},
      {"Nature=Point_SingleMidEdge&BBoxFace2=+Y&BBoxFace1=+X", {{8, 2, 0}}, {}},
      {"Nature=Point_FaceCenter&BBoxFace=-Z", {{10, 0, -3}}, {}},
      {"Nature=Point_Custom&PointPos=1 1 1", {{9, 2, 1}}, {}},
      {"Nature=Line_FaceEdges4&BBoxFace=+Z", {}, {{a, b}, {c, d}, {b, d}, {a, c}}},
      {"Nature=Line_FaceEdges2&EdgeDir=X&BBoxFace=+Z", {}, {{a, b}, {c, d}}},
      {"Nature=Line_SingleEdge&BBoxFace2=-Z&BBoxFace1=+X", {}, {{{12, 2, -3}, {8, 2, -3}}}},
      {"Nature=Line_FaceMiddleEdge&EdgeDir=X&BBoxFace=+Z", {}, {{{10, -2, 3}, {10, 2, 3}}}},
  };
  for (const SZCase& k : cases) {
    SZSnapEntry e(true);
    // UpdateGeometry needs the object for its transform, while the box it is given stays in local
    // space.
    e.SetObject(pBox);
    ASSERT_EQ(Parse(e, k.szDefinition), kZOk) << k.szDefinition;
    e.UpdateGeometry(pLocal);
    EXPECT_TRUE(SamePoints(e.GetPoints(), e.GetPointCount(), k.points)) << k.szDefinition;
    EXPECT_TRUE(SameLines(e.GetLines(), e.GetLineCount(), k.lines)) << k.szDefinition;
    // Point and line natures must leave the face cache invalid, so a caller cannot pick up a face
    // that was not computed.
    EXPECT_FALSE(e.IsFaceValid());
  }
  SZSnapEntry face(true);
  face.SetObject(pBox);
  ASSERT_EQ(Parse(face, "Nature=Face_SingleFace&BBoxFace=-X"), kZOk);
  face.UpdateGeometry(pLocal);
  ASSERT_TRUE(face.IsFaceValid());
  // Local x = -1 becomes world y = -2, and the turn takes the outward direction (-1, 0, 0) to (0,
  // -1, 0).
  EXPECT_TRUE(SamePoints(face.GetFace()->m_Corners, 4, {{8, -2, -3}, {8, -2, 3}, {12, -2, -3}, {12, -2, 3}}));
  EXPECT_TRUE(Near(face.GetFace()->m_Center, CZVector3(10, -2, 0)));
  EXPECT_TRUE(Near(face.GetFace()->m_Plane.m_Normal, CZVector3(0, -1, 0)));  // outward

  // A flat box: the edges across it have no length and do not count.
  CZNullObject* pFlat = scene.AddBox(CZVector3(), CZVector3(2, 4, 0));
  SZSnapEntry flat(false);
  flat.SetObject(pFlat);
  ASSERT_EQ(Parse(flat, "Nature=Line_FaceEdges4&BBoxFace=+X"), kZOk);
  flat.UpdateGeometry(pFlat->GetBBox());
  EXPECT_EQ(flat.GetLineCount(), 2);
  // Without a box (or object) the cache is empty.
  flat.UpdateGeometry(nullptr);
  EXPECT_EQ(flat.GetLineCount(), 0);
  EXPECT_EQ(flat.GetLines(), nullptr);
}

// Writes an entry once per build, cuts off the end that an older build did not write, and reads it
// back with that build's version. It works because the later fields are at the end of the record.
TEST(SZSnapEntryTest, StreamVersionGatesAndEveryNatureRoundTrips) {
  for (int32_t nNature = 0; nNature <= 12; ++nNature) {
    SZSnapEntry a(false);
    a.SetNature(nNature);
    a.SetSnapTypes("p q");
    a.SetParamFloat(kZSnapSetSnapDist, 0.5f);
    a.SetParamFloat(kZSnapSetDistRange, 2.0f);
    a.SetParamFloat(kZSnapSetUnsnapDist, 3.0f);
    // Only the custom nature stores a frame, so a position is set and compared for that one alone.
    if (nNature == kZSnapPointCustom) a.SetParamVct3(kZSnapSetPointPos, CZVector3(4, 5, 6));
    // Natures without a face ignore this and the next call. The read entry is therefore compared
    // with what a really holds and not with 4 and 2.
    a.SetParamLong(kZSnapSetBBoxFace, 4);
    a.SetParamLong(kZSnapSetBBoxFace2, 2);
    for (int16_t nBuild : {36, 45, 46}) {
      CZOMemoryStream out;
      ASSERT_EQ(a.Write(out), kZOk);
      std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
      // What an older writer left out.
      if (nBuild <= 45) bytes.resize(bytes.size() - 4);
      // Eight more bytes are the two floats before it, the snap distance among them, read only for
      // builds after 36. The cuts add up: for build 36 twelve bytes go in all.
      if (nBuild <= 36) bytes.resize(bytes.size() - 8);
      CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
      in.SetVersion(3, 0, nBuild, 0);
      SZSnapEntry b(false);
      ASSERT_EQ(b.Read(in), kZOk) << nNature << " " << nBuild;
      // Nothing may be left over: a gate that skipped a field still present would leave bytes
      // behind and shift whatever follows in a stream.
      EXPECT_EQ(in.GetBytesLeft(), 0);
      EXPECT_EQ(b.GetNature(), nNature);
      EXPECT_EQ(b.GetFirstArg(), a.GetFirstArg());
      EXPECT_EQ(b.GetSecondArg(), a.GetSecondArg());
      EXPECT_STREQ(b.GetSnapTypeText().GetText(), "p q");
      EXPECT_FLOAT_EQ(b.GetSnapDistance(), nBuild > 36 ? 0.5f : 1.0f);
      // Without its own value the unsnap distance takes the snap distance: 0.5 for build 45, and
      // the default 1 for build 36.
      EXPECT_FLOAT_EQ(b.GetUnsnapDistance(), nBuild > 45 ? 3.0f : b.GetSnapDistance());
      if (nNature == kZSnapPointCustom) {
        EXPECT_EQ(b.GetFrame()->m_Origin, CZVector3(4, 5, 6));
      }
    }
  }
  // Targets carry no distances.
  SZSnapEntry t(true);
  t.SetNature(kZSnapPointFaceCenter);
  CZOMemoryStream out;
  ASSERT_EQ(t.Write(out), kZOk);
  EXPECT_EQ(out.GetSize(), 4);  // flags, empty text, nature, face
  // In the layout above, the third byte is the nature. 13 is one past the last, and the bytes
  // after it let the read fail on the value and not for want of data.
  const uint8_t bad[] = {0, 0, 13, 0, 0, 0, 0};
  CZIMemoryStream in(bad, sizeof(bad));
  in.SetVersion(5, 1, 0, 0);
  SZSnapEntry e(false);
  EXPECT_EQ(e.Read(in), kZReadError);
}

// The candidate functions share two conditions, that an object is visible and carries macro data.
// Hidden and plain objects stand in the list to show that they are passed over without an error.
TEST(SZSnapEntryTest, CandidateFunctionsTakeVisibleMacroObjectsInOrder) {
  CZMacroScene scene;
  CZNullObject* pPlug = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  CZNullObject* pHidden = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  CZNullObject* pPlain = scene.AddBox(CZVector3(), CZVector3(1, 1, 1), false);
  CZNullObject* pUntyped = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  CZNullObject* pSocket = scene.AddBox(CZVector3(5, 0, 0), CZVector3(1, 1, 1));
  pHidden->SetFlag(kZObjFlagVisible, false);
  CZMacroScene::Info(pPlug)->SetSnapTypes("plug");
  CZMacroScene::Info(pHidden)->SetSnapTypes("plug");
  CZMacroScene::Info(pSocket)->SetSnapTypes("socket");
  CZMacroScene::Info(pSocket)->AddSnapEntry(true);
  CZMacroScene::Info(pSocket)->AddSnapEntry(true)->SetParamBool(kZSnapSetSticky, true);
  // The hidden box has matching types and a sticky target, so its absence from the results below
  // can only come from its visibility.
  CZMacroScene::Info(pHidden)->AddSnapEntry(true)->SetParamBool(kZSnapSetSticky, true);
  SZSnapEntry* pPlugEntry = CZMacroScene::Info(pPlug)->AddSnapEntry(false);
  SZSnapEntry* pHiddenEntry = CZMacroScene::Info(pHidden)->AddSnapEntry(false);

  CZObjectPtrFArray all;
  for (CZObject* p :
       {static_cast<CZObject*>(pSocket), static_cast<CZObject*>(pPlug), static_cast<CZObject*>(pHidden),
        static_cast<CZObject*>(pPlain), static_cast<CZObject*>(pUntyped)})
    all.Append(p);
  CZObjectPtrFArray out;
  ZFilterBySnapTypes(all, "plug socket", out);
  ASSERT_EQ(out.GetCount(), 2);
  // The result follows the order of the input list, not the order of the types in the text.
  EXPECT_EQ(out.GetAt(0), pSocket);
  EXPECT_EQ(out.GetAt(1), pPlug);
  // An empty text selects objects that have no types themselves; it does not select everything.
  // The output list is replaced, since the two earlier results are gone.
  ZFilterBySnapTypes(all, "", out);
  ASSERT_EQ(out.GetCount(), 1);
  EXPECT_EQ(out.GetAt(0), pUntyped);
  ZCollectStickyTargets(all, out);
  // One sticky target among several is enough, and the object is then listed once.
  ASSERT_EQ(out.GetCount(), 1);
  EXPECT_EQ(out.GetAt(0), pSocket);
  ZUpdateSnapGeometry(all);
  EXPECT_EQ(pPlugEntry->GetPointCount(), 8);
  // Hidden objects are skipped, so their entries keep an empty cache until they are shown and
  // updated.
  EXPECT_EQ(pHiddenEntry->GetPointCount(), 0);
  EXPECT_EQ(CZMacroScene::Info(pSocket)->GetTargetAt(0)->GetPointCount(), 8);
  // The last corner has the largest x, y and z: the centre (5, 0, 0) plus half the size of 1.
  EXPECT_TRUE(Near(CZMacroScene::Info(pSocket)->GetTargetAt(0)->GetPoints()[7], CZVector3(5.5f, 0.5f, 0.5f)));
  // Two entries share a type when both lists are empty or one text matches.
  SZSnapEntry x(false), y(true);
  EXPECT_TRUE(x.SharesSnapType(y));
  x.SetSnapTypes("a b");
  // An empty list is no wildcard: it matches another empty list, but not one that names types.
  EXPECT_FALSE(x.SharesSnapType(y));
  y.SetSnapTypes("c b");
  EXPECT_TRUE(x.SharesSnapType(y));
}
