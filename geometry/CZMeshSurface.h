// The polygon mesh: triangles and quads in one face index space (triangles
// 0..T-1, then quads T..T+Q-1), per-vertex lists of the faces and edges that
// use each vertex, and edges, normals and texture coordinates built lazily
// through the access protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CZColor.h"
#include "CZFlexArray.h"
#include "CZMeshKdTree.h"
#include "CZSurface.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "SZRay.h"
#include "ZMeshQueries.h"

class CZKinematicStateBase;

constexpr int32_t kZClassMeshSurface = 25;
constexpr int32_t kZClassMeshLowRes = 34;

// Parameter ids of the mesh block.
constexpr int32_t kZParamFaceCount = 10305000;
constexpr int32_t kZParamSmooth = 10305001;
constexpr int32_t kZParamUseSmoothingAngle = 10305002;
constexpr int32_t kZParamSmoothingAngle = 10305003;
constexpr int32_t kZParamColorMode = 10305004;
constexpr int32_t kZParamFaceColor = 10305005;
constexpr int32_t kZParamTexCoordMode = 10305007;
constexpr int32_t kZParamCornerTexCoord = 10305010;
constexpr int32_t kZParamHasCornerTexCoords = 10305011;
constexpr int32_t kZParamMeshVertexCount = 10305013;
constexpr int32_t kZParamTriangleCount = 10305014;
constexpr int32_t kZParamQuadCount = 10305015;
constexpr int32_t kZParamEdgeCount = 10305016;
constexpr int32_t kZParamMeshReserved = 10305017;
constexpr int32_t kZParamClosed = 10305018;
constexpr int32_t kZParamMeshReservedFlag = 10305019;

// Face mark bits.
constexpr uint8_t kZFaceMarkAll = 0x01;
constexpr uint8_t kZFaceMarkColor = 0x02;

// The marks sit in the padding after the normal: a large mesh holds one
// record per triangle.
struct tagSZMeshTriangle {
  CZVector3 vNormal;
  uint8_t nMarks = 0;
  CZVector3* pCornerNormals = nullptr;    // 3, only in normal mode 2
  CZVector2* pCornerTexCoords = nullptr;  // 3, only with per-corner coordinates
  CZColor* pColor = nullptr;              // only in colour mode 1
};
typedef tagSZMeshTriangle SZMeshTriangle;

struct tagSZMeshQuad {
  CZVector3 vNormal1;                     // corners 0-1-2
  CZVector3 vNormal2;                     // corners 0-2-3
  CZVector3* pCornerNormals = nullptr;    // 4
  CZVector2* pCornerTexCoords = nullptr;  // 4
  CZColor* pColor = nullptr;
  uint8_t nMarks = 0;
};
typedef tagSZMeshQuad SZMeshQuad;

// The auxiliary record of a mesh vertex: the marks, then the triangles, quads
// and edges that use the vertex. A mesh keeps only the marks until something
// asks for a record (see GetVertexInfo).
struct tagSZVertexInfo : public SZVertexMarks {
  CZLongFArray m_Triangles;
  CZLongFArray m_Quads;
  CZLongFArray m_Edges;
};
typedef tagSZVertexInfo SZVertexInfo;

struct tagSZMeshEdge {
  int32_t nV0;     // the smaller vertex index
  int32_t nV1;     // the larger
  int32_t nFace0;  // face index space
  int32_t nFace1;  // -1 for a border edge
  uint8_t nFlags;  // bit 0 hard edge
};
typedef tagSZMeshEdge SZMeshEdge;

class CZMeshSurface : public CZSurface {
  ZDECLARE_CLASS_ID(kZClassMeshSurface, CZSurface)

 public:
  CZMeshSurface();
  ~CZMeshSurface() override;

  // Virtual operations of the mesh, in slot order. The kinematic state is the
  // one of the object that shows the mesh; null means the mesh's own frame.
  virtual bool HasGeneratedFaces() const { return IsGenerated() && !m_bFrozen; }
  // Running global areas of the halves (triangles, then two per quad) divided
  // by their total, into a table of nCount floats; answers the total. A table
  // too small for the halves is zeroed and 0 answered.
  virtual float ComputeAreaTable(const CZKinematicStateBase* pState, float* pTable, int32_t nCount);
  virtual bool IsPlanar(const CZKinematicStateBase* pState, CZVector3& normal);
  virtual void GetGlobalCentroid(const CZKinematicStateBase* pState, CZVector3& out);
  virtual float ComputeWeightedArea(const CZKinematicStateBase* pState, const CZVector3& direction);
  // An area-uniform point of half nHalf for two uniform numbers.
  virtual void SamplePoint(int32_t nHalf, float r1, float r2, const CZKinematicStateBase* pState,
                           SZSurfacePoint& out);
  virtual void CreateWorkingCopy();
  virtual void ReleaseWorkingCopy();

  // Surface operations.
  void GetFacePoint(const CZVector3& facePoint, CZVector3& out) override;
  void Reserved1() override {}
  void Reserved2() override {}
  void FindClosestFacePoint(const CZVector3& point, CZVector3& out) override;
  void GetFacePointAndNormal(const CZVector3& facePoint, CZVector3& outPoint, CZVector3& outNormal) override;

  // Geometry operations.
  void DeleteVertices(const CZLongFArray& vertices) override;
  void Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) override;
  void Subdivide(const CZLongFArray& vertices, int32_t nTimes) override;
  bool CanSubdivide(const CZLongFArray& vertices) override;
  bool Simplify(const CZLongFArray& vertices, float fAngle, float fRatio) override;
  void Reverse() override;
  void BeginAccess(uint32_t nWord) override;
  void EndAccess() override;
  void SetFrozen(bool bFrozen) override;
  void InsertVertices(int32_t nCount, int32_t nAt) override;
  void AllocVertexInfo(int32_t nFirst, int32_t nLast) override;
  void FreeVertexInfo(int32_t nFirst, int32_t nLast) override;
  void CopyVertexInfo(const CZGeometry* pOther) override;
  void Clear() override;

  // Entity operations.
  bool IsCopyable() const override { return true; }
  int GetChunkTag() const override { return 20210; }
  int GetChunkVersion() const override { return 20211; }
  void Reset() override;
  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  int GetParamElemCount(int32_t nParamID) override;
  int GetParamElemCountAt(int32_t nParamID, int32_t nIndex) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  bool GetParamBoolAt(int32_t nParamID, int32_t nIndex) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct2AtSub(int32_t nParamID, int32_t nIndex, int32_t nSubIndex, int32_t nSpace,
                         CZVector2& out) override;
  void GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out) override;
  void SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZColor& value) override;
  void SetParamChanged(int32_t nParamID, int32_t nIndex) override;
  void ClearParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool IsParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool HasChangedParams() override { return CZSurface::HasChangedParams() || m_nNbFaceMarks > 0; }
  void RemoveCustomParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) override;
  int ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) override;

  // Faces.
  void AddTriangles(int32_t nCount);
  void AddQuads(int32_t nCount);
  void SetTriangleCorner(int32_t nTriangle, int32_t nCorner, int32_t nVertex);
  void SetQuadCorner(int32_t nQuad, int32_t nCorner, int32_t nVertex);
  // The lists are sorted ascending; entries outside the faces are ignored.
  void DeleteTriangles(const CZLongFArray& triangles);
  void DeleteQuads(const CZLongFArray& quads);
  void RebuildVertexTriangleLists();
  void RebuildVertexQuadLists();
  void BuildEdges(bool bFaceTables);
  int32_t CountIsolatedVertices();

  // Modes.
  void SetNormalMode(int32_t nMode);
  void SetSmooth(bool bSmooth);
  void SetUseSmoothingAngle(bool bUse);
  void SetSmoothingAngle(float fAngle);
  void SetColorMode(int32_t nMode);
  void SetTexCoordMode(int32_t nMode);
  void FreeCornerTexCoords();
  // A face's corner coordinates (u, v pairs), its storage made when missing;
  // reversed swaps the second and third pairs. Indices outside the faces change nothing.
  void SetTriangleCornerUVs(int32_t nTriangle, const float* pUVs6, bool bReversed);
  void SetQuadCornerUVs(int32_t nQuad, const float* pUVs8);

  // Ray queries. The tree is built from a copy of the ray tracer's parameters;
  // queries build it on demand only on the mesh's own thread, and test every
  // face when no tree of the mesh as it is now exists. They answer whether
  // something was hit (the nearest hit, or the first one found).
  void SetKdTreeParams(bool bBuildNow, const SZKdTreeBuildParams* pParams, SZKdTreeBuildBuffers* pBuffers,
                       SZKdTreeBuildStats* pStats);
  // Builds with the kept parameters; nothing without them.
  void BuildKdTree(SZKdTreeBuildBuffers& buffers, SZKdTreeBuildStats* pStats = nullptr);
  void FreeKdTree() { m_KdTree.Free(); }
  const CZMeshKdTree& GetKdTree() const { return m_KdTree; }
  bool IntersectRay(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit);
  bool IntersectRayFirst(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit);
  bool IntersectAllFaces(SZRay& ray, bool bNearest, SZRayHit* pHit, uint64_t* pTests = nullptr);
  // The face the hit's code names, with the ray's culling; writes nothing.
  bool IntersectFace(const SZRay& ray, const SZRayHit& hit);
  void ComputeHitSurface(const SZRayHit& hit, const SZRay& ray, bool bTexCoord, bool bDerivatives,
                         const CZKinematicStateBase* pState, SZSurfacePoint& out);
  void ComputeHitPoint(const SZRayHit& hit, const SZRay& ray, bool bTexCoord,
                       const CZKinematicStateBase* pState, SZSurfacePoint& out);
  // f in the face index space.
  void GetFaceCentre(int32_t nFace, CZVector3& out);

  // Texture projection settings of the shape's material: kinds 1 (planar),
  // 2 and 3 (box); 0, 4 and others change nothing.
  void SetTexProjection(int32_t nKind, int32_t nVariant);
  int32_t GetProjectionKind() const { return m_nProjectionKind; }
  int32_t GetProjectionVariant() const { return m_nProjectionVariant; }

  // Stream form of the faces of a source mesh (this one or its working copy).
  int WriteFaces(CZOStream& stream, const CZMeshSurface* pSource) const;
  int ReadFaces(CZIStream& stream);

  // Fields.
  int32_t GetTriangleCount() const { return m_nNbTriangles; }
  int32_t GetQuadCount() const { return m_nNbQuads; }
  int32_t GetFaceCount() const { return m_nNbTriangles + m_nNbQuads; }
  const int32_t* GetTriangleIndices() const { return m_pTriIndices; }
  const int32_t* GetQuadIndices() const { return m_pQuadIndices; }
  SZMeshTriangle* GetTriangles() { return m_pTriangles; }
  const SZMeshTriangle* GetTriangles() const { return m_pTriangles; }
  SZMeshQuad* GetQuads() { return m_pQuads; }
  const SZMeshQuad* GetQuads() const { return m_pQuads; }
  int32_t GetEdgeCount() const { return m_nNbEdges; }
  int32_t GetBorderEdgeCount() const { return m_nNbBorderEdges; }
  const SZMeshEdge* GetEdges() const { return m_pEdges; }
  // For the hard-edge stage, which writes the edges' hard bits.
  SZMeshEdge* GetEdges() { return m_pEdges; }
  const int32_t* GetTriangleEdges() const { return m_pTriEdges; }
  const int32_t* GetQuadEdges() const { return m_pQuadEdges; }
  // The full record of a vertex. Until the first call the vertices carry their
  // marks only and their lists are those a rebuild from the faces would make
  // (ascending face numbers); the first call makes every vertex's record.
  SZVertexInfo* GetVertexInfo(int32_t nVertex) const;
  // The marks of a vertex, without making the records.
  SZVertexMarks* GetVertexMarks(int32_t nVertex) const {
    return IsVertexIndexValid(nVertex) ? m_pVertices[nVertex].pInfo : nullptr;
  }
  // Whether the vertices' records with their lists exist.
  bool HasVertexRecords() const { return m_bRecordsLive; }
  int32_t GetNormalMode() const { return m_nNormalMode; }
  int32_t GetColorMode() const { return m_nColorMode; }
  int32_t GetTexCoordMode() const { return m_nTexCoordMode; }
  float GetSmoothingAngle() const { return m_fSmoothingAngle; }
  bool IsSmooth() const { return m_bSmooth; }
  bool UsesSmoothingAngle() const { return m_bUseSmoothingAngle; }
  bool AreEdgesDirty() const { return m_bEdgesDirty; }
  bool AreFaceNormalsDirty() const { return m_bFaceNormalsDirty; }
  bool AreVertexNormalsDirty() const { return m_bVertexNormalsDirty; }
  bool IsProjectionDirty() const { return m_bProjectionDirty; }
  int32_t GetFaceMarkCount() const { return m_nNbFaceMarks; }

 protected:
  // Derived data of the normals and projection stages; each clears its flag.
  void ComputeFaceNormals();
  void ComputeVertexNormals();
  void ClassifyHardEdges();
  void ComputeCornerNormals();
  void ProjectTexCoords();

  void FreeFaces();
  void FreeEdges();
  // Face arrays change: a tree over them must not outlive them, nor may a
  // restore trust normals computed before.
  void DropKdTree() {
    m_KdTree.Free();
    m_bNormalBasisValid = false;
  }
  // On the mesh's own thread, regenerates and refreshes the face normals the
  // ray queries cull with, when they are due.
  void RefreshForRayQueries();
  void MarkDerivedDataDirty();
  void SeparatePositionsRestored(const uint64_t* pMovedBits) override;
  void PrepareVertexFaceLists(CZLongFArray SZVertexInfo::*pList, std::unique_ptr<SZUArrayElem[]>& cells,
                              const int32_t* pIndices, int64_t nCorners);
  void ClearFaceColorMarks();
  bool IsFaceIndexValid(int32_t nFace) const { return nFace >= 0 && nFace < m_nNbTriangles + m_nNbQuads; }
  uint8_t* GetFaceMarks(int32_t nFace);
  void AllocCornerNormals();

  int32_t* m_pTriIndices;
  int32_t m_nNbTriangles;
  SZMeshTriangle* m_pTriangles;
  int32_t* m_pQuadIndices;
  int32_t m_nNbQuads;
  SZMeshQuad* m_pQuads;
  int32_t m_nNbEdges;
  int32_t m_nNbBorderEdges;
  int32_t m_nEdgeCapacity;
  SZMeshEdge* m_pEdges;
  int32_t* m_pTriEdges;
  int32_t* m_pQuadEdges;
  int32_t m_nNormalMode;
  int32_t m_nColorMode;
  int32_t m_nTexCoordMode;
  int32_t m_nProjectionKind;
  int32_t m_nProjectionVariant;
  float m_fSmoothingAngle;
  int32_t m_nNbHardEdges;
  int32_t m_nNbHardVertices;
  int32_t m_nNbHardVertexFaces;
  bool m_bSmooth;
  bool m_bUseSmoothingAngle;
  bool m_bFaceNormalsDirty;
  bool m_bVertexNormalsDirty;
  bool m_bCornerNormalsDirty;
  bool m_bProjectionDirty;
  bool m_bEdgesDirty;
  bool m_bFaceEdgesDirty;
  bool m_bHardEdgesDirty;
  float m_fReservedAngle;
  int32_t m_nNbFaceMarks;
  CZMeshKdTree m_KdTree;  // with its own copy of the build parameters
  // With saved positions, the positions the face normals were last computed
  // from, while nothing but position writes has happened since: a restore
  // then refreshes only the faces around the vertices that differ.
  std::vector<CZVector3> m_NormalBasis;
  std::vector<int32_t> m_RestoreMoved;   // scratch of a restore: the vertices it moved
  std::vector<int32_t> m_RestoreAround;  // and the corners of their faces
  std::vector<uint8_t> m_RestoreMarks;
  int32_t m_nNormalBasisFaces = 0;
  bool m_bNormalBasisValid = false;
  bool m_bVertexNormalsOnBasis = false;
  bool m_bBasisIsSaved = false;  // the basis equals the saved positions
  bool m_bRestoreKeptNormals = false;

 private:
  // Records of one kind from blocks the mesh owns instead of one heap object
  // each: a large mesh allocates and frees a few blocks, not a record per
  // vertex. Released records wait for reuse; the blocks go when none is held.
  template <class T>
  class CZRecordPool {
   public:
    // Room for nCount more records in at most one new block.
    void Reserve(size_t nCount);
    T* Take();
    void Release(T* pRecord);
    int64_t GetHeldCount() const { return m_nHeld; }
    void Drop();

   private:
    std::vector<std::unique_ptr<T[]>> m_Blocks;
    std::vector<T*> m_Free;
    T* m_pNext = nullptr;
    size_t m_nLeft = 0;
    int64_t m_nHeld = 0;
  };
  // Makes every vertex's full record with its lists, as the faces and edges
  // imply them now.
  void MakeVertexRecords() const;
  void FillVertexEdgeLists();
  void ReleaseVertexRecord(SZVertexMarks* pInfo);
  // Anything the vertices' lists could name: faces or edges.
  bool HasListedItems() const { return m_nNbTriangles + m_nNbQuads + m_nNbEdges > 0; }

  // Marks only while no full record was asked for; full records after.
  mutable CZRecordPool<SZVertexMarks> m_MarkPool;
  mutable CZRecordPool<SZVertexInfo> m_InfoPool;
  mutable bool m_bRecordsLive = false;
  // Without records: the highest triangle and quad that a vertex's list could
  // name. A corner set on a face below it would leave the list out of
  // ascending order, so the records are made first.
  int32_t m_nTriListTop = -1;
  int32_t m_nQuadListTop = -1;
  // Points one corner of a triangle or quad at nVertex and keeps the
  // vertices' face lists (pList) in step.
  void SetFaceCorner(int32_t* pIndices, int32_t nFaces, int32_t nCorners, int32_t& nListTop,
                     CZLongFArray SZVertexInfo::*pList, int32_t nFace, int32_t nCorner, int32_t nVertex);
  // Set while the mesh deletes vertices: it renumbers the corners itself.
  bool m_bRenumbering = false;
  // The mesh being copied, while its vertices are.
  const CZMeshSurface* m_pCopySource = nullptr;
  // One block of cells each for all the vertices' triangle and quad lists as the
  // last rebuild sized them: the lists borrow their pieces (a list that grows past
  // its piece moves to a block of its own). A block goes at the next rebuild, once
  // no list points into it, or with the records.
  mutable std::unique_ptr<SZUArrayElem[]> m_TriangleListCells;
  mutable std::unique_ptr<SZUArrayElem[]> m_QuadListCells;
};

// Corners (a, b, c), or (a, c, b) when reverse is set.
void ZSetTriangleCorners(CZMeshSurface* pMesh, int32_t nTriangle, int32_t a, int32_t b, int32_t c,
                         bool bReverse);
// One face record: the colour in colour mode 1, then (streams from 1.0.809 on)
// whether the face has per-corner coordinates, and those coordinates.
int ZWriteMeshTriangle(CZOStream& stream, const SZMeshTriangle& triangle, bool bColor);
int ZReadMeshTriangle(CZIStream& stream, SZMeshTriangle& triangle, bool bColor);
int ZWriteMeshQuad(CZOStream& stream, const SZMeshQuad& quad, bool bColor);
int ZReadMeshQuad(CZIStream& stream, SZMeshQuad& quad, bool bColor);
