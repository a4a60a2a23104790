/*
 * Exercises a geometry's vertex storage, change stamps, cached box, volume and centroid, marks,
 * links, separate positions, regeneration and marker drawing. Tests build a fresh CZTestGeometry
 * or CZTestGenerator, change it and compare what can be read back, so no state passes from one
 * test to the next. Writes are bracketed by BeginAccess and EndAccess, and the stamps rise when an
 * access ends, which is why stamps are compared as differences around it. Generators also defer
 * work: a parameter change only leaves regeneration pending, and a later read carries it out
 * unless the geometry is frozen.
 */
#include <gtest/gtest.h>

#include "CZGeometry.h"
#include "CZVector2.h"
#include "SZEntityAddr.h"
#include "ZGeometryTestTypes.h"

namespace {

// Snapshot of the seven counters. The order matters: the rise table below lists its columns in the
// same order, and other tests read n[0] as the vertex stamp and n[2] as the topology stamp.
struct SStamps {
  int32_t n[7];
  explicit SStamps(const CZGeometry& g)
      : n{g.GetVertexStamp(), g.GetSmoothingStamp(), g.GetTopologyStamp(), g.GetParamStamp(),
          g.GetColorStamp(),  g.GetTexCoordStamp(),  g.GetModeStamp()} {}
};

// The offsets fix the order: two floats of texture coordinate, four of colour from index 2, three
// of normal from 6 and three of position from 9.
TEST(CZGeometryTest, VertexRecordIsTwelveFloatsAndAPointer) {
  EXPECT_EQ(offsetof(SZVertex, u), 0u);
  EXPECT_EQ(offsetof(SZVertex, r), 2 * sizeof(float));
  EXPECT_EQ(offsetof(SZVertex, nx), 6 * sizeof(float));
  EXPECT_EQ(offsetof(SZVertex, x), 9 * sizeof(float));
  // The pointer is checked for alignment and not for an exact offset, because padding may precede
  // it. For the same reason the stride only has a lower bound.
  EXPECT_EQ(offsetof(SZVertex, pInfo) % sizeof(void*), 0u);
  EXPECT_GE(kZVertexStride, 12 * sizeof(float) + sizeof(void*));
}

TEST(CZGeometryTest, EachWriteWordRaisesItsCountersOncePerAccess) {
  // Word -> the rise of (vertex, smoothing, topology, param, colour, texcoord, mode).
  struct SCase {
    uint32_t nWord;
    // Several bits of one group still count as one write: 0x100 and 0xF00 both raise the vertex
    // counter by 1. The last word combines all groups and raises each counter once, while
    // 0x7071001 touches none.
    int32_t nRise[7];
  } cases[] = {
      {0x100, {1, 0, 0, 0, 0, 0, 0}},      {0xF00, {1, 0, 0, 0, 0, 0, 0}},
      {0x8000, {0, 0, 1, 0, 0, 0, 0}},     {0x10000000, {0, 1, 0, 0, 0, 0, 0}},
      {0x20000000, {0, 0, 0, 1, 0, 0, 0}}, {0x500000, {0, 0, 0, 0, 1, 0, 0}},
      {0x200000, {0, 0, 0, 0, 0, 1, 0}},   {0x40000000, {0, 0, 0, 0, 0, 0, 1}},
      {0x80000000, {0, 0, 0, 0, 0, 0, 0}}, {0x2000000, {0, 0, 0, 0, 0, 0, 0}},
      {0x7071001, {0, 0, 0, 0, 0, 0, 0}},  {0xF0708F00, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.nWord);
    CZTestGeometry g;
    g.SetFrozen(true);  // no regeneration noise
    // Taken after freezing, so a counter moved by SetFrozen itself does not show up in the
    // difference.
    SStamps before(g);
    g.BeginAccess(c.nWord);
    g.EndAccess();
    SStamps after(g);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(after.n[k] - before.n[k], c.nRise[k]) << "counter " << k;
  }
}

TEST(CZGeometryTest, NestedAccessesApplyOnlyTheirOwnWord) {
  CZTestGeometry g;
  g.AddVertices(2);
  // These three calls together clear the cache flags that adding vertices left dirty. Without them
  // the later check that a topology write leaves the caches valid could not tell anything.
  g.ComputeBoundingBox();
  g.UpdateBoxVolume();
  g.ComputeCentroid();
  ASSERT_EQ(g.GetFlags() & kZGeomCachesDirty, 0);
  SStamps start(g);
  g.BeginAccess(0x100);
  g.BeginAccess(0x8000);
  g.EndAccess();  // inner: topology only
  // The outer word 0x100 is still open here, so its vertex rise must not have happened yet. Only
  // the inner 0x8000 has been applied, and it leaves the caches valid.
  SStamps inner(g);
  EXPECT_EQ(inner.n[2], start.n[2] + 1);
  EXPECT_EQ(inner.n[0], start.n[0]);
  EXPECT_EQ(g.GetFlags() & kZGeomCachesDirty, 0);
  EXPECT_EQ(g.GetAccessDepth(), 1);
  g.EndAccess();  // outer: positions
  SStamps outer(g);
  EXPECT_EQ(outer.n[0], start.n[0] + 1);
  EXPECT_EQ(outer.n[2], start.n[2] + 1);
  // Comparing with the full mask requires every dirty bit to be set, not just one of them.
  EXPECT_EQ(g.GetFlags() & kZGeomCachesDirty, kZGeomCachesDirty);
  EXPECT_EQ(g.GetAccessDepth(), 0);
  g.EndAccess();  // unbalanced: ignored
  EXPECT_EQ(SStamps(g).n[0], outer.n[0]);
}

TEST(CZGeometryTest, EmptyGeometryHasEmptyBoxZeroVolumeAndOriginCentroid) {
  CZTestGeometry g;
  const CZBox3D& box = g.GetBoundingBox();
  EXPECT_TRUE(box.IsEmpty());
  // An empty box is stored inverted, with its minimum of 0.01 above its maximum of -0.01. The
  // volume must still come out as 0 and not as a product of these negative extents.
  EXPECT_FLOAT_EQ(box.m_Min[0], 0.01f);
  EXPECT_FLOAT_EQ(box.m_Max[0], -0.01f);
  g.UpdateBoxVolume();
  g.ComputeCentroid();
  EXPECT_EQ(g.GetVolume(), 0.0f);
  EXPECT_TRUE(g.GetCentroid().IsZero());
}

TEST(CZGeometryTest, BoxVolumeAndCentroidOfPositions) {
  CZTestGeometry g;
  g.AddVertices(3);  // (0,0,0), (1,2,3), (2,4,6)
  const CZBox3D& box = g.GetBoundingBox();
  EXPECT_FLOAT_EQ(box.m_Max[2], 6.0f);
  g.UpdateBoxVolume();
  // The box runs from the origin to (2,4,6), so the volume is 48.
  EXPECT_FLOAT_EQ(g.GetVolume(), 2.0f * 4.0f * 6.0f);
  g.ComputeCentroid();
  // Mean of the y values: (0 + 2 + 4) / 3 = 2.
  EXPECT_FLOAT_EQ(g.GetCentroid()[1], 2.0f);
  // A position write marks the caches dirty again.
  CZVector3 p(-1.0f, 0.0f, 0.0f);
  g.SetParamVct3At(kZParamVertexPosition, 0, 0, p);
  // No ComputeBoundingBox call is needed after the write: the getter notices the dirty flag and
  // rebuilds the box before returning it.
  EXPECT_FLOAT_EQ(g.GetBoundingBox().m_Min[0], -1.0f);
}

TEST(CZGeometryTest, InsertVerticesMovesMarksLinksAndTellsOwners) {
  CZOffsetRecorder recorder;
  CZTestShape shape;
  CZTestGeometry g;
  g.AddOwner(&shape);
  g.AddVertices(4);
  // Drops whatever adding the first four vertices reported, so that exactly one call can be
  // expected after the insertion.
  recorder.m_Calls.clear();
  g.SetParamChanged(kZParamVertexPosition, 1);
  g.SetParamChanged(kZParamVertexAll, 3);
  SZEntityAddr link0, link1, link3;
  link0.Link(&g, kZParamVertexPosition, 0);
  link1.Link(&g, kZParamVertexPosition, 1);
  link3.Link(&g, kZParamVertexAll, 3);

  // Three vertices go in before index 1. Index 0 stays, old index 1 becomes 4 and old index 3
  // becomes 6; marks and links have to follow the same shift.
  g.InsertVertices(3, 1);
  ASSERT_EQ(g.GetVertexCount(), 7);
  EXPECT_TRUE(g.IsParamChanged(kZParamVertexPosition, 4));
  // Index 1 now belongs to a new vertex, so the mark must have moved away and not been duplicated.
  EXPECT_FALSE(g.IsParamChanged(kZParamVertexPosition, 1));
  EXPECT_TRUE(g.IsParamChanged(kZParamVertexAll, 6));
  EXPECT_EQ(link0.m_nIndex, 0);
  EXPECT_EQ(link1.m_nIndex, 4);
  EXPECT_EQ(link3.m_nIndex, 6);
  // Old vertices keep their data; new ones start with alpha 1 and zeros.
  EXPECT_EQ(g.GetVertices()[4].x, 1.0f);
  // Old vertex 3 was (3,6,9), and it is now found at index 6.
  EXPECT_EQ(g.GetVertices()[6].z, 9.0f);
  EXPECT_EQ(g.GetVertices()[2].x, 0.0f);
  EXPECT_EQ(g.GetVertices()[2].a, 1.0f);
  // An inserted vertex gets its own info record with no marks. Index 2 is the middle of the new
  // range 1 to 3.
  ASSERT_NE(g.GetVertices()[2].pInfo, nullptr);
  EXPECT_EQ(g.GetVertices()[2].pInfo->nMarks, 0);
  // Owners hear about the whole batch in one call with a count of 3, not in one call per vertex.
  ASSERT_EQ(recorder.m_Calls.size(), 1u);
  EXPECT_EQ(recorder.m_Calls[0].pObject, &shape);
  EXPECT_EQ(recorder.m_Calls[0].nCount, 3);
  EXPECT_TRUE(recorder.m_Calls[0].bGrow);
  link0.Unlink();
  link1.Unlink();
  link3.Unlink();
}

TEST(CZGeometryTest, InsertVerticesRejectsBadPlacesAndKeepsSeparatePositionsAroundTheGap) {
  CZTestGeometry g;
  g.AddVertices(2);
  // With two vertices, place 5 lies past the end. The next call has a negative count. Both leave
  // the geometry unchanged.
  g.InsertVertices(1, 5);
  g.InsertVertices(-1, 0);
  EXPECT_EQ(g.GetVertexCount(), 2);
  g.AllocSeparatePositions();
  // The separate array has to open the same gap as the vertices: entry 0 stays and old entry 1,
  // with x = 1, ends up at index 3.
  g.InsertVertices(2, 1);
  ASSERT_EQ(g.GetVertexCount(), 4);
  EXPECT_EQ(g.GetSeparatePositions()[0][0], 0.0f);
  EXPECT_EQ(g.GetSeparatePositions()[3][0], 1.0f);
}

TEST(CZGeometryTest, RemoveVertexDropsItsLinksRenumbersLaterOnesAndLowersMarkCount) {
  CZOffsetRecorder recorder;
  CZTestShape shape;
  CZTestGeometry g;
  g.AddOwner(&shape);
  g.AddVertices(3);
  g.SetParamChanged(kZParamVertexPosition, 1);
  g.SetParamChanged(kZParamVertexPosition, 2);
  EXPECT_EQ(g.GetMarkedCount(), 2);
  SZEntityAddr gone, later;
  gone.Link(&g, kZParamVertexPosition, 1);
  later.Link(&g, kZParamVertexPosition, 2);
  recorder.m_Calls.clear();
  // Vertex 2 moves down to index 1 and takes its mark and link along. The mark of the removed
  // vertex is subtracted from the count, which falls from 2 to 1, and its link is cut so that it
  // cannot point at the vertex that slid into its place.
  g.RemoveVertex(1);
  EXPECT_EQ(g.GetVertexCount(), 2);
  EXPECT_FALSE(gone.IsLinked());
  EXPECT_EQ(later.m_nIndex, 1);
  EXPECT_EQ(g.GetMarkedCount(), 1);
  EXPECT_TRUE(g.IsParamChanged(kZParamVertexPosition, 1));
  EXPECT_EQ(g.GetVertices()[1].x, 2.0f);
  ASSERT_EQ(recorder.m_Calls.size(), 1u);
  EXPECT_FALSE(recorder.m_Calls[0].bGrow);
  // The surviving link is released before all vertices go, so the last part concerns marks alone.
  later.Unlink();
  // Vertex 1 still carries a mark here, so the count must drop from 1 to 0 along with the
  // vertices.
  g.RemoveAllVertices();
  EXPECT_EQ(g.GetMarkedCount(), 0);
  EXPECT_FALSE(g.HasChangedParams());
}

TEST(CZGeometryTest, MarksCountOnceAndIgnoreBadIndices) {
  CZTestGeometry g;
  g.AddVertices(2);
  g.SetParamChanged(kZParamVertexColor, 0);
  g.SetParamChanged(kZParamVertexColor, 0);
  // Index 7 does not exist among two vertices, and the repeated mark on vertex 0 is already set.
  // Of the three calls only the first one counts.
  g.SetParamChanged(kZParamVertexColor, 7);
  EXPECT_EQ(g.GetMarkedCount(), 1);
  EXPECT_TRUE(g.HasChangedParams());
  g.ClearParamChanged(kZParamVertexColor, 0);
  // Clearing a mark that is no longer set must not take the count below zero.
  g.ClearParamChanged(kZParamVertexColor, 0);
  EXPECT_EQ(g.GetMarkedCount(), 0);
  EXPECT_FALSE(g.HasChangedParams());
  // The all-mark is a mark only, not counted.
  g.SetParamChanged(kZParamVertexAll, 1);
  EXPECT_EQ(g.GetMarkedCount(), 0);
  EXPECT_TRUE(g.IsParamChanged(kZParamVertexAll, 1));
}

// Matching does not follow numeric closeness: 10300002 matches 10300006 but not 10300004. The pair
// 10300000 and 10300009 is tried in both orders, since the answer must not depend on which ID
// comes first.
TEST(CZGeometryTest, ParamIDsMatchTable) {
  CZTestGeometry g;
  struct SCase {
    int32_t a, b;
    bool bMatch;
  } cases[] = {
      {10300000, 10300009, true}, {10300000, 10300010, false}, {10300009, 10300000, true},
      {10300002, 10300006, true}, {10300007, 10300003, true},  {10300004, 10300008, true},
      {10300005, 10300009, true}, {10300002, 10300004, false}, {-2, 10300010, true},
      {10300001, 10300001, true}, {10300006, 10300010, false},
  };
  for (const SCase& c : cases) EXPECT_EQ(g.ParamIDsMatch(c.a, c.b), c.bMatch) << c.a << " " << c.b;
}

TEST(CZGeometryTest, UnpublishedColoursAndCoordinatesReadZeroAndIgnoreWrites) {
  CZTestGeometry g;
  g.AddVertices(2);
  // Starts at a value no getter here returns, so the comparison with black shows that the getter
  // really wrote its result.
  CZColor color(0.5f, 0.5f, 0.5f, 0.5f);
  g.SetParamColorAt(kZParamVertexColor, 0, 0, CZColor(1.0f, 1.0f, 1.0f, 1.0f));
  g.GetParamColorAt(kZParamVertexColor, 0, 0, color);
  // The white colour written before publishing was dropped. The fallback is black with alpha 1,
  // not all zeros.
  EXPECT_TRUE(color.Equals(CZColor(0.0f, 0.0f, 0.0f, 1.0f)));
  g.PublishColors();
  g.SetParamColorAt(kZParamVertexColor, 1, 0, CZColor(0.25f, 0.5f, 0.75f, 1.0f));
  g.GetParamColorAt(kZParamVertexColor, 1, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.25f, 0.5f, 0.75f, 1.0f)));
  // Index 9 is out of range and gives the same fallback as an unpublished colour.
  g.GetParamColorAt(kZParamVertexColor, 9, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.0f, 0.0f, 0.0f, 1.0f)));
  // New vertices of a geometry with published colours start light grey.
  g.InsertVertices(1, 2);
  g.GetParamColorAt(kZParamVertexColor, 2, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.8f, 0.8f, 0.8f, 1.0f)));

  // The nines play the same part as the odd start colour above: a zero afterwards proves that the
  // getter filled the output.
  CZVector2 uv(9.0f, 9.0f);
  g.GetParamVct2At(kZParamVertexTexCoord, 0, 0, uv);
  EXPECT_EQ(uv[0], 0.0f);
  CZVector3 p(9.0f, 9.0f, 9.0f);
  g.GetParamVct3At(kZParamVertexPosition, -1, 0, p);
  EXPECT_TRUE(p.IsZero());
  EXPECT_EQ(g.GetParamLong(kZParamVertexCount, 0), 3);
  // A per-vertex parameter has as many elements as there are vertices, now 2 + 1 = 3. The frozen
  // flag belongs to the whole geometry and has one.
  EXPECT_EQ(g.GetParamElemCount(kZParamVertexColor), 3);
  EXPECT_EQ(g.GetParamElemCount(kZParamFrozen), 1);
}

TEST(CZGeometryTest, PositionListGetterAndSetter) {
  CZTestGeometry g;
  g.AddVertices(3);
  CZVector3PtrArray list;
  // An entry already in the list is replaced and not kept: the count afterwards is 3, not 4.
  list.Append(new CZVector3(7.0f, 7.0f, 7.0f));
  g.GetParamGeom(kZParamVertexPositions, 0, list);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ((*list.GetAt(2))[2], 6.0f);
  list.GetAt(0)->Set(-5.0f, 0.0f, 0.0f);
  delete list.GetAt(2);
  // The slot must be emptied after the delete, because the list is asked to delete its entries at
  // the end and would otherwise free this vector twice.
  list.SetAt(2, nullptr);
  CZVector3PtrArray shortList;
  shortList.Append(new CZVector3(-1.0f, -1.0f, -1.0f));
  // A list shorter than the vertex array changes only the vertices it covers. Vertex 0 takes the
  // new position and vertex 1 keeps x = 1.
  g.SetParamGeom(kZParamVertexPositions, 0, shortList);
  EXPECT_EQ(g.GetVertices()[0].x, -1.0f);
  EXPECT_EQ(g.GetVertices()[1].x, 1.0f);
  list.DeleteAllAndFree();
  shortList.DeleteAllAndFree();
}

TEST(CZGeometryTest, SeparatePositionsCommitAndRefresh) {
  CZTestGeometry g;
  g.AddVertices(2);
  g.AllocSeparatePositions();
  ASSERT_TRUE(g.UsesSeparatePositions());
  // Edits in the separate array stay there until they are committed. The commit copies them into
  // the vertices and counts as one position write.
  g.GetSeparatePositions()[1].Set(5.0f, 5.0f, 5.0f);
  int32_t nStamp = g.GetVertexStamp();
  g.CommitSeparatePositions();
  EXPECT_EQ(g.GetVertices()[1].y, 5.0f);
  EXPECT_EQ(g.GetVertexStamp(), nStamp + 1);
  // The opposite direction: the vertex is changed directly, and the refresh copies it out to the
  // separate array.
  g.GetVertices()[0].x = 3.0f;
  g.RefreshSeparatePositions();
  EXPECT_EQ(g.GetSeparatePositions()[0][0], 3.0f);
  g.FreeSeparatePositions();
  EXPECT_FALSE(g.UsesSeparatePositions());
  EXPECT_EQ(g.GetSeparatePositions(), nullptr);
}

TEST(CZGeometryTest, CopyLeavesNoRegenerationPendingAndSamePositions) {
  CZTestGenerator source;
  source.SetSize(2.0f);
  // The read is needed before copying, because SetSize alone produces no vertices. The mark is
  // also set only after they exist.
  source.GetBoundingBox();  // generates
  source.SetParamChanged(kZParamVertexPosition, 1);
  CZTestGenerator copy;
  copy.CopyFrom(&source);
  EXPECT_TRUE(copy.HasSamePositions(&source));
  // The copy received its vertices as data, so its own generator has not run even though its
  // positions already match.
  EXPECT_EQ(copy.m_nGenerateCalls, 0);
  EXPECT_EQ(copy.GetMarkedCount(), 1);
  EXPECT_TRUE(copy.IsParamChanged(kZParamVertexPosition, 1));
  EXPECT_EQ(copy.GetParamStamp(), 2);  // unfrozen + the copy's own rise
  // The copy remains a working generator: its next size change leads to one run at the next read,
  // after which it differs from the source.
  copy.SetSize(3.0f);
  copy.GetBoundingBox();
  EXPECT_EQ(copy.m_nGenerateCalls, 1);
  EXPECT_FALSE(copy.HasSamePositions(&source));
}

TEST(CZGeometryTest, TwoParameterChangesAndOneReadRegenerateOnce) {
  CZTestGenerator g;
  g.SetSize(2.0f);
  g.SetSize(3.0f);
  // Setting a parameter only leaves the work pending. Both changes are covered by the single run
  // that the access with read bit 0x1 starts, and that run uses the last size, 3.
  EXPECT_EQ(g.m_nGenerateCalls, 0);
  g.BeginAccess(0x1);
  g.EndAccess();
  EXPECT_EQ(g.m_nGenerateCalls, 1);
  // Generating makes accesses of its own; these must not start a second generation inside the
  // first.
  EXPECT_EQ(g.m_nReentries, 0);
  EXPECT_EQ(g.GetRegenCount(), 1);
  EXPECT_FLOAT_EQ(g.GetVertices()[0].x, 3.0f);
  // Further reads and writes without a parameter change do not regenerate.
  g.BeginAccess(0x101);
  g.EndAccess();
  g.GetBoundingBox();
  EXPECT_EQ(g.m_nGenerateCalls, 1);
  // A word without read bits never regenerates.
  g.SetSize(4.0f);
  g.BeginAccess(0x100);
  g.EndAccess();
  EXPECT_EQ(g.m_nGenerateCalls, 1);
  // The change to size 4 is still pending from above. Adding an explicit request does not double
  // the work: one read brings the total from 1 to 2.
  g.SetRegenPending();
  g.GetBoundingBox();
  EXPECT_EQ(g.m_nGenerateCalls, 2);
}

TEST(CZGeometryTest, FrozenGeneratorKeepsItsDataAndUnfreezingRegenerates) {
  CZTestGenerator g;
  g.SetSize(1.0f);
  g.GetBoundingBox();
  ASSERT_EQ(g.m_nGenerateCalls, 1);
  // Writing one position freezes the generated geometry first.
  g.SetParamVct3At(kZParamVertexPosition, 0, 0, CZVector3(9.0f, 0.0f, 0.0f));
  EXPECT_TRUE(g.IsFrozen());
  // The new size is remembered but not acted on while frozen, so the hand-written x = 9 survives
  // the read. Once unfrozen, the next read generates with size 5 and overwrites it.
  g.SetSize(5.0f);
  g.GetBoundingBox();
  EXPECT_EQ(g.m_nGenerateCalls, 1);
  EXPECT_EQ(g.GetVertices()[0].x, 9.0f);
  g.SetParamBool(kZParamFrozen, false);
  g.GetBoundingBox();
  EXPECT_EQ(g.m_nGenerateCalls, 2);
  EXPECT_FLOAT_EQ(g.GetVertices()[0].x, 5.0f);
}

TEST(CZGeometryTest, DeferredLoadParameterDrivesPhaseTwoBit) {
  CZTestGeometry g;
  EXPECT_FALSE(g.GetParamBool(kZParamDeferredLoad));
  g.SetParamBool(kZParamDeferredLoad, true);
  EXPECT_TRUE(g.GetParamBool(kZParamDeferredLoad));
  // Deferred loading adds bit 0x04 to the standing 0x02. Switching it off removes that bit alone.
  EXPECT_EQ(g.GetLoadPhaseMask(), 0x06);
  g.SetParamBool(kZParamDeferredLoad, false);
  EXPECT_EQ(g.GetLoadPhaseMask(), 0x02);
  g.SetParamLong(kZParamEntityMode, 0, 2);
  // Mode 7 is refused and leaves the earlier value 2 in place.
  g.SetParamLong(kZParamEntityMode, 0, 7);
  EXPECT_EQ(g.GetParamLong(kZParamEntityMode, 0), 2);
}

TEST(CZGeometryTest, VertexMarkersColourByMarksAndOwner) {
  CZTestGeometry g;
  g.AddVertices(3);
  g.PublishColors();
  g.SetParamChanged(kZParamVertexColor, 1);
  g.SetParamChanged(kZParamVertexAll, 2);
  SZDisplayOptions options;
  // The same geometry is drawn twice, since marks have different colours depending on this flag.
  for (bool bFirst : {true, false}) {
    CZRecordingGraphPort port;
    g.DrawVertexMarkers(&port, options, bFirst);
    ASSERT_EQ(port.m_Points.size(), 3u);
    EXPECT_EQ(port.m_Calls.front(), "PointSize 6");
    EXPECT_EQ(port.m_Calls.back(), "PointSize 1");
    const float kUnmarked[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Rows are indexed by bFirst, so row 0 is for false. A partly marked vertex is green or
    // yellow, a fully marked one red or orange; an unmarked one is blue in both passes.
    const float kPart[2][4] = {{0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}};
    const float kFull[2][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.0f, 1.0f}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(port.m_Points[0].fRGBA[k], kUnmarked[k]);
      EXPECT_EQ(port.m_Points[1].fRGBA[k], kPart[bFirst][k]);
      EXPECT_EQ(port.m_Points[2].fRGBA[k], kFull[bFirst][k]);
    }
    EXPECT_EQ(port.m_Points[2].fXYZ[1], 4.0f);
  }
  CZTestGenerator generated;
  generated.SetSize(1.0f);
  CZRecordingGraphPort port;
  generated.DrawVertexMarkers(&port, options, true);
  ASSERT_FALSE(port.m_Points.empty());
  // Unmarked points of a generator that is not frozen use another colour than the blue of plain
  // geometry.
  EXPECT_FLOAT_EQ(port.m_Points[0].fRGBA[0], 0.2f);
  EXPECT_FLOAT_EQ(port.m_Points[0].fRGBA[1], 0.7f);
}

TEST(CZGeometryTest, VertexMarkersInThePickingPassNameEachVertex) {
  CZTestGeometry g;
  g.AddVertices(2);
  SZDisplayOptions options;
  options.m_nPass = kZDisplayPassPicking;
  CZRecordingGraphPort port;
  g.DrawVertexMarkers(&port, options, true);
  // Each vertex is drawn in a point group of its own, with its index loaded as the name just
  // before. The pushed -1 is replaced by the first load, and the pop leaves the name stack as it
  // was.
  std::vector<std::string> expected = {"PointSize 6", "Push -1", "Load 0", "BeginPoints",
                                       "Vertex",      "End",     "Load 1", "BeginPoints",
                                       "Vertex",      "End",     "Pop",    "PointSize 1"};
  EXPECT_EQ(port.m_Calls, expected);
}

TEST(CZGeometryTest, DisplayColourComesFromTheSharedMaterial) {
  CZTestMaterial red(CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  CZTestMaterial blue(CZColor(0.0f, 0.0f, 1.0f, 1.0f));
  CZTestShape a(&red), b(&red), c(&blue);
  CZTestGeometry g;
  // Without owners there is no material to ask, so a neutral grey is used.
  EXPECT_TRUE(g.GetDisplayColor().Equals(CZColor(0.7f, 0.7f, 0.7f, 1.0f)));
  g.AddOwner(&a);
  g.AddOwner(&b);
  EXPECT_EQ(g.GetCommonMaterial(), &red);
  EXPECT_TRUE(g.GetDisplayColor().Equals(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  g.AddOwner(&c);
  // One owner with a different material is enough to lose the common one, and the display colour
  // falls back to grey.
  EXPECT_EQ(g.GetCommonMaterial(), nullptr);
  EXPECT_TRUE(g.GetDisplayColor().Equals(CZColor(0.7f, 0.7f, 0.7f, 1.0f)));
}

}  // namespace

TEST(CZGeometryTest, AppendPointAddsOneVertexWithItsSeparatePosition) {
  for (bool bSeparate : {false, true}) {
    CZTestGeometry g;
    g.AddVertices(2);
    if (bSeparate) g.AllocSeparatePositions();
    const int32_t nTopology = g.GetTopologyStamp();
    // The return value is the index of the new vertex, which equals the count before the call.
    EXPECT_EQ(g.AppendPoint(CZVector3(1, -2, 3)), 2);
    ASSERT_EQ(g.GetVertexCount(), 3);
    const SZVertex& v = g.GetVertices()[2];
    EXPECT_EQ(CZVector3(v.x, v.y, v.z), CZVector3(1, -2, 3));
    // Inside one generating access: the topology changed once.
    EXPECT_EQ(g.GetTopologyStamp(), nTopology + 1);
    EXPECT_EQ(g.GetAccessDepth(), 0);
    if (bSeparate) {
      // The point has to reach both stores when a separate array exists. Without one, appending
      // must not create it.
      EXPECT_EQ(g.GetSeparatePositions()[2], CZVector3(1, -2, 3));
    } else {
      EXPECT_EQ(g.GetSeparatePositions(), nullptr);
    }
  }
}
