/*
 * Checks that geometries and meshes survive being written to memory streams and read back, and
 * that damaged bytes end as read errors. Written runs a write function on a configured stream and
 * returns the bytes; ReadInto feeds bytes, often built by hand with Put32 and PutFloat, to an
 * object's ReadData. Both sides need matching versions for the layout to agree. Geometry can
 * travel in the main chunk through WriteData and ReadData, or in load phase 2 through
 * WritePhaseData and ReadPhaseData, with a placeholder in the chunk until the phase arrives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CZGeomUniverseMgr.h"
#include "CZIStream.h"
#include "CZMeshLowRes.h"
#include "CZOStream.h"
#include "CZVector2.h"
#include "ZGeometryTestTypes.h"

namespace {

typedef std::vector<uint8_t> Bytes;

class CZPlainMesh : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9004, CZMeshSurface)
};

// Least significant byte first whatever the host's order: 3 becomes 03 00 00 00.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// memcpy takes the float's bit pattern; a plain conversion would store the value as an integer.
void PutFloat(Bytes& b, float f) {
  uint32_t v = 0;
  std::memcpy(&v, &f, sizeof v);
  Put32(b, v);
}

// The entity part of an unnamed entity without custom parameters.
const Bytes kEntityPrefix = {0x01, 0x00};

// Serves readers and writers alike. The version has to be set before any data moves, since it
// decides the layout, as the build 800 and 809 cases show.
template <class Stream>
void Configure(Stream& s, int32_t nMode = 0, int16_t nBuild = 94, int16_t nMajor = 5) {
  s.SetVersion(nMajor, 0, nBuild, 0);
  s.SetStreamMode(nMode);
}

template <class Write>
Bytes Written(Write write, int32_t nMode = 0) {
  CZOMemoryStream out;
  Configure(out, nMode);
  EXPECT_EQ(write(out), kZOk);
  return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

int ReadInto(CZEntity& entity, const Bytes& bytes, int16_t nBuild = 94, int16_t nMajor = 5) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  Configure(in, 0, nBuild, nMajor);
  return entity.ReadData(in);
}

TEST(CZGeometryStreamTest, PlainGeometryRoundTripsWithColoursAndCoordinates) {
  CZTestGeometry g;
  g.AddVertices(3);
  g.PublishColors();
  g.PublishTexCoords();
  g.SetParamColorAt(kZParamVertexColor, 1, 0, CZColor(0.25f, 0.5f, 0.75f, 1.0f));
  g.SetParamVct2At(kZParamVertexTexCoord, 2, 0, CZVector2(0.5f, 0.125f));
  Bytes bytes = Written([&](CZOStream& s) { return g.WriteData(s); });
  // Flags: colours, coordinates, stored; then 3 vertices of 9 floats.
  ASSERT_EQ(bytes.size(), kEntityPrefix.size() + 1 + 4 + 3 * 36);
  // A vertex is 3 + 4 + 2 floats, 36 bytes, which makes 2 + 1 + 4 + 108 = 115 in all. 0x46 is 0x40
  // for stored vertices plus the bits for colours and coordinates.
  EXPECT_EQ(bytes[2], 0x46);

  CZTestGeometry back;
  ASSERT_EQ(ReadInto(back, bytes), kZOk);
  EXPECT_TRUE(back.HasSamePositions(&g));
  EXPECT_TRUE(back.AreColorsPublished());
  CZColor color;
  back.GetParamColorAt(kZParamVertexColor, 1, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.25f, 0.5f, 0.75f, 1.0f)));
  CZVector2 uv;
  back.GetParamVct2At(kZParamVertexTexCoord, 2, 0, uv);
  EXPECT_EQ(uv[1], 0.125f);
}

TEST(CZGeometryStreamTest, GeneratedUnfrozenGeometryStoresNoVerticesAndRegeneratesAfterReading) {
  CZTestGenerator g;
  g.SetSize(2.0f);
  // Asking for the box makes the generator build its 4 vertices, so there is something that could
  // be stored.
  g.GetBoundingBox();
  ASSERT_EQ(g.GetVertexCount(), 4);
  Bytes bytes = Written([&](CZOStream& s) { return g.WriteData(s); });
  // Geometry flags with nothing stored, single-sided, three modes, two
  // angles, smoothing flags and "no faces".
  ASSERT_EQ(bytes.size(), kEntityPrefix.size() + 1 + 1 + 3 + 8 + 1 + 1);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes.back(), 0x00);

  CZTestGenerator back;
  // The size is not among the stored bytes, so the reader needs it before it regenerates.
  back.m_fSize = 2.0f;
  ASSERT_EQ(ReadInto(back, bytes), kZOk);
  EXPECT_EQ(back.GetVertexCount(), 0);
  EXPECT_EQ(back.m_nGenerateCalls, 0);
  back.GetBoundingBox();
  EXPECT_EQ(back.m_nGenerateCalls, 1);
  EXPECT_TRUE(back.HasSamePositions(&g));
  EXPECT_EQ(back.GetTriangleCount(), 2);
}

TEST(CZGeometryStreamTest, FrozenGeneratedGeometryStoresItsVertices) {
  CZTestGenerator g;
  g.SetSize(1.0f);
  g.GetBoundingBox();
  g.SetFrozen(true);
  Bytes bytes = Written([&](CZOStream& s) { return g.WriteData(s); });
  EXPECT_EQ(bytes[2], 0x50);  // frozen, stored
  CZTestGenerator back;
  // No size is set on this one: the positions have to come from the stream.
  ASSERT_EQ(ReadInto(back, bytes), kZOk);
  EXPECT_TRUE(back.IsFrozen());
  EXPECT_EQ(back.GetTriangleCount(), 2);
  back.GetBoundingBox();
  EXPECT_EQ(back.m_nGenerateCalls, 0);
  EXPECT_TRUE(back.HasSamePositions(&g));
}

TEST(CZGeometryStreamTest, PlainGeometryWithoutTheSeventhFlagStillReadsItsVertices) {
  Bytes bytes = kEntityPrefix;
  // The stored flag is clear, but a plain geometry has nothing to regenerate from, so its vertices
  // still follow. Without colours and coordinates a vertex is 3 floats.
  bytes.push_back(0x00);
  Put32(bytes, 2);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) PutFloat(bytes, f);
  CZTestGeometry g;
  ASSERT_EQ(ReadInto(g, bytes), kZOk);
  ASSERT_EQ(g.GetVertexCount(), 2);
  EXPECT_EQ(g.GetVertices()[1].z, 6.0f);
  EXPECT_FALSE(g.IsFrozen());
}

TEST(CZGeometryStreamTest, HostileVertexCountsAreReadErrors) {
  // As signed numbers the first two are -1 and the smallest integer, and the third is the largest.
  // 3 is merely one too many: 36 bytes claimed, 24 present.
  for (uint32_t nCount : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 3u}) {
    SCOPED_TRACE(nCount);
    Bytes bytes = kEntityPrefix;
    bytes.push_back(0x40);
    Put32(bytes, nCount);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) PutFloat(bytes, f);  // two vertices
    CZTestGeometry g;
    EXPECT_EQ(ReadInto(g, bytes), kZReadError);
    EXPECT_EQ(g.GetVertexCount(), 0);
  }
}

TEST(CZGeometryStreamTest, SeparatePositionsAreWrittenInPlaceOfTheVertices) {
  CZTestGeometry g;
  g.AddVertices(2);
  g.AllocSeparatePositions();
  // Only the separate array is changed, so the -7 in the vertices read back shows which array was
  // written.
  g.GetSeparatePositions()[1].Set(-7.0f, 0.0f, 0.0f);
  Bytes bytes = Written([&](CZOStream& s) { return g.WriteData(s); });
  CZTestGeometry back;
  ASSERT_EQ(ReadInto(back, bytes), kZOk);
  EXPECT_TRUE(back.UsesSeparatePositions());
  EXPECT_EQ(back.GetVertices()[1].x, -7.0f);
  EXPECT_EQ(back.GetSeparatePositions()[1][0], -7.0f);
}

TEST(CZGeometryStreamTest, PhaseTwoOfTheGeometryRoundTrips) {
  CZTestGeometry g;
  g.AddVertices(3);
  CZOMemoryStream out;
  Configure(out);
  // Phase 3 has nothing to write, and the size check below proves that it left no bytes: 1 + 4 +
  // 36 = 41 come from phase 2 alone.
  EXPECT_EQ(g.WritePhaseData(out, 3, 0, 0, nullptr), kZNothingToDo);
  ASSERT_EQ(g.WritePhaseData(out, 2, 0, 0, nullptr), kZOk);
  Bytes bytes(out.GetData(), out.GetData() + out.GetSize());
  ASSERT_EQ(bytes.size(), 1u + 4 + 3 * 12);
  CZTestGeometry back;
  int32_t nTopology = back.GetTopologyStamp();
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  Configure(in);
  EXPECT_EQ(back.ReadPhaseData(in, 1, 0, 0), kZNothingToDo);
  ASSERT_EQ(back.ReadPhaseData(in, 2, 0, 0), kZOk);
  EXPECT_TRUE(back.HasSamePositions(&g));
  EXPECT_EQ(back.GetTopologyStamp(), nTopology + 1);
  EXPECT_EQ(back.GetFlags() & kZGeomBoxDirty, kZGeomBoxDirty);
}

// A mesh with faces of every kind of record.
void BuildRichMesh(CZPlainMesh& mesh) {
  ZBuildMesh(mesh, 5, {{0, 1, 2}, {2, 3, 4}}, {{0, 1, 3, 4}});
  mesh.SetColorMode(1);
  // Faces are numbered triangles first, then quads, so with two triangles index 2 is the quad.
  mesh.SetParamColorAt(kZParamFaceColor, 2, 0, CZColor(0.0f, 0.5f, 1.0f, 1.0f));
  mesh.GetTriangles()[1].pCornerTexCoords = new CZVector2[3];
  mesh.GetTriangles()[1].pCornerTexCoords[2].Set(0.5f, 0.25f);
  mesh.SetSmooth(false);
}

TEST(CZMeshStreamTest, MeshRoundTripsFacesModesAndRecords) {
  CZPlainMesh mesh;
  BuildRichMesh(mesh);
  Bytes bytes = Written([&](CZOStream& s) { return mesh.WriteData(s); });
  CZPlainMesh back;
  ASSERT_EQ(ReadInto(back, bytes), kZOk);
  EXPECT_EQ(back.GetColorMode(), 1);
  EXPECT_EQ(back.GetNormalMode(), 0);
  EXPECT_FALSE(back.IsSmooth());
  EXPECT_EQ(back.GetTriangleCount(), 2);
  EXPECT_EQ(back.GetQuadCount(), 1);
  EXPECT_EQ(std::vector<int32_t>(back.GetQuadIndices(), back.GetQuadIndices() + 4),
            (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(ZVertexTriangleLists(back), ZVertexTriangleLists(mesh));
  EXPECT_EQ(ZVertexQuadLists(back), ZVertexQuadLists(mesh));
  CZColor color;
  back.GetParamColorAt(kZParamFaceColor, 2, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.0f, 0.5f, 1.0f, 1.0f)));
  ASSERT_NE(back.GetTriangles()[1].pCornerTexCoords, nullptr);
  EXPECT_EQ(back.GetTriangles()[1].pCornerTexCoords[2][1], 0.25f);
  EXPECT_EQ(back.GetTriangles()[0].pCornerTexCoords, nullptr);
  // 3 + 3 + 4 sides, less the edges 0-1 and 3-4 that the quad shares with the triangles, make 8.
  EXPECT_EQ(back.GetParamLong(kZParamEdgeCount, 0), 8);
}

TEST(CZMeshStreamTest, EveryTruncationIsAReadErrorAndNeverACrash) {
  CZPlainMesh mesh;
  BuildRichMesh(mesh);
  mesh.PublishTexCoords();
  Bytes bytes = Written([&](CZOStream& s) { return mesh.WriteData(s); });
  int32_t nLastTriangleCorners = 0, nLastQuadCorners = 0;
  // n is the length kept, from 0 to one byte short of the whole, so that each field is cut at each
  // of its bytes.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CZPlainMesh back;
    EXPECT_EQ(ReadInto(back, cut), kZReadError);
    // Whatever was read stays consistent.
    EXPECT_EQ(ZVertexTriangleLists(back), ZExpectedTriangleLists(back));
    EXPECT_EQ(ZVertexQuadLists(back), ZExpectedQuadLists(back));
    back.GetParamLong(kZParamEdgeCount, 0);
    // The corners the bytes held are set, up to the cut, and the others stay
    // unset: one byte more sets at most one more corner.
    auto setPrefix = [](const int32_t* pGot, const int32_t* pWant, int32_t nCorners) {
      // k counts the leading corners that match; anything after them must still hold the unset
      // value -1.
      int32_t k = 0;
      while (k < nCorners && pGot[k] == pWant[k]) ++k;
      for (int32_t i = k; i < nCorners; ++i) EXPECT_EQ(pGot[i], -1) << "corner " << i;
      return k;
    };
    int32_t nTriangleCorners = 0, nQuadCorners = 0;
    // Until the count matches, the index array may be shorter than the original's, and comparing
    // would read past its end.
    if (back.GetTriangleCount() == mesh.GetTriangleCount())
      nTriangleCorners =
          setPrefix(back.GetTriangleIndices(), mesh.GetTriangleIndices(), 3 * mesh.GetTriangleCount());
    if (back.GetQuadCount() == mesh.GetQuadCount())
      nQuadCorners = setPrefix(back.GetQuadIndices(), mesh.GetQuadIndices(), 4 * mesh.GetQuadCount());
    // A corner takes 4 bytes, so one more byte completes at most one.
    EXPECT_LE(nTriangleCorners - nLastTriangleCorners, 1);
    EXPECT_LE(nQuadCorners - nLastQuadCorners, 1);
    nLastTriangleCorners = nTriangleCorners;
    nLastQuadCorners = nQuadCorners;
  }
}

// Bytes of a mesh of three vertices and then the given face part.
Bytes MeshWithFaces(const Bytes& faces, uint8_t nNormalMode = 1, uint8_t nColorMode = 0,
                    uint8_t nTexMode = 0) {
  // The fields stand in the order ReadData takes them. No colour or coordinate bit is set, so a
  // vertex is 3 floats, and with 3 vertices the valid corners are 0 to 2.
  Bytes bytes = kEntityPrefix;
  bytes.push_back(0x40);  // vertices stored
  Put32(bytes, 3);
  for (int i = 0; i < 9; ++i) PutFloat(bytes, static_cast<float>(i));
  bytes.push_back(1);  // single-sided
  bytes.push_back(nNormalMode);
  bytes.push_back(nColorMode);
  bytes.push_back(nTexMode);
  PutFloat(bytes, 1.0f);
  PutFloat(bytes, 0.5f);
  bytes.push_back(0x01);
  bytes.insert(bytes.end(), faces.begin(), faces.end());
  return bytes;
}

// One triangle (record: no corner coordinates) with the given corners, no quads.
Bytes OneTriangle(int32_t a, int32_t b, int32_t c, bool bCornerFlag = true) {
  Bytes faces = {1};
  Put32(faces, 1);
  // Left out for the old layout, in which a triangle is just its three corners.
  if (bCornerFlag) faces.push_back(0);
  for (int32_t n : {a, b, c}) Put32(faces, static_cast<uint32_t>(n));
  Put32(faces, 0);
  return faces;
}

TEST(CZMeshStreamTest, CornerIndicesOutsideTheVerticesAreReadErrors) {
  struct SCase {
    int32_t a, b, c;
    int nResult;
  } cases[] = {
      {0, 1, 2, kZOk},
      {0, -1, 2, kZOk},
      {0, 1, 3, kZReadError},
      {-2, 1, 2, kZReadError},
      {0, 0x7FFFFFFF, 1, kZReadError},
  };
  // -1 is a legal unset corner. -2 is below it and 3 is one past the last vertex; both are
  // refused.
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    CZPlainMesh mesh;
    EXPECT_EQ(ReadInto(mesh, MeshWithFaces(OneTriangle(c.a, c.b, c.c))), c.nResult);
    EXPECT_EQ(ZVertexTriangleLists(mesh), ZExpectedTriangleLists(mesh));
    // Holds after a refused read too: a bad corner must not be left in the mesh.
    for (int32_t i = 0; i < mesh.GetTriangleCount() * 3; ++i) {
      int32_t n = mesh.GetTriangleIndices()[i];
      EXPECT_TRUE(n == -1 || (n >= 0 && n < mesh.GetVertexCount()));
    }
    // Derived data and deletion stay safe on what was read.
    mesh.GetParamLong(kZParamEdgeCount, 0);
    CZLongFArray all;
    all.Append(0);
    mesh.DeleteVertices(all);
  }
}

TEST(CZMeshStreamTest, HostileFaceCountsAreReadErrors) {
  for (uint32_t nCount : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x10000000u, 2u}) {
    SCOPED_TRACE(nCount);
    Bytes faces = {1};
    Put32(faces, nCount);
    faces.push_back(0);
    for (int32_t n : {0, 1, 2}) Put32(faces, static_cast<uint32_t>(n));
    Put32(faces, 0);
    CZPlainMesh mesh;
    // For 2 the claim is 2 x 13 bytes of triangles while 17 remain, so the mesh is left with none.
    EXPECT_EQ(ReadInto(mesh, MeshWithFaces(faces)), kZReadError);
    EXPECT_EQ(mesh.GetTriangleCount(), 0);
  }
  // Counts whose corner counts pass the 32-bit limit (four corners a quad).
  for (uint32_t nCount : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x40000000u, 0x20000000u}) {
    SCOPED_TRACE(nCount);
    Bytes quads = {1};
    Put32(quads, 0);
    Put32(quads, nCount);
    CZPlainMesh mesh;
    // 0x40000000 x 4 wraps to 0 in 32 bits, and 0x20000000 x 4 is 2^31, one past the largest
    // signed value, so a 32-bit product cannot serve for the check.
    EXPECT_EQ(ReadInto(mesh, MeshWithFaces(quads)), kZReadError);
    EXPECT_EQ(mesh.GetQuadCount(), 0);
  }
}

TEST(CZMeshStreamTest, ModesOutOfRangeTakeTheirDefaults) {
  CZPlainMesh mesh;
  ASSERT_EQ(ReadInto(mesh, MeshWithFaces(OneTriangle(0, 1, 2), 7, 200, 4)), kZOk);
  EXPECT_EQ(mesh.GetNormalMode(), 1);
  EXPECT_EQ(mesh.GetColorMode(), 0);
  EXPECT_EQ(mesh.GetTexCoordMode(), 0);
  CZPlainMesh mesh2;
  ASSERT_EQ(ReadInto(mesh2, MeshWithFaces(OneTriangle(0, 1, 2), 2, 2, 3)), kZOk);
  EXPECT_EQ(mesh2.GetNormalMode(), 2);
  // Mode 2 needs corner normals, which the stream does not hold, so reading has to allocate them.
  EXPECT_NE(mesh2.GetTriangles()[0].pCornerNormals, nullptr);
  EXPECT_EQ(mesh2.GetTexCoordMode(), 3);
}

TEST(CZMeshStreamTest, StreamsOlderThan1_0_809HaveNoCornerFlag) {
  Bytes bytes = MeshWithFaces(OneTriangle(2, 1, 0, false));
  CZPlainMesh oldMesh;
  ASSERT_EQ(ReadInto(oldMesh, bytes, 800, 1), kZOk);
  ASSERT_EQ(oldMesh.GetTriangleCount(), 1);
  EXPECT_EQ(oldMesh.GetTriangleIndices()[0], 2);
  // The same bytes read as a newer stream misplace every field after the record.
  CZPlainMesh newMesh;
  // The low byte of corner 2 is taken for the corner flag, and what follows shifts by one byte.
  EXPECT_NE(ReadInto(newMesh, bytes, 809, 1), kZOk);
}

TEST(CZMeshStreamTest, WorkingCopyStandsInForTheMeshInStreamFiles) {
  CZGeomUniverseMgr mgr;
  CZPlainMesh mesh;
  // The manager creates the working copy; one placeholder is made for the write and none stays
  // attached afterwards.
  mesh.SetUniverseMgr(&mgr);
  ZBuildCube(mesh);
  mesh.SetParamBool(kZParamDeferredLoad, true);
  Bytes chunk = Written([&](CZOStream& s) { return mesh.WriteData(s); }, CZPersistContext::kModeStreamFile);
  EXPECT_EQ(mgr.m_nCreatedDataMaps, 1);
  EXPECT_EQ(mesh.GetWorkingCopy(), nullptr);
  Bytes phase = Written([&](CZOStream& s) { return mesh.WritePhaseData(s, 2, 0, 0, nullptr); },
                        CZPersistContext::kModeStreamFile);

  CZPlainMesh back;
  back.SetLoadPhaseMask(0x06);
  ASSERT_EQ(ReadInto(back, chunk), kZOk);
  // Still empty, since the chunk held only the placeholder; the data arrives with phase 2 below.
  EXPECT_EQ(back.GetVertexCount(), 0);
  EXPECT_EQ(back.GetFaceCount(), 0);
  EXPECT_TRUE(back.IsFrozen());
  CZIMemoryStream in(phase.data(), static_cast<int32_t>(phase.size()));
  Configure(in);
  ASSERT_EQ(back.ReadPhaseData(in, 2, 0, 0), kZOk);
  EXPECT_TRUE(back.IsLoaded());
  EXPECT_TRUE(back.HasSamePositions(&mesh));
  // A cube has 12 edges and no open ones, derived here from the faces that phase 2 brought.
  EXPECT_EQ(back.GetParamLong(kZParamEdgeCount, 0), 12);
  EXPECT_TRUE(back.GetParamBool(kZParamClosed));
  // Without load phase 2 the mesh itself goes into the chunk.
  mesh.SetParamBool(kZParamDeferredLoad, false);
  Bytes whole = Written([&](CZOStream& s) { return mesh.WriteData(s); }, CZPersistContext::kModeStreamFile);
  EXPECT_GT(whole.size(), chunk.size());
}

TEST(CZMeshStreamTest, TruncatedPhaseTwoDataIsAReadError) {
  CZPlainMesh mesh;
  BuildRichMesh(mesh);
  Bytes phase = Written([&](CZOStream& s) { return mesh.WritePhaseData(s, 2, 0, 0, nullptr); });
  for (size_t n = 0; n < phase.size(); ++n) {
    Bytes cut(phase.begin(), phase.begin() + static_cast<long>(n));
    CZPlainMesh back;
    CZIMemoryStream in(cut.data(), static_cast<int32_t>(cut.size()));
    Configure(in);
    EXPECT_EQ(back.ReadPhaseData(in, 2, 0, 0), kZReadError) << n;
    // A failed phase must not mark the mesh loaded, or its partial data would pass for complete.
    EXPECT_FALSE(back.IsLoaded());
  }
}

}  // namespace
