/*
 * Keeps a mesh of triangles and quads as flat corner index arrays with one record per face, and
 * derives normals, edges, hard edges and projected texture coordinates from them on demand.
 * EndAccess turns the write bits of an access word into dirty flags, and a later BeginAccess with
 * the matching read bits runs the stages that are due. The faces around a vertex are either
 * implied by the corner arrays or held in pooled vertex records, which are made once an edit could
 * set the two apart. Faces share one numbering, triangles first and then quads.
 */
#include "CZMeshSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZKSLocalToGlobal.h"
#include "CZMeshLowRes.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZMeshNormals.h"
#include "ZMeshQueries.h"
#include "ZMeshSubdivision.h"
#include "ZMeshTexProjection.h"

namespace {

constexpr float kZPi = 3.1415927f;

// Frees the blocks a face record owns and nulls the pointers, so a second call on the same record
// does nothing. The face arrays are deleted only after this has run over their records, as in
// FreeFaces.
template <class R>
void FreeFaceRecordArrays(R& record) {
  delete[] record.pCornerNormals;
  record.pCornerNormals = nullptr;
  delete[] record.pCornerTexCoords;
  record.pCornerTexCoords = nullptr;
  delete record.pColor;
  record.pColor = nullptr;
}

// Replaces what dst owns with copies of what src owns; N corners.
template <int N, class R>
void CopyFaceRecordArrays(R& dst, const R& src) {
  // This comes first, so dst and src must be different records: on the same one the arrays would
  // be gone before they could be copied. CopyFrom returns early when the source is the mesh
  // itself.
  FreeFaceRecordArrays(dst);
  if (src.pCornerNormals) {
    dst.pCornerNormals = new CZVector3[N];
    for (int k = 0; k < N; ++k) dst.pCornerNormals[k] = src.pCornerNormals[k];
  }
  if (src.pCornerTexCoords) {
    dst.pCornerTexCoords = new CZVector2[N];
    for (int k = 0; k < N; ++k) dst.pCornerTexCoords[k] = src.pCornerTexCoords[k];
  }
  if (src.pColor) dst.pColor = new CZColor(*src.pColor);
  dst.nMarks = src.nMarks;
}

void CopyList(CZLongFArray& dst, const CZLongFArray& src) {
  dst.RemoveAll();
  for (int i = 0; i < src.GetCount(); ++i) dst.Append(src.GetAt(i));
}

// Face records from 1.0.809 on carry the per-corner coordinate flag.
bool HasCornerFlag(const CZPersistContext& context) {
  return !context.IsVersionOlderThan(1, 0, 809);
}

// N is the corner count, 3 or 4. With bColor four floats go out even for a record without a
// colour, opaque black taking its place, so the reader finds the same layout for each face. A
// coloured triangle with corner coordinates takes 16 + 1 + 24 = 41 bytes, one without them 17.
template <int N, class R>
int WriteFaceRecord(CZOStream& stream, const R& record, bool bColor) {
  int nResult = kZOk;
  if (bColor) {
    CZColor color = record.pColor ? *record.pColor : CZColor(0.0f, 0.0f, 0.0f, 1.0f);
    for (int k = 0; k < 4 && nResult >= 0; ++k) nResult = stream.WriteFloat(color.m_fRGBA[k]);
    if (nResult < 0) return nResult;
  }
  nResult = stream.WriteBool(record.pCornerTexCoords != nullptr);
  if (nResult < 0 || !record.pCornerTexCoords) return nResult;
  for (int k = 0; k < N && nResult >= 0; ++k) {
    nResult = stream.WriteFloat(record.pCornerTexCoords[k][0]);
    if (nResult >= 0) nResult = stream.WriteFloat(record.pCornerTexCoords[k][1]);
  }
  return nResult;
}

// bCornerFlag: the stream's records carry the corner flag (see HasCornerFlag).
template <int N, class R>
int ReadFaceRecord(CZIStream& stream, R& record, bool bColor, bool bCornerFlag) {
  int nResult = kZOk;
  if (bColor) {
    // The values are read into f first, so a stream that ends inside the colour leaves the
    // record's own colour as it was.
    float f[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int k = 0; k < 4 && nResult >= 0; ++k) nResult = stream.ReadFloat(f[k]);
    if (nResult < 0) return nResult;
    if (!record.pColor) record.pColor = new CZColor();
    record.pColor->Set(f[0], f[1], f[2], f[3]);
  }
  // Older records end after the colour. Reading a flag here would take the first byte of whatever
  // follows and shift the rest of the stream.
  if (!bCornerFlag) return nResult;
  bool bCorners = false;
  nResult = stream.ReadBool(bCorners);
  if (nResult < 0 || !bCorners) return nResult;
  delete[] record.pCornerTexCoords;
  record.pCornerTexCoords = new CZVector2[N];
  for (int k = 0; k < N && nResult >= 0; ++k) {
    nResult = stream.ReadFloat(record.pCornerTexCoords[k][0]);
    if (nResult >= 0) nResult = stream.ReadFloat(record.pCornerTexCoords[k][1]);
  }
  // A partly read block is dropped, because the record has no way to say how many of its corners
  // were filled.
  if (nResult < 0) {
    delete[] record.pCornerTexCoords;
    record.pCornerTexCoords = nullptr;
  }
  return nResult;
}

// Old index -> new index after removing the listed entries (sorted or not), -1
// for removed ones; answers the number removed.
int32_t BuildRemap(const CZLongFArray& removed, int32_t nCount, std::vector<int32_t>& remap) {
  // Zero stands for kept and -1 for removed until the second pass hands out the new numbers. For
  // nCount 5 and the list 3, 1, 3, 9, entries 1 and 3 are marked, the repeat changes nothing and 9
  // is out of range. The table becomes 0, -1, 1, -1, 2 and the answer is 2.
  remap.assign(static_cast<size_t>(nCount), 0);
  for (int i = 0; i < removed.GetCount(); ++i) {
    int32_t n = removed.GetAt(i);
    if (n >= 0 && n < nCount) remap[static_cast<size_t>(n)] = -1;
  }
  int32_t nNext = 0;
  for (int32_t i = 0; i < nCount; ++i)
    if (remap[static_cast<size_t>(i)] == 0)
      remap[static_cast<size_t>(i)] = nNext++;
    else
      remap[static_cast<size_t>(i)] = -1;
  return nCount - nNext;
}

// Drops removed faces from a vertex's face list and renumbers the others.
void RemapList(CZLongFArray& list, const std::vector<int32_t>& remap) {
  // Runs from the end, so that RemoveAt does not shift entries still to be visited. An index
  // outside the table is treated like a removed face.
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    int32_t n = list.GetAt(i);
    int32_t nNew = (n >= 0 && static_cast<size_t>(n) < remap.size()) ? remap[static_cast<size_t>(n)] : -1;
    if (nNew < 0)
      list.RemoveAt(i);
    else
      list.SetAt(i, nNew);
  }
}

}  // namespace

// The derived data starts dirty, so the first access that reads it computes it. The hard edge
// counts are -1 until ClassifyHardEdges has run. Angles are in radians, which makes the default
// smoothing angle 60 degrees. No projection is due, since texture coordinate mode 0 has nothing to
// project.
CZMeshSurface::CZMeshSurface()
    : m_pTriIndices(nullptr),
      m_nNbTriangles(0),
      m_pTriangles(nullptr),
      m_pQuadIndices(nullptr),
      m_nNbQuads(0),
      m_pQuads(nullptr),
      m_nNbEdges(0),
      m_nNbBorderEdges(0),
      m_nEdgeCapacity(0),
      m_pEdges(nullptr),
      m_pTriEdges(nullptr),
      m_pQuadEdges(nullptr),
      m_nNormalMode(1),
      m_nColorMode(0),
      m_nTexCoordMode(0),
      m_nProjectionKind(1),
      m_nProjectionVariant(0),
      m_fSmoothingAngle(1.0471976f),
      m_nNbHardEdges(-1),
      m_nNbHardVertices(-1),
      m_nNbHardVertexFaces(-1),
      m_bSmooth(true),
      m_bUseSmoothingAngle(false),
      m_bFaceNormalsDirty(true),
      m_bVertexNormalsDirty(true),
      m_bCornerNormalsDirty(true),
      m_bProjectionDirty(false),
      m_bEdgesDirty(true),
      m_bFaceEdgesDirty(true),
      m_bHardEdgesDirty(true),
      m_fReservedAngle(0.5235988f),
      m_nNbFaceMarks(0) {}

CZMeshLowRes::~CZMeshLowRes() {}

// The vertex records lie in blocks owned by this class's pools. The vertices must let go of them
// here, before the pools are dropped and before the base destructor runs.
CZMeshSurface::~CZMeshSurface() {
  DropKdTree();
  ReleaseWorkingCopy();
  FreeFaces();
  FreeEdges();
  // The base frees mark bytes only: the mesh records go here.
  if (m_nNbVertices > 0) CZMeshSurface::FreeVertexInfo(0, m_nNbVertices - 1);
  m_InfoPool.Drop();
  m_MarkPool.Drop();
}

// Auxiliary records.

template <class T>
void CZMeshSurface::CZRecordPool<T>::Reserve(size_t nCount) {
  // After this call nCount records can be taken without another allocation. With 100 released
  // records and 50 left in the block, a request for 1000 allocates 900 and moves the 50 to the
  // free list. The early return makes sure nCount exceeds m_Free.size(), so the subtraction below
  // cannot wrap.
  if (nCount <= m_Free.size() + m_nLeft) return;
  // Blocks of at least 256 records, so that vertices added a few at a time share blocks.
  const size_t nBlock = std::max<size_t>(nCount - m_Free.size(), 256);
  // What is left of the current block waits with the released records.
  for (; m_nLeft > 0; --m_nLeft) m_Free.push_back(m_pNext++);
  // Growing m_Blocks moves only the owning pointers, so records already handed out keep their
  // addresses.
  m_Blocks.emplace_back(new T[nBlock]);
  m_pNext = m_Blocks.back().get();
  m_nLeft = nBlock;
}

template <class T>
T* CZMeshSurface::CZRecordPool<T>::Take() {
  // Released records are used again before the block is cut further. The pool does not clear them,
  // which is why ReleaseVertexRecord zeroes the marks and empties the lists before giving a record
  // back.
  ++m_nHeld;
  if (!m_Free.empty()) {
    T* pRecord = m_Free.back();
    m_Free.pop_back();
    return pRecord;
  }
  if (m_nLeft == 0) Reserve(1);
  --m_nLeft;
  return m_pNext++;
}

template <class T>
void CZMeshSurface::CZRecordPool<T>::Release(T* pRecord) {
  m_Free.push_back(pRecord);
  // When the last record in use comes back the blocks are freed as well, so pRecord must not be
  // touched after Release.
  if (--m_nHeld <= 0) Drop();
}

template <class T>
void CZMeshSurface::CZRecordPool<T>::Drop() {
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  // Pointers handed out earlier dangle afterwards, so callers first null or replace the vertices'
  // pInfo.
  std::vector<std::unique_ptr<T[]>>().swap(m_Blocks);
  std::vector<T*>().swap(m_Free);
  m_pNext = nullptr;
  m_nLeft = 0;
  m_nHeld = 0;
}

// Asking for a full record is what switches the mesh from bare marks to records. Although const,
// the call can therefore replace pInfo on each vertex that has one, and mark pointers taken
// earlier go stale. Code that only needs to know whether a vertex has a record asks GetVertexMarks
// instead, as BuildEdges does. The cast holds only once the records are live.
SZVertexInfo* CZMeshSurface::GetVertexInfo(int32_t nVertex) const {
  if (!IsVertexIndexValid(nVertex) || !m_pVertices[nVertex].pInfo) return nullptr;
  MakeVertexRecords();
  return static_cast<SZVertexInfo*>(m_pVertices[nVertex].pInfo);
}

// Turns implied lists into real ones: each vertex's marks move into a full record, and the lists
// are then filled from the corners and edges as they stand. It has to run before an edit that
// would make the implied lists wrong, not after it.
void CZMeshSurface::MakeVertexRecords() const {
  if (m_bRecordsLive) return;
  // Set before the work, because the rebuild functions fill lists only when it is set, and they go
  // through GetVertexInfo, which calls back into this method.
  m_bRecordsLive = true;
  m_InfoPool.Reserve(static_cast<size_t>(m_MarkPool.GetHeldCount()));
  for (int32_t i = 0; i < m_nNbVertices; ++i) {
    SZVertexMarks*& pInfo = m_pVertices[i].pInfo;
    if (!pInfo) continue;
    SZVertexInfo* pRecord = m_InfoPool.Take();
    pRecord->nMarks = pInfo->nMarks;
    pInfo = pRecord;
  }
  m_MarkPool.Drop();
  CZMeshSurface* pThis = const_cast<CZMeshSurface*>(this);
  pThis->RebuildVertexTriangleLists();
  pThis->RebuildVertexQuadLists();
  pThis->FillVertexEdgeLists();
}

void CZMeshSurface::ReleaseVertexRecord(SZVertexMarks* pInfo) {
  if (!pInfo) return;
  // A bare mark byte has no lists to free. The cast further down would be wrong for it, so the two
  // kinds part here and go back to their own pools.
  if (!m_bRecordsLive) {
    pInfo->nMarks = 0;
    m_MarkPool.Release(pInfo);
    return;
  }
  SZVertexInfo* pRecord = static_cast<SZVertexInfo*>(pInfo);
  pRecord->nMarks = 0;
  pRecord->m_Triangles.FreeBuffer();
  pRecord->m_Quads.FreeBuffer();
  pRecord->m_Edges.FreeBuffer();
  m_InfoPool.Release(pRecord);
  // With the last record returned, the pool has dropped its blocks and pRecord is gone. The two
  // cell blocks go too, since no list borrows from them any longer.
  if (m_InfoPool.GetHeldCount() > 0) return;
  m_TriangleListCells.reset();
  m_QuadListCells.reset();
  // With nothing a list could name, lists implied by the faces are the lists.
  if (!HasListedItems()) m_bRecordsLive = false;
}

// Appending vertices, with nAt at the count, moves no existing record and so keeps the implied
// lists. Only an insertion in front of existing vertices pays for making records.
void CZMeshSurface::InsertVertices(int32_t nCount, int32_t nAt) {
  // Records move with their vertices past faces that keep their corners: lists
  // implied by the corners would not move with them.
  if (!m_bRecordsLive && nCount > 0 && nAt >= 0 && nAt < m_nNbVertices && HasListedItems())
    MakeVertexRecords();
  CZSurface::InsertVertices(nCount, nAt);
}

// Gives each vertex in the clamped range a new record in place of its old one. All old records are
// released before the Reserve below, so that it counts them as available and allocates only what
// is lacking.
void CZMeshSurface::AllocVertexInfo(int32_t nFirst, int32_t nLast) {
  if (nFirst < 0) nFirst = 0;
  if (nLast >= m_nNbVertices) nLast = m_nNbVertices - 1;
  if (nLast < nFirst) return;
  for (int32_t i = nFirst; i <= nLast; ++i) {
    // A fresh record has empty lists, whatever the faces say.
    if (m_pVertices[i].pInfo && !m_bRecordsLive && HasListedItems()) MakeVertexRecords();
    ReleaseVertexRecord(m_pVertices[i].pInfo);
    m_pVertices[i].pInfo = nullptr;
  }
  const size_t nCount = static_cast<size_t>(nLast - nFirst + 1);
  // Tested after the release loop, which can change the mode in both directions: MakeVertexRecords
  // turns records on, and releasing the last one of a mesh with nothing to list turns them off.
  if (m_bRecordsLive) {
    m_InfoPool.Reserve(nCount);
    for (int32_t i = nFirst; i <= nLast; ++i) m_pVertices[i].pInfo = m_InfoPool.Take();
  } else {
    m_MarkPool.Reserve(nCount);
    for (int32_t i = nFirst; i <= nLast; ++i) m_pVertices[i].pInfo = m_MarkPool.Take();
  }
}

void CZMeshSurface::FreeVertexInfo(int32_t nFirst, int32_t nLast) {
  if (nFirst < 0) nFirst = 0;
  if (nLast >= m_nNbVertices) nLast = m_nNbVertices - 1;
  if (nLast < nFirst) return;
  // Freeing the whole range leaves no record to get out of step, so it needs no real lists.
  // Neither does a removal under m_bRenumbering, which DeleteVertices sets after it has lowered
  // the corners to match.
  const bool bAll = nFirst == 0 && nLast == m_nNbVertices - 1;
  // A vertex removed on its own shifts the records above it past the corners.
  if (!bAll && !m_bRecordsLive && !m_bRenumbering && HasListedItems()) MakeVertexRecords();
  int64_t nHeld = 0;
  for (int32_t i = nFirst; i <= nLast; ++i)
    if (m_pVertices[i].pInfo) ++nHeld;
  // Dropping a whole pool is right only if the vertices hold as many records as the pool has given
  // out. A difference means a record is still held elsewhere, and then they are released one by
  // one.
  CZRecordPool<SZVertexMarks>* pMarks = m_bRecordsLive ? nullptr : &m_MarkPool;
  if (bAll && nHeld == (pMarks ? pMarks->GetHeldCount() : m_InfoPool.GetHeldCount())) {
    // Every record goes: the blocks go at once.
    for (int32_t i = nFirst; i <= nLast; ++i) m_pVertices[i].pInfo = nullptr;
    if (pMarks) {
      pMarks->Drop();
    } else {
      m_InfoPool.Drop();
      m_TriangleListCells.reset();
      m_QuadListCells.reset();
      if (!HasListedItems()) m_bRecordsLive = false;
    }
    return;
  }
  for (int32_t i = nFirst; i <= nLast; ++i) {
    ReleaseVertexRecord(m_pVertices[i].pInfo);
    m_pVertices[i].pInfo = nullptr;
  }
}

void CZMeshSurface::CopyVertexInfo(const CZGeometry* pOther) {
  // The loop below indexes the source's vertices up to this mesh's count, so a source with fewer
  // is refused and the records stay as they are.
  if (!pOther || pOther->GetVertexCount() < m_nNbVertices) return;
  const CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(pOther);
  // The source's lists are copied as they stand, unless both meshes imply
  // theirs and this one is taking the source's faces and edges next.
  bool bLists = pMesh && (pMesh->m_bRecordsLive || pMesh->HasListedItems());
  if (bLists && pMesh == m_pCopySource && !m_bRecordsLive && !pMesh->m_bRecordsLive && !HasListedItems() &&
      (pMesh->m_nNbEdges == 0 || !pMesh->m_bEdgesDirty)) {
    bLists = false;
    // The loop below gives each vertex a record, even where the source has none. An implied list
    // would then name faces that the source does not list there, so one such vertex is enough to
    // require real lists.
    for (int32_t i = 0; i < m_nNbVertices && !bLists; ++i) bLists = !pMesh->GetVertexMarks(i);
  }
  if (bLists || HasListedItems()) MakeVertexRecords();
  for (int32_t i = 0; i < m_nNbVertices; ++i) {
    if (!m_pVertices[i].pInfo)
      m_pVertices[i].pInfo =
          m_bRecordsLive ? static_cast<SZVertexMarks*>(m_InfoPool.Take()) : m_MarkPool.Take();
    const SZVertexMarks* pSrcMarks = pOther->GetVertices()[i].pInfo;
    m_pVertices[i].pInfo->nMarks = pSrcMarks ? pSrcMarks->nMarks : 0;
    if (!m_bRecordsLive || !pMesh || !pMesh->GetVertexMarks(i)) continue;
    SZVertexInfo* pDst = static_cast<SZVertexInfo*>(m_pVertices[i].pInfo);
    if (!bLists) {
      // The source's lists are empty.
      pDst->m_Triangles.RemoveAll();
      pDst->m_Quads.RemoveAll();
      pDst->m_Edges.RemoveAll();
      continue;
    }
    // Cannot be null, because the marks test above passed. The call may convert the source from
    // bare marks to records even though the source is const.
    const SZVertexInfo* pSrc = pMesh->GetVertexInfo(i);
    CopyList(pDst->m_Triangles, pSrc->m_Triangles);
    CopyList(pDst->m_Quads, pSrc->m_Quads);
    CopyList(pDst->m_Edges, pSrc->m_Edges);
  }
}

// Access protocol.

void CZMeshSurface::BeginAccess(uint32_t nWord) {
  // The stages run in the order in which they feed each other: edges before the hard edge
  // classification, and that before the corner normals, which take its vertex count. A stage whose
  // flag is clear is skipped, so reading an unchanged mesh adds only these tests.
  CZGeometry::BeginAccess(nWord);
  if ((nWord & 0x1E) && m_bFaceNormalsDirty) ComputeFaceNormals();
  if ((nWord & kZAccessReadVertexNormals) && m_bVertexNormalsDirty) ComputeVertexNormals();
  // BuildEdges makes the edge array on each call and the per-face tables only when asked. A mesh
  // with current edges but no tables therefore builds both again when the tables are wanted.
  if (((nWord & 0x2018) && m_bEdgesDirty) || ((nWord & kZAccessReadFaceEdges) && m_bFaceEdgesDirty))
    BuildEdges((nWord & kZAccessReadFaceEdges) != 0);
  // The bits 0x18 are also part of the masks 0x1E and 0x2018 above, so face normals and edges are
  // current by now. BuildEdges sets the hard edge flag, so edges rebuilt a moment ago are
  // classified in this same call.
  if ((nWord & 0x18) && m_bHardEdgesDirty) ClassifyHardEdges();
  // In normal modes 0 and 1 the flag simply stays set. The corner normals are then computed on the
  // first read that asks for them in mode 2.
  if ((nWord & kZAccessReadCornerNormals) && m_bCornerNormalsDirty && m_nNormalMode == 2)
    ComputeCornerNormals();
  if ((nWord & kZAccessReadTexCoords) && m_nTexCoordMode != 0 && m_bProjectionDirty) ProjectTexCoords();
}

void CZMeshSurface::EndAccess() {
  // The innermost access word has to be read before the base closes the access at the end. Without
  // an open access there is nothing to do.
  int nDepth = m_AccessStack.GetCount();
  if (nDepth == 0) return;
  uint32_t w = m_AccessStack.GetAt(nDepth - 1);
  if (w & kZAccessWriteTopology) m_bEdgesDirty = m_bFaceEdgesDirty = m_bProjectionDirty = true;
  // SeparatePositionsRestored may have set these two flags to their true state during the access.
  // They are noted before the next statement marks everything dirty, so that the restore branch
  // can put them back. Corner normals and hard edges are not mended by a restore and stay dirty.
  const bool bFaceClean = !m_bFaceNormalsDirty, bVertexClean = !m_bVertexNormalsDirty;
  if (w & 0x80008100)
    m_bFaceNormalsDirty = m_bVertexNormalsDirty = m_bCornerNormalsDirty = m_bHardEdgesDirty = true;
  // The basis is the set of positions the normals were computed from. Writing positions alone
  // leaves that record correct, while a write of another kind may change the faces themselves, so
  // the basis is given up.
  if ((w & kZAccessWriteMask & ~kZAccessWritePositions) != 0) m_bNormalBasisValid = false;
  if (m_bRestoreKeptNormals && (w & kZAccessWriteMask) == kZAccessWritePositions) {
    // A restore mended the normals in place.
    m_bFaceNormalsDirty = !bFaceClean;
    m_bVertexNormalsDirty = !bVertexClean;
  }
  m_bRestoreKeptNormals = false;
  // A new smoothing setting changes which edges count as hard and with them the corner normals.
  // Face and vertex normals do not depend on it and keep their state.
  if (w & kZAccessWriteSmoothing) m_bCornerNormalsDirty = m_bHardEdgesDirty = true;
  // Coordinates written during this access take the place of the projected ones, so no projection
  // is due any more.
  if ((w & kZAccessWriteTexCoords) && m_nTexCoordMode != 0) m_bProjectionDirty = false;
  CZGeometry::EndAccess();
}

// For changes to the data that no write access reports, such as the loads in ReadData and
// ReadPhaseData. m_bProjectionDirty is left alone, so this call does not by itself cause texture
// coordinates just read from a stream to be projected again.
void CZMeshSurface::MarkDerivedDataDirty() {
  m_bNormalBasisValid = false;
  m_bFaceNormalsDirty = m_bVertexNormalsDirty = m_bCornerNormalsDirty = true;
  m_bEdgesDirty = m_bFaceEdgesDirty = m_bHardEdgesDirty = true;
}

// The lazy stages: each clears its flag first, so that nothing it calls can
// start it again.
void CZMeshSurface::ComputeFaceNormals() {
  // Besides the normals, this records the positions they came from. The copy in m_NormalBasis is
  // kept only for a mesh with separate positions; otherwise its memory is given back.
  // SeparatePositionsRestored later compares it with the saved positions to find the vertices that
  // differ, and m_nNormalBasisFaces lets it notice that the face count has changed.
  m_bFaceNormalsDirty = false;
  ZMeshComputeFaceNormals(*this);
  m_bVertexNormalsOnBasis = false;
  m_bBasisIsSaved = false;
  m_bNormalBasisValid = UsesSeparatePositions() && m_pSeparatePositions != nullptr;
  if (!m_bNormalBasisValid) {
    std::vector<CZVector3>().swap(m_NormalBasis);
    std::vector<uint8_t>().swap(m_RestoreMarks);
    return;
  }
  m_NormalBasis.resize(static_cast<size_t>(m_nNbVertices));
  for (int32_t i = 0; i < m_nNbVertices; ++i)
    m_NormalBasis[i].Set(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z);
  m_nNormalBasisFaces = GetFaceCount();
}
void CZMeshSurface::ComputeVertexNormals() {
  m_bVertexNormalsDirty = false;
  ZMeshComputeVertexNormals(*this);
  // True only if the face normals are current and belong to the basis. It tells a later restore
  // whether the vertex normals can be mended too or must be computed again.
  m_bVertexNormalsOnBasis = m_bNormalBasisValid && !m_bFaceNormalsDirty;
}

// The saved positions are back (inside their write access): when the normals
// belong to known positions, only the faces around the vertices that differ
// from those are recomputed, and the access's end keeps the normals' state.
void CZMeshSurface::SeparatePositionsRestored(const uint64_t* pMovedBits) {
  // Cleared first, so that after an early return EndAccess marks the normals dirty as for an
  // ordinary position write.
  m_bRestoreKeptNormals = false;
  const CZVector3* pSaved = m_pSeparatePositions;
  if (!m_bNormalBasisValid || !pSaved || m_NormalBasis.size() != static_cast<size_t>(m_nNbVertices) ||
      m_nNormalBasisFaces != GetFaceCount()) {
    // Not brought in line with this restore, the basis is taken again with the normals.
    m_bNormalBasisValid = m_bBasisIsSaved = false;
    return;
  }
  // The marks stay zero between restores, so that a restore moving few
  // vertices does not clear one byte per vertex.
  if (m_RestoreMarks.size() != static_cast<size_t>(m_nNbVertices))
    m_RestoreMarks.assign(static_cast<size_t>(m_nNbVertices), 0);
  m_RestoreMoved.clear();
  // Every moved vertex has its face lists; a mesh without vertex records is
  // not made to build them for this.
  bool bListed = HasVertexRecords();
  int32_t nMoved = 0;
  // With 1000 vertices this is 500. Up to 61 moved vertices can go through the face lists, since
  // 1000 / 16 is 62 and the test is strict. Up to 500 are handled by ZMeshRefreshNormalsAround,
  // and from 501 on the basis is given up.
  const int32_t nHalf = m_nNbVertices / 2;
  auto compare = [&](int32_t i) {
    const CZVector3& a = m_NormalBasis[i];
    const CZVector3& b = pSaved[i];
    // Compares the bytes, not the float values. Zero against negative zero counts as moved, which
    // costs a little extra work, while a NaN with unchanged bytes counts as unmoved.
    if (std::memcmp(&a, &b, sizeof(CZVector3)) == 0) return;
    m_RestoreMarks[i] = kZNormalsMoved;
    // Past half the list is not used.
    if (++nMoved > nHalf) return;
    m_RestoreMoved.push_back(i);
    if (bListed) bListed = GetVertexInfo(i) != nullptr;
  };
  // The basis can differ from the saved positions only where a vertex moved
  // since the last restore: outside those it was taken from restored
  // positions, or brought in line by that restore.
  if (pMovedBits && m_bBasisIsSaved) {
    // No normals were taken since the last restore left the basis equal to
    // the saved positions, which have not changed: nothing to compare.
  } else if (pMovedBits) {
    // One bit per vertex, 64 to a word: 130 vertices need (130 + 63) >> 6 = 3 words. The inner
    // loop clears the lowest set bit each time, so its work follows the number of moved vertices.
    // Bits past the last vertex must be zero, because compare does not check the index.
    const size_t nWords = (static_cast<size_t>(m_nNbVertices) + 63) >> 6;
    for (size_t w = 0; w < nWords; ++w)
      for (uint64_t nBits = pMovedBits[w]; nBits != 0; nBits &= nBits - 1)
        compare(static_cast<int32_t>((w << 6) + static_cast<size_t>(ZLowestSetBit(nBits))));
  } else {
    for (int32_t i = 0; i < m_nNbVertices; ++i) compare(i);
  }
  // Past half the vertices a full refresh costs no more; the basis no longer
  // matches the saved positions, so it is taken again with the normals.
  if (nMoved > nHalf) {
    m_RestoreMarks.assign(static_cast<size_t>(m_nNbVertices), 0);
    m_bNormalBasisValid = m_bBasisIsSaved = false;
    return;
  }
  const bool bVertexNormals = m_bVertexNormalsOnBasis;
  if (nMoved > 0) {
    // The face lists find the faces around a few moved vertices; they are
    // trusted where the vertex normals, which are built from them, are kept.
    if (bVertexNormals && bListed && nMoved < m_nNbVertices / 16) {
      // The helper reports vertices around the moved ones in m_RestoreAround. Clearing the marks
      // of both lists has to bring the whole array back to zero, since the next restore starts
      // from it without another fill.
      m_RestoreAround.clear();
      ZMeshRefreshNormalsNear(*this, m_RestoreMoved.data(), nMoved, m_RestoreMarks.data(), m_RestoreAround);
      for (int32_t v : m_RestoreAround) m_RestoreMarks[v] = 0;
      for (int32_t v : m_RestoreMoved) m_RestoreMarks[v] = 0;
    } else {
      ZMeshRefreshNormalsAround(*this, m_RestoreMarks.data(), bVertexNormals);
      m_RestoreMarks.assign(static_cast<size_t>(m_nNbVertices), 0);
    }
    for (int32_t v : m_RestoreMoved) m_NormalBasis[v] = pSaved[v];
  }
  m_bBasisIsSaved = true;
  // Vertex normals that did not belong to the basis were not mended and stay dirty, to be computed
  // on the next read. m_bRestoreKeptNormals tells EndAccess to leave both flags as they are set
  // here.
  m_bFaceNormalsDirty = false;
  m_bVertexNormalsDirty = !bVertexNormals;
  m_bRestoreKeptNormals = true;
}
void CZMeshSurface::ClassifyHardEdges() {
  m_bHardEdgesDirty = false;
  // Starts from zero, so that the three counts describe this run alone and replace those of the
  // last one.
  SZHardEdgeStats stats{};
  ZMeshClassifyHardEdges(*this, stats);
  m_nNbHardEdges = stats.m_nHardEdges;
  m_nNbHardVertices = stats.m_nHardVertices;
  m_nNbHardVertexFaces = stats.m_nHardVertexFaces;
}
void CZMeshSurface::ComputeCornerNormals() {
  m_bCornerNormalsDirty = false;
  // BeginAccess computes the vertex normals only when their own read bit is given, so the helper
  // is told whether they are still out of date. The hard vertex count is that of the last
  // classification, or -1 if none has run.
  ZMeshComputeCornerNormals(*this, m_bVertexNormalsDirty, m_nNbHardVertices);
}
void CZMeshSurface::ProjectTexCoords() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Without a universe manager the mapping size falls back to 1.
  float fScale = pMgr ? pMgr->GetTextureMappingSize() : 1.0f;
  // A projection that could not be made stays due.
  m_bProjectionDirty = !ZMeshProjectTexCoords(*this, m_nProjectionKind, m_nProjectionVariant, fScale);
}

void CZMeshSurface::GetFacePoint(const CZVector3& facePoint, CZVector3& out) {
  ZMeshGetFacePoint(*this, facePoint, out);
}
void CZMeshSurface::GetFacePointAndNormal(const CZVector3& facePoint, CZVector3& outPoint,
                                          CZVector3& outNormal) {
  ZMeshGetFacePointAndNormal(*this, facePoint, outPoint, outNormal);
}
void CZMeshSurface::FindClosestFacePoint(const CZVector3& point, CZVector3& out) {
  ZMeshFindClosestFacePoint(*this, point, out);
}
void CZMeshSurface::Draw(IZGraphPort3D* pPort, const SZDisplayOptions& /*options*/) {
  if (!pPort || m_nNbVertices == 0) return;
  auto addVertex = [&](int32_t v) {
    if (!IsVertexIndexValid(v)) return;
    const SZVertex& x = m_pVertices[v];
    const float fXYZ[3] = {x.x, x.y, x.z};
    pPort->AddVertexv(fXYZ);
  };
  // Port kind 9 gets each face as a closed loop, so an edge shared by two faces is sent twice.
  // Other ports get the edge array, each edge as one pair. A corner that is not set is left out of
  // its loop and only shortens that outline.
  if (pPort->GetPortKind() == 9) {
    CZGeometryAccess access(this, kZAccessReadFaces | kZAccessReadPositions);
    pPort->ReservedHook(0, m_nNbTriangles, m_nNbQuads);
    for (int32_t t = 0; t < m_nNbTriangles; ++t) {
      pPort->BeginLineLoop();
      for (int k = 0; k < 3; ++k) addVertex(m_pTriIndices[t * 3 + k]);
      pPort->End();
    }
    for (int32_t q = 0; q < m_nNbQuads; ++q) {
      pPort->BeginLineLoop();
      for (int k = 0; k < 4; ++k) addVertex(m_pQuadIndices[q * 4 + k]);
      pPort->End();
    }
    return;
  }
  CZGeometryAccess access(this, kZAccessReadEdges | kZAccessReadPositions);
  pPort->BeginLines();
  for (int32_t e = 0; e < m_nNbEdges; ++e) {
    // Both ends or neither, so that the pairs stay pairs.
    if (!IsVertexIndexValid(m_pEdges[e].nV0) || !IsVertexIndexValid(m_pEdges[e].nV1)) continue;
    addVertex(m_pEdges[e].nV0);
    addVertex(m_pEdges[e].nV1);
  }
  pPort->End();
}

// Ray queries.

void CZMeshSurface::SetKdTreeParams(bool bBuildNow, const SZKdTreeBuildParams* pParams,
                                    SZKdTreeBuildBuffers* pBuffers, SZKdTreeBuildStats* pStats) {
  // The record is copied and the statistics used for this build only: the
  // mesh keeps no pointer into the ray tracer's records.
  m_KdTree.SetParams(*this, bBuildNow, pParams, pBuffers, pStats);
}

void CZMeshSurface::BuildKdTree(SZKdTreeBuildBuffers& buffers, SZKdTreeBuildStats* pStats) {
  // Does nothing until SetKdTreeParams has supplied parameters.
  if (m_KdTree.HasParams()) m_KdTree.Build(*this, buffers, pStats);
}

void CZMeshSurface::RefreshForRayQueries() {
  // BeginAccess can run stages that write to the mesh, so only the thread that owns the tree
  // refreshes it; other threads query the mesh as it stands. The access below is closed at once
  // because only the work done on opening it is wanted. A frozen mesh or a profile mesh is not
  // opened merely because a regeneration is due.
  if (!m_KdTree.IsOwnerThread()) return;
  bool bRegenerate = IsRegenerationDue() && !m_bFrozen && !IsProfileMesh();
  if (m_bFaceNormalsDirty || bRegenerate) {
    BeginAccess(kZAccessReadFaces | kZAccessReadPositions | kZAccessReadFaceNormals);
    EndAccess();
  }
}

bool CZMeshSurface::IntersectRay(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit) {
  RefreshForRayQueries();
  return m_KdTree.IntersectRay(*this, ray, traversal, pHit);
}

bool CZMeshSurface::IntersectRayFirst(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit) {
  RefreshForRayQueries();
  return m_KdTree.IntersectRayFirst(*this, ray, traversal, pHit);
}

// Does not go through RefreshForRayQueries as the two tree queries do, so it tests the faces in
// their present state.
bool CZMeshSurface::IntersectAllFaces(SZRay& ray, bool bNearest, SZRayHit* pHit, uint64_t* pTests) {
  return ZMeshIntersectAllFaces(*this, ray, bNearest, pHit, pTests);
}

bool CZMeshSurface::IntersectFace(const SZRay& ray, const SZRayHit& hit) {
  return ZMeshIntersectFace(*this, ray, hit);
}

void CZMeshSurface::ComputeHitSurface(const SZRayHit& hit, const SZRay& ray, bool bTexCoord,
                                      bool bDerivatives, const CZKinematicStateBase* pState,
                                      SZSurfacePoint& out) {
  CZKSLocalToGlobal frame(pState);
  ZMeshComputeHitSurface(*this, hit, ray, bTexCoord, bDerivatives, frame.Get(), out);
}

void CZMeshSurface::ComputeHitPoint(const SZRayHit& hit, const SZRay& ray, bool bTexCoord,
                                    const CZKinematicStateBase* pState, SZSurfacePoint& out) {
  CZKSLocalToGlobal frame(pState);
  ZMeshComputeHitPoint(*this, hit, ray, bTexCoord, frame.Get(), out);
}

// Sampling and areas.

float CZMeshSurface::ComputeAreaTable(const CZKinematicStateBase* pState, float* pTable, int32_t nCount) {
  if (!pTable || nCount <= 0) return 0.0f;
  CZGeometryAccess access(this, kZAccessReadFaces | kZAccessReadPositions);
  // ZMeshComputeAreaTable is not told the size of the table, so one that is too short is zeroed
  // instead of being filled in part. The count is taken inside the access, which may first bring a
  // generated mesh up to date.
  if (ZMeshHalfCount(*this) > nCount) {
    std::fill(pTable, pTable + nCount, 0.0f);
    return 0.0f;
  }
  CZKSLocalToGlobal frame(pState);
  return ZMeshComputeAreaTable(*this, frame.Get(), pTable);
}

bool CZMeshSurface::IsPlanar(const CZKinematicStateBase* pState, CZVector3& normal) {
  CZGeometryAccess access(this, kZAccessReadFaces | kZAccessReadFaceNormals);
  CZKSLocalToGlobal frame(pState);
  return ZMeshIsPlanar(*this, frame.Get(), normal);
}

void CZMeshSurface::GetGlobalCentroid(const CZKinematicStateBase* pState, CZVector3& out) {
  CZGeometryAccess access(this, kZAccessReadPositions);
  CZKSLocalToGlobal frame(pState);
  ZMeshGetGlobalCentroid(*this, frame.Get(), out);
}

float CZMeshSurface::ComputeWeightedArea(const CZKinematicStateBase* pState, const CZVector3& direction) {
  CZGeometryAccess access(this, kZAccessReadFaces | kZAccessReadPositions | kZAccessReadFaceNormals);
  CZKSLocalToGlobal frame(pState);
  return ZMeshComputeWeightedArea(*this, frame.Get(), direction);
}

void CZMeshSurface::SamplePoint(int32_t nHalf, float r1, float r2, const CZKinematicStateBase* pState,
                                SZSurfacePoint& out) {
  // Called by worker threads: no access words.
  CZKSLocalToGlobal frame(pState);
  ZMeshSamplePoint(*this, nHalf, r1, r2, frame.Get(), out);
}

void CZMeshSurface::GetFaceCentre(int32_t nFace, CZVector3& out) {
  ZMeshGetFaceCentre(*this, nFace, out);
}

// Texture projection settings.

void CZMeshSurface::SetTexProjection(int32_t nKind, int32_t nVariant) {
  // Kind 1 uses one coordinate pair per vertex, mode 1. Kinds 2 and 3 use pairs per face corner,
  // mode 2. Other kinds are ignored.
  int32_t nMode;
  if (nKind == 1)
    nMode = 1;
  else if (nKind == 2 || nKind == 3)
    nMode = 2;
  else
    return;
  if (nKind == m_nProjectionKind && nVariant == m_nProjectionVariant && nMode == m_nTexCoordMode) return;
  m_nProjectionKind = nKind;
  m_nProjectionVariant = nVariant;
  SetTexCoordMode(nMode);
  // Needed even after SetTexCoordMode: going from kind 2 to kind 3 leaves the mode at 2, so that
  // call returns early and marks nothing.
  m_bProjectionDirty = true;
}

// Faces.

void CZMeshSurface::AddTriangles(int32_t nCount) {
  if (nCount <= 0) return;
  // The index count must fit in 32 bits, which allows 715827882 triangles. Past that the call
  // returns without an error and the count stays as it was, so CopyFrom and ReadFaces compare the
  // count afterwards.
  int64_t nNew = static_cast<int64_t>(m_nNbTriangles) + nCount;
  if (nNew * 3 > 2147483647) return;
  int32_t nOld = m_nNbTriangles;
  int32_t* pIndices = new int32_t[static_cast<size_t>(nNew) * 3];
  if (nOld > 0) std::memcpy(pIndices, m_pTriIndices, sizeof(int32_t) * 3 * static_cast<size_t>(nOld));
  // A corner of -1 is not set yet. It names no vertex, so the new faces appear in no vertex's list
  // until SetTriangleCorner or a list rebuild.
  for (int64_t i = static_cast<int64_t>(nOld) * 3; i < nNew * 3; ++i) pIndices[i] = -1;
  SZMeshTriangle* pRecords = new SZMeshTriangle[static_cast<size_t>(nNew)];
  for (int32_t i = 0; i < nOld; ++i) pRecords[i] = m_pTriangles[i];
  CZColor color = m_nColorMode == 1 ? GetDisplayColor() : CZColor();
  for (int64_t i = nOld; i < nNew; ++i) {
    // In colour mode 1 a face owns a colour, and in normal mode 2 its corner normals. New faces
    // get both here, so the modes hold for them from the start.
    if (m_nColorMode == 1) pRecords[i].pColor = new CZColor(color);
    if (m_nNormalMode == 2) pRecords[i].pCornerNormals = new CZVector3[3];
  }
  DropKdTree();
  delete[] m_pTriIndices;
  delete[] m_pTriangles;
  m_pTriIndices = pIndices;
  m_pTriangles = pRecords;
  m_nNbTriangles = static_cast<int32_t>(nNew);
  // Per-face tables no longer fit the face count.
  m_bEdgesDirty = m_bFaceEdgesDirty = true;
  // New triangles come between the old triangles and the quads. With 10 triangles, adding 2 moves
  // the first quad from face 10 to face 12, so links to face colours from index 10 on have to
  // follow.
  ShiftParamElementLinks(kZParamFaceColor, nOld, nCount);
}

void CZMeshSurface::AddQuads(int32_t nCount) {
  if (nCount <= 0) return;
  int64_t nNew = static_cast<int64_t>(m_nNbQuads) + nCount;
  // The same silent refusal as in AddTriangles, here above 536870911 quads.
  if (nNew * 4 > 2147483647) return;
  int32_t nOld = m_nNbQuads;
  int32_t* pIndices = new int32_t[static_cast<size_t>(nNew) * 4];
  if (nOld > 0) std::memcpy(pIndices, m_pQuadIndices, sizeof(int32_t) * 4 * static_cast<size_t>(nOld));
  for (int64_t i = static_cast<int64_t>(nOld) * 4; i < nNew * 4; ++i) pIndices[i] = -1;
  SZMeshQuad* pRecords = new SZMeshQuad[static_cast<size_t>(nNew)];
  for (int32_t i = 0; i < nOld; ++i) pRecords[i] = m_pQuads[i];
  CZColor color = m_nColorMode == 1 ? GetDisplayColor() : CZColor();
  for (int64_t i = nOld; i < nNew; ++i) {
    if (m_nColorMode == 1) pRecords[i].pColor = new CZColor(color);
    if (m_nNormalMode == 2) pRecords[i].pCornerNormals = new CZVector3[4];
  }
  DropKdTree();
  delete[] m_pQuadIndices;
  delete[] m_pQuads;
  m_pQuadIndices = pIndices;
  m_pQuads = pRecords;
  m_nNbQuads = static_cast<int32_t>(nNew);
  m_bEdgesDirty = m_bFaceEdgesDirty = true;
  // Quads end the common numbering, so the new ones go in behind all existing faces.
  ShiftParamElementLinks(kZParamFaceColor, m_nNbTriangles + nOld, nCount);
}

void CZMeshSurface::SetTriangleCorner(int32_t nTriangle, int32_t nCorner, int32_t nVertex) {
  SetFaceCorner(m_pTriIndices, m_nNbTriangles, 3, m_nTriListTop, &SZVertexInfo::m_Triangles, nTriangle,
                nCorner, nVertex);
}

void CZMeshSurface::SetQuadCorner(int32_t nQuad, int32_t nCorner, int32_t nVertex) {
  SetFaceCorner(m_pQuadIndices, m_nNbQuads, 4, m_nQuadListTop, &SZVertexInfo::m_Quads, nQuad, nCorner,
                nVertex);
}

// Serves triangles and quads alike: pList picks the vertex list to maintain and nListTop is the
// matching upper mark for implied lists. A call with a bad face, corner or vertex, or one that
// changes nothing, returns before the ray tree is dropped.
void CZMeshSurface::SetFaceCorner(int32_t* pIndices, int32_t nFaces, int32_t nCorners, int32_t& nListTop,
                                  CZLongFArray SZVertexInfo::*pList, int32_t nFace, int32_t nCorner,
                                  int32_t nVertex) {
  if (nFace < 0 || nFace >= nFaces || nCorner < 0 || nCorner >= nCorners) return;
  // -1 is accepted and unsets the corner. The lookups further down then find no record for it, so
  // the face leaves the old vertex's list and enters no new one.
  if (nVertex != -1 && !IsVertexIndexValid(nVertex)) return;
  int32_t& nSlot = pIndices[nFace * nCorners + nCorner];
  if (nSlot == nVertex) return;
  DropKdTree();
  const bool bListed = GetVertexMarks(nVertex) != nullptr;
  // A real list gets nFace appended at its end, while an implied list is in ascending order. The
  // two agree as long as nFace is not below nListTop. Setting faces 0, 1 and 2 in turn needs no
  // records; going back to face 1 would put 1 behind 2 in a real list, so records are made first.
  if (!m_bRecordsLive) {
    if (!bListed || nFace >= nListTop) {
      nSlot = nVertex;
      if (bListed) nListTop = nFace;
      return;
    }
    MakeVertexRecords();
  }
  // A vertex named by two corners of a face has that face in its list twice. Removing one entry
  // matches the one corner being changed.
  if (SZVertexInfo* pOld = GetVertexInfo(nSlot)) {
    CZLongFArray& list = pOld->*pList;
    int i = list.Find(nFace);
    if (i >= 0) list.RemoveAt(i);
  }
  nSlot = nVertex;
  if (SZVertexInfo* pNew = GetVertexInfo(nVertex)) (pNew->*pList).Append(nFace);
}

// Reversing swaps b and c and keeps a first, so a, b, c is stored as a, c, b with the opposite
// winding. Each corner goes through SetTriangleCorner, which keeps the vertex lists right.
void ZSetTriangleCorners(CZMeshSurface* pMesh, int32_t nTriangle, int32_t a, int32_t b, int32_t c,
                         bool bReverse) {
  if (!pMesh) return;
  pMesh->SetTriangleCorner(nTriangle, 0, a);
  pMesh->SetTriangleCorner(nTriangle, 1, bReverse ? c : b);
  pMesh->SetTriangleCorner(nTriangle, 2, bReverse ? b : c);
}

// Empties each vertex's list and gives it room for the faces that name the
// vertex, counted over the corners first: the appends that follow never
// reallocate, where the lists would otherwise grow by one cell per face.
// The lists share one block of cells, a piece each, instead of a heap block per
// vertex: a large mesh makes and frees one block, not one per vertex.
void CZMeshSurface::PrepareVertexFaceLists(CZLongFArray SZVertexInfo::*pList,
                                           std::unique_ptr<SZUArrayElem[]>& cells, const int32_t* pIndices,
                                           int64_t nCorners) {
  // Counts a corner only if its index is valid and the vertex has a record. The loops that append
  // afterwards use the same condition; if they differed, a list could receive more entries than
  // its piece has cells.
  std::vector<int32_t> counts(static_cast<size_t>(m_nNbVertices > 0 ? m_nNbVertices : 0), 0);
  size_t nTotal = 0;
  for (int64_t i = 0; i < nCorners; ++i)
    if (IsVertexIndexValid(pIndices[i]) && GetVertexInfo(pIndices[i])) {
      ++counts[static_cast<size_t>(pIndices[i])];
      ++nTotal;
    }
  std::unique_ptr<SZUArrayElem[]> fresh(nTotal > 0 ? new SZUArrayElem[nTotal] : nullptr);
  // The pieces lie end to end. Counts of 2, 0 and 3 give vertex 0 the cells 0 and 1, vertex 1
  // none, and vertex 2 the cells 2 to 4.
  size_t nAt = 0;
  for (int32_t v = 0; v < m_nNbVertices; ++v)
    if (SZVertexInfo* pInfo = GetVertexInfo(v)) {
      const int32_t nCount = counts[static_cast<size_t>(v)];
      if (nCount > 0) {
        (pInfo->*pList).BorrowCells(fresh.get() + nAt, nCount);
        nAt += static_cast<size_t>(nCount);
      } else {
        (pInfo->*pList).FreeBuffer();
      }
    }
  // Every record's list has left the old block: it can go.
  cells = std::move(fresh);
}

void CZMeshSurface::RebuildVertexTriangleLists() {
  if (!m_bRecordsLive) {
    // The implied lists are the rebuilt ones.
    m_nTriListTop = m_nNbTriangles - 1;
    return;
  }
  PrepareVertexFaceLists(&SZVertexInfo::m_Triangles, m_TriangleListCells, m_pTriIndices,
                         static_cast<int64_t>(m_nNbTriangles) * 3);
  // Faces are visited in ascending order, so each list comes out in the same order that an implied
  // list has.
  for (int32_t t = 0; t < m_nNbTriangles; ++t)
    for (int k = 0; k < 3; ++k)
      if (SZVertexInfo* pInfo = GetVertexInfo(m_pTriIndices[t * 3 + k])) pInfo->m_Triangles.Append(t);
}

void CZMeshSurface::RebuildVertexQuadLists() {
  if (!m_bRecordsLive) {
    // As for triangles: implied lists count as covering all quads from here on, so a change to a
    // corner of an earlier quad makes records.
    m_nQuadListTop = m_nNbQuads - 1;
    return;
  }
  PrepareVertexFaceLists(&SZVertexInfo::m_Quads, m_QuadListCells, m_pQuadIndices,
                         static_cast<int64_t>(m_nNbQuads) * 4);
  for (int32_t q = 0; q < m_nNbQuads; ++q)
    for (int k = 0; k < 4; ++k)
      if (SZVertexInfo* pInfo = GetVertexInfo(m_pQuadIndices[q * 4 + k])) pInfo->m_Quads.Append(q);
}

void CZMeshSurface::DeleteTriangles(const CZLongFArray& triangles) {
  if (m_nNbTriangles == 0) return;
  std::vector<int32_t> remap;
  int32_t nRemoved = BuildRemap(triangles, m_nNbTriangles, remap);
  if (nRemoved == 0) return;
  DropKdTree();
  // Only removed faces are handled here. m_nNbFaceMarks counts the faces with the colour mark, so
  // a marked one is subtracted before its record goes.
  for (int32_t t = 0; t < m_nNbTriangles; ++t) {
    if (remap[static_cast<size_t>(t)] >= 0) continue;
    if (m_pTriangles[t].nMarks & kZFaceMarkColor) m_nNbFaceMarks--;
    FreeFaceRecordArrays(m_pTriangles[t]);
  }
  if (nRemoved == m_nNbTriangles) {
    if (m_bRecordsLive)
      for (int32_t v = 0; v < m_nNbVertices; ++v)
        if (SZVertexInfo* pInfo = GetVertexInfo(v)) pInfo->m_Triangles.RemoveAll();
    // With the mark at -1, the first triangles added later can set their corners without vertex
    // records.
    m_nTriListTop = -1;
    delete[] m_pTriIndices;
    delete[] m_pTriangles;
    m_pTriIndices = nullptr;
    m_pTriangles = nullptr;
    m_nNbTriangles = 0;
  } else {
    int32_t nKept = m_nNbTriangles - nRemoved;
    int32_t* pIndices = new int32_t[static_cast<size_t>(nKept) * 3];
    SZMeshTriangle* pRecords = new SZMeshTriangle[static_cast<size_t>(nKept)];
    for (int32_t t = 0; t < m_nNbTriangles; ++t) {
      int32_t n = remap[static_cast<size_t>(t)];
      if (n < 0) continue;
      for (int k = 0; k < 3; ++k) pIndices[n * 3 + k] = m_pTriIndices[t * 3 + k];
      pRecords[n] = m_pTriangles[t];
    }
    delete[] m_pTriIndices;
    delete[] m_pTriangles;
    m_pTriIndices = pIndices;
    m_pTriangles = pRecords;
    m_nNbTriangles = nKept;
    if (m_bRecordsLive)
      for (int32_t v = 0; v < m_nNbVertices; ++v)
        if (SZVertexInfo* pInfo = GetVertexInfo(v)) RemapList(pInfo->m_Triangles, remap);
    // Removing faces keeps the others in order, so implied lists stay ascending and the mark is
    // only capped: with 10 triangles and 3 removed it is at most 6. A mark higher than needed does
    // no harm beyond making records early.
    m_nTriListTop = std::min(m_nTriListTop, nKept - 1);
  }
  m_bEdgesDirty = m_bFaceEdgesDirty = true;
}

void CZMeshSurface::DeleteQuads(const CZLongFArray& quads) {
  if (m_nNbQuads == 0) return;
  // The steps match those of DeleteTriangles. The list holds quad numbers counted from 0, not
  // numbers in the common face numbering.
  std::vector<int32_t> remap;
  int32_t nRemoved = BuildRemap(quads, m_nNbQuads, remap);
  if (nRemoved == 0) return;
  DropKdTree();
  for (int32_t q = 0; q < m_nNbQuads; ++q) {
    if (remap[static_cast<size_t>(q)] >= 0) continue;
    if (m_pQuads[q].nMarks & kZFaceMarkColor) m_nNbFaceMarks--;
    FreeFaceRecordArrays(m_pQuads[q]);
  }
  if (nRemoved == m_nNbQuads) {
    if (m_bRecordsLive)
      for (int32_t v = 0; v < m_nNbVertices; ++v)
        if (SZVertexInfo* pInfo = GetVertexInfo(v)) pInfo->m_Quads.RemoveAll();
    m_nQuadListTop = -1;
    delete[] m_pQuadIndices;
    delete[] m_pQuads;
    m_pQuadIndices = nullptr;
    m_pQuads = nullptr;
    m_nNbQuads = 0;
  } else {
    int32_t nKept = m_nNbQuads - nRemoved;
    int32_t* pIndices = new int32_t[static_cast<size_t>(nKept) * 4];
    SZMeshQuad* pRecords = new SZMeshQuad[static_cast<size_t>(nKept)];
    for (int32_t q = 0; q < m_nNbQuads; ++q) {
      int32_t n = remap[static_cast<size_t>(q)];
      if (n < 0) continue;
      for (int k = 0; k < 4; ++k) pIndices[n * 4 + k] = m_pQuadIndices[q * 4 + k];
      pRecords[n] = m_pQuads[q];
    }
    delete[] m_pQuadIndices;
    delete[] m_pQuads;
    m_pQuadIndices = pIndices;
    m_pQuads = pRecords;
    m_nNbQuads = nKept;
    if (m_bRecordsLive)
      for (int32_t v = 0; v < m_nNbVertices; ++v)
        if (SZVertexInfo* pInfo = GetVertexInfo(v)) RemapList(pInfo->m_Quads, remap);
    m_nQuadListTop = std::min(m_nQuadListTop, nKept - 1);
  }
  m_bEdgesDirty = m_bFaceEdgesDirty = true;
}

void CZMeshSurface::DeleteVertices(const CZLongFArray& vertices) {
  // The order of steps matters: faces that use a deleted vertex go first, then the remaining
  // corners are lowered, and the vertices go last from the highest index down, so that indices
  // still waiting in the list stay right. Invalid and repeated entries are dropped here.
  std::vector<int32_t> list;
  for (int i = 0; i < vertices.GetCount(); ++i)
    if (IsVertexIndexValid(vertices.GetAt(i))) list.push_back(vertices.GetAt(i));
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  if (list.empty()) return;

  CZGeometryAccess access(this, 0x9000);
  // The corners are renumbered below, the edges are not: records hold the
  // edge lists as they stand now.
  if (m_nNbEdges > 0) MakeVertexRecords();
  std::vector<bool> bDeleted(static_cast<size_t>(m_nNbVertices), false);
  for (int32_t v : list) bDeleted[static_cast<size_t>(v)] = true;
  auto usesDeleted = [&](const int32_t* pCorners, int n) {
    for (int k = 0; k < n; ++k)
      if (IsVertexIndexValid(pCorners[k]) && bDeleted[static_cast<size_t>(pCorners[k])]) return true;
    return false;
  };
  CZLongFArray triangles, quads;
  for (int32_t t = 0; t < m_nNbTriangles; ++t)
    if (usesDeleted(m_pTriIndices + t * 3, 3)) triangles.Append(t);
  for (int32_t q = 0; q < m_nNbQuads; ++q)
    if (usesDeleted(m_pQuadIndices + q * 4, 4)) quads.Append(q);
  DeleteTriangles(triangles);
  DeleteQuads(quads);

  // Each remaining corner drops by the number of deleted vertices below it.
  auto lower = [&](int32_t& nCorner) {
    if (nCorner < 0) return;
    // When vertices 2 and 5 go, corner 7 has two of them below it and becomes 5, corner 3 becomes
    // 2 and corner 1 stays. The search relies on the list being sorted and free of repeats. Unset
    // corners keep their -1.
    nCorner -= static_cast<int32_t>(std::lower_bound(list.begin(), list.end(), nCorner) - list.begin());
  };
  for (int32_t i = 0; i < m_nNbTriangles * 3; ++i) lower(m_pTriIndices[i]);
  for (int32_t i = 0; i < m_nNbQuads * 4; ++i) lower(m_pQuadIndices[i]);
  // The corners follow the records down: lists implied by the corners stay right.
  m_bRenumbering = true;
  for (size_t i = list.size(); i-- > 0;) RemoveVertex(list[i]);
  m_bRenumbering = false;
}

// Resolution edits.

void CZMeshSurface::Subdivide(const CZLongFArray& vertices, int32_t nTimes) {
  if (nTimes <= 0) return;
  uint32_t nWord = m_nColorMode == 2 ? 0x119101u : m_nColorMode == 1 ? 0x449101u : 0x9101u;
  CZGeometryAccess access(this, nWord);
  if (m_nNbVertices == 0 || GetFaceCount() == 0) return;
  ZMeshSubdivideStep(*this, &vertices, nTimes);
  // AllocCornerNormals fills in only what is missing, so faces that already have their arrays keep
  // them.
  if (m_nNormalMode == 2) AllocCornerNormals();
}

bool CZMeshSurface::CanSubdivide(const CZLongFArray& vertices) {
  CZGeometryAccess access(this, kZAccessReadFaces);
  // Allows a step whose result has at most 10000 faces.
  return ZMeshSubdividedFaceCount(*this, &vertices) < 10001;
}

bool CZMeshSurface::Simplify(const CZLongFArray& vertices, float fAngle, float fRatio) {
  // An angle outside the range from 0 to pi is folded back into it: -0.5 becomes 0.5 and 4.0
  // becomes about 0.858.
  if (fAngle < 0.0f || fAngle > kZPi) fAngle = std::fmod(std::fabs(fAngle), kZPi);
  // Written this way round so that a NaN is refused along with zero and negative ratios. Ratios
  // above 1 are cut to 1 further down.
  if (!(fRatio > 0.0f)) return false;
  uint32_t nWord = m_nColorMode == 2 ? 0x11B107u : m_nColorMode == 1 ? 0x44B107u : 0xB107u;
  CZGeometryAccess access(this, nWord);
  if (m_nNbVertices == 0 || GetFaceCount() == 0) return false;
  std::vector<int32_t> selected;
  ZMeshSelectFlatVertices(*this, &vertices, fAngle, std::min(fRatio, 1.0f), selected);
  // Highest index first, so that each removal leaves the indices still to come
  // in place whatever order the list gave.
  std::vector<int32_t> order = selected;
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  for (size_t i = order.size(); i-- > 0;) ZMeshRemoveVertexAndRetriangulate(*this, order[i]);
  if (m_nNormalMode == 2) AllocCornerNormals();
  // Tells whether any vertex was selected, not how many were removed.
  return !selected.empty();
}

void CZMeshSurface::Reverse() {
  CZGeometryAccess access(this, 0x9000);
  DropKdTree();
  // Corner 0 stays in place. A triangle 0, 1, 2 becomes 0, 2, 1 and a quad 0, 1, 2, 3 becomes 0,
  // 3, 2, 1, so each face keeps its vertices and turns its winding round.
  for (int32_t t = 0; t < m_nNbTriangles; ++t) std::swap(m_pTriIndices[t * 3 + 1], m_pTriIndices[t * 3 + 2]);
  for (int32_t q = 0; q < m_nNbQuads; ++q) std::swap(m_pQuadIndices[q * 4 + 1], m_pQuadIndices[q * 4 + 3]);
  RebuildVertexTriangleLists();
  RebuildVertexQuadLists();
  m_bReversed = !m_bReversed;
}

int32_t CZMeshSurface::CountIsolatedVertices() {
  CZGeometryAccess access(this, kZAccessReadFaces);
  // Works from the corner arrays instead of the vertices' lists, so that counting does not make
  // vertex records. Corners that are not set count for no vertex.
  std::vector<bool> bUsed(static_cast<size_t>(m_nNbVertices), false);
  for (int32_t i = 0; i < m_nNbTriangles * 3; ++i)
    if (IsVertexIndexValid(m_pTriIndices[i])) bUsed[static_cast<size_t>(m_pTriIndices[i])] = true;
  for (int32_t i = 0; i < m_nNbQuads * 4; ++i)
    if (IsVertexIndexValid(m_pQuadIndices[i])) bUsed[static_cast<size_t>(m_pQuadIndices[i])] = true;
  return static_cast<int32_t>(std::count(bUsed.begin(), bUsed.end(), false));
}

// Edges.

void CZMeshSurface::BuildEdges(bool bFaceTables) {
  m_nNbEdges = 0;
  m_nNbBorderEdges = 0;
  // The number of face sides is the most edges there can be, reached when no two faces share one.
  // The array is sized for it once, so addSide never has to grow it. A cube of 6 quads reserves 24
  // and ends with 12. Too many sides leave the edge count at 0 and the dirty flags set.
  int64_t nNeed = static_cast<int64_t>(m_nNbTriangles) * 3 + static_cast<int64_t>(m_nNbQuads) * 4;
  if (nNeed > 2147483647) return;
  if (nNeed > m_nEdgeCapacity) {
    SZMeshEdge* pEdges = new SZMeshEdge[static_cast<size_t>(nNeed)];
    delete[] m_pEdges;
    m_pEdges = pEdges;
    m_nEdgeCapacity = static_cast<int32_t>(nNeed);
  }
  if (bFaceTables) {
    delete[] m_pTriEdges;
    delete[] m_pQuadEdges;
    m_pTriEdges = m_nNbTriangles > 0 ? new int32_t[static_cast<size_t>(m_nNbTriangles) * 3] : nullptr;
    m_pQuadEdges = m_nNbQuads > 0 ? new int32_t[static_cast<size_t>(m_nNbQuads) * 4] : nullptr;
  }
  // Edges are found through chains kept at their smaller vertex in flat
  // arrays; the vertices' own lists are filled once all edges are known, each
  // sized in one step.
  std::vector<int32_t> head(static_cast<size_t>(m_nNbVertices > 0 ? m_nNbVertices : 0), -1);
  std::vector<int32_t> next(static_cast<size_t>(nNeed), -1);
  auto addSide = [&](int32_t a, int32_t b, int32_t nFace) -> int32_t {
    // A side with an unset corner, or with a vertex that has no record, makes no edge. Its entry
    // in the face table is -1.
    if (!GetVertexMarks(a) || !GetVertexMarks(b)) return -1;
    // An edge is stored with its smaller vertex first. Two neighbours that run through it as 3 to
    // 7 and 7 to 3 therefore both look in the chain of vertex 3 and find the same entry.
    int32_t lo = a < b ? a : b;
    int32_t hi = a < b ? b : a;
    for (int32_t e = head[static_cast<size_t>(lo)]; e >= 0; e = next[static_cast<size_t>(e)]) {
      SZMeshEdge& edge = m_pEdges[e];
      if (edge.nV1 == hi) {
        // An edge has room for two faces. A third face on it gets the edge's index for its table
        // but is not recorded in the edge. An nFace1 still at -1 in the end marks a border edge.
        if (edge.nFace1 == -1) edge.nFace1 = nFace;
        return e;
      }
    }
    int32_t e = m_nNbEdges++;
    m_pEdges[e] = SZMeshEdge{lo, hi, nFace, -1, 0};
    next[static_cast<size_t>(e)] = head[static_cast<size_t>(lo)];
    head[static_cast<size_t>(lo)] = e;
    return e;
  };
  for (int32_t t = 0; t < m_nNbTriangles; ++t)
    for (int k = 0; k < 3; ++k) {
      int32_t e = addSide(m_pTriIndices[t * 3 + k], m_pTriIndices[t * 3 + (k + 1) % 3], t);
      if (bFaceTables) m_pTriEdges[t * 3 + k] = e;
    }
  for (int32_t q = 0; q < m_nNbQuads; ++q)
    for (int k = 0; k < 4; ++k) {
      // Edges name faces in the common numbering, so quad q is recorded as m_nNbTriangles + q.
      int32_t e = addSide(m_pQuadIndices[q * 4 + k], m_pQuadIndices[q * 4 + (k + 1) % 4], m_nNbTriangles + q);
      if (bFaceTables) m_pQuadEdges[q * 4 + k] = e;
    }
  if (m_bRecordsLive) FillVertexEdgeLists();
  for (int32_t e = 0; e < m_nNbEdges; ++e)
    if (m_pEdges[e].nFace1 == -1) m_nNbBorderEdges++;
  m_bEdgesDirty = false;
  if (bFaceTables) m_bFaceEdgesDirty = false;
  // The new edges carry no hard-edge bit: the classification must run again.
  m_bHardEdgesDirty = true;
}

// Each vertex lists its edges in the order they were found.
void CZMeshSurface::FillVertexEdgeLists() {
  std::vector<int32_t> counts(static_cast<size_t>(m_nNbVertices > 0 ? m_nNbVertices : 0), 0);
  // Edges kept from before a vertex went may name one past the end.
  auto record = [&](int32_t v) { return IsVertexIndexValid(v) ? GetVertexInfo(v) : nullptr; };
  for (int32_t e = 0; e < m_nNbEdges; ++e) {
    if (IsVertexIndexValid(m_pEdges[e].nV0)) ++counts[static_cast<size_t>(m_pEdges[e].nV0)];
    if (m_pEdges[e].nV1 != m_pEdges[e].nV0 && IsVertexIndexValid(m_pEdges[e].nV1))
      ++counts[static_cast<size_t>(m_pEdges[e].nV1)];
  }
  for (int32_t v = 0; v < m_nNbVertices; ++v)
    if (SZVertexInfo* pInfo = GetVertexInfo(v)) {
      pInfo->m_Edges.RemoveAll();
      if (counts[static_cast<size_t>(v)] > 0) pInfo->m_Edges.Reserve(counts[static_cast<size_t>(v)]);
    }
  for (int32_t e = 0; e < m_nNbEdges; ++e) {
    if (SZVertexInfo* pInfo = record(m_pEdges[e].nV0)) pInfo->m_Edges.Append(e);
    // An edge with the same vertex at both ends was counted once above, and so it is listed once.
    if (m_pEdges[e].nV1 == m_pEdges[e].nV0) continue;
    if (SZVertexInfo* pInfo = record(m_pEdges[e].nV1)) pInfo->m_Edges.Append(e);
  }
}

// Storage release.

void CZMeshSurface::FreeFaces() {
  // The edges go together with the faces because they name them by number. Pointers are nulled and
  // counts set to zero, so a repeated call finds nothing left to free.
  DropKdTree();
  for (int32_t t = 0; t < m_nNbTriangles; ++t) FreeFaceRecordArrays(m_pTriangles[t]);
  for (int32_t q = 0; q < m_nNbQuads; ++q) FreeFaceRecordArrays(m_pQuads[q]);
  delete[] m_pTriIndices;
  delete[] m_pTriangles;
  delete[] m_pQuadIndices;
  delete[] m_pQuads;
  m_pTriIndices = m_pQuadIndices = nullptr;
  m_pTriangles = nullptr;
  m_pQuads = nullptr;
  m_nNbTriangles = m_nNbQuads = 0;
  m_nTriListTop = m_nQuadListTop = -1;
  m_nNbFaceMarks = 0;
  FreeEdges();
}

void CZMeshSurface::FreeEdges() {
  delete[] m_pEdges;
  delete[] m_pTriEdges;
  delete[] m_pQuadEdges;
  m_pEdges = nullptr;
  m_pTriEdges = m_pQuadEdges = nullptr;
  // With the capacity at zero, the next BuildEdges that finds any sides allocates a new array.
  m_nNbEdges = m_nNbBorderEdges = m_nEdgeCapacity = 0;
  m_bEdgesDirty = m_bFaceEdgesDirty = true;
}

// Has to run while the face records still exist, which is why Clear, Reset and RemoveCustomParams
// call it before FreeFaces. Only faces that carry the mark lower the count.
void CZMeshSurface::ClearFaceColorMarks() {
  if (GetFaceCount() == 0) return;
  OnParamRemoved(kZParamFaceColor);
  for (int32_t f = 0; f < GetFaceCount(); ++f) {
    uint8_t* pMarks = GetFaceMarks(f);
    if (*pMarks & kZFaceMarkColor) {
      *pMarks &= static_cast<uint8_t>(~kZFaceMarkColor);
      m_nNbFaceMarks--;
    }
  }
}

uint8_t* CZMeshSurface::GetFaceMarks(int32_t nFace) {
  if (!IsFaceIndexValid(nFace)) return nullptr;
  // With 10 triangles, face 9 is the last triangle and face 12 is quad 2.
  return nFace < m_nNbTriangles ? &m_pTriangles[nFace].nMarks : &m_pQuads[nFace - m_nNbTriangles].nMarks;
}

// Adds arrays only where a face has none, so it can follow any change to the faces. The normals
// themselves come later from ComputeCornerNormals.
void CZMeshSurface::AllocCornerNormals() {
  for (int32_t t = 0; t < m_nNbTriangles; ++t)
    if (!m_pTriangles[t].pCornerNormals) m_pTriangles[t].pCornerNormals = new CZVector3[3];
  for (int32_t q = 0; q < m_nNbQuads; ++q)
    if (!m_pQuads[q].pCornerNormals) m_pQuads[q].pCornerNormals = new CZVector3[4];
}

void CZMeshSurface::Clear() {
  if (m_nColorMode == 1) ClearFaceColorMarks();
  FreeFaces();
  CZSurface::Clear();
  MarkDerivedDataDirty();
}

void CZMeshSurface::Reset() {
  if (m_nColorMode == 1) ClearFaceColorMarks();
  FreeFaces();
  // Unlike Clear, this also gives up the working copy and has the ray tree forget its state.
  ReleaseWorkingCopy();
  m_KdTree.Forget();
  MarkDerivedDataDirty();
  CZSurface::Reset();
}

void CZMeshSurface::RemoveCustomParams() {
  if (m_nColorMode == 1) ClearFaceColorMarks();
  FreeFaces();
  MarkDerivedDataDirty();
  CZSurface::RemoveCustomParams();
}

// Modes.

void CZMeshSurface::SetNormalMode(int32_t nMode) {
  if (nMode == m_nNormalMode || nMode < 0 || nMode > 2) return;
  CZGeometryAccess access(this, kZAccessWriteNormalMode);
  // Corner normals exist only in mode 2, so leaving that mode frees them.
  if (m_nNormalMode == 2) {
    for (int32_t t = 0; t < m_nNbTriangles; ++t) {
      delete[] m_pTriangles[t].pCornerNormals;
      m_pTriangles[t].pCornerNormals = nullptr;
    }
    for (int32_t q = 0; q < m_nNbQuads; ++q) {
      delete[] m_pQuads[q].pCornerNormals;
      m_pQuads[q].pCornerNormals = nullptr;
    }
  }
  m_nNormalMode = nMode;
  if (nMode == 2) AllocCornerNormals();
  // The two flags mirror the mode: 0 is not smooth, 1 is smooth without the angle and 2 is smooth
  // with it. Mode 0 leaves m_bUseSmoothingAngle as it is, so that SetSmooth(true) later returns to
  // 1 or 2 as before.
  if (nMode == 1) {
    m_bSmooth = true;
    m_bUseSmoothingAngle = false;
  } else if (nMode == 2) {
    m_bSmooth = true;
    m_bUseSmoothingAngle = true;
  } else {
    m_bSmooth = false;
  }
}

void CZMeshSurface::SetSmooth(bool bSmooth) {
  if (bSmooth == m_bSmooth) return;
  SetNormalMode(bSmooth ? (m_bUseSmoothingAngle ? 2 : 1) : 0);
}

void CZMeshSurface::SetUseSmoothingAngle(bool bUse) {
  if (bUse == m_bUseSmoothingAngle) return;
  // While the mesh is not smooth only the choice is stored, and no access is opened. It takes
  // effect when SetSmooth(true) picks the mode.
  if (m_bSmooth)
    SetNormalMode(bUse ? 2 : 1);
  else
    m_bUseSmoothingAngle = bUse;
}

void CZMeshSurface::SetSmoothingAngle(float fAngle) {
  if (!(fAngle >= 0.0f)) fAngle = 0.0f;  // negative or NaN
  if (fAngle > kZPi) fAngle = kZPi;
  // Compared after clamping, so that setting an angle of 4 twice opens only one write access.
  if (fAngle == m_fSmoothingAngle) return;
  CZGeometryAccess access(this, kZAccessWriteSmoothing);
  m_fSmoothingAngle = fAngle;
}

void CZMeshSurface::SetColorMode(int32_t nMode) {
  if (nMode == m_nColorMode || nMode < 0 || nMode > 2) return;
  int32_t nOld = m_nColorMode;
  if (nOld == 1) ClearFaceColorMarks();
  {
    CZGeometryAccess access(this, 0x40501000);
    if (nOld == 1) {
      for (int32_t t = 0; t < m_nNbTriangles; ++t) {
        delete m_pTriangles[t].pColor;
        m_pTriangles[t].pColor = nullptr;
      }
      for (int32_t q = 0; q < m_nNbQuads; ++q) {
        delete m_pQuads[q].pColor;
        m_pQuads[q].pColor = nullptr;
      }
    } else if (nOld == 2) {
      UnpublishColors();
    }
    // Newly coloured faces or vertices start from the mesh's display colour: mode 1 gives each
    // face its own copy, mode 2 writes it into the vertices.
    CZColor color = GetDisplayColor();
    if (nMode == 1) {
      UnpublishColors();
      for (int32_t t = 0; t < m_nNbTriangles; ++t) {
        delete m_pTriangles[t].pColor;
        m_pTriangles[t].pColor = new CZColor(color);
      }
      for (int32_t q = 0; q < m_nNbQuads; ++q) {
        delete m_pQuads[q].pColor;
        m_pQuads[q].pColor = new CZColor(color);
      }
    } else if (nMode == 2) {
      PublishColors();
      for (int32_t v = 0; v < m_nNbVertices; ++v) {
        m_pVertices[v].r = color.m_fRGBA[0];
        m_pVertices[v].g = color.m_fRGBA[1];
        m_pVertices[v].b = color.m_fRGBA[2];
        m_pVertices[v].a = color.m_fRGBA[3];
      }
    } else {
      UnpublishColors();
    }
    m_nColorMode = nMode;
  }
  // Stored colours would not outlast a new generation of the mesh, so a generated mesh is frozen.
  // SetFrozen(true) does not call back here, and SetFrozen(false) asks for mode 0, which this test
  // lets pass.
  if (nMode != 0 && IsGenerated() && !m_bFrozen) SetFrozen(true);
  if (nMode == 1) ShiftParamElementLinks(kZParamFaceColor, 0, GetFaceCount());
}

void CZMeshSurface::FreeCornerTexCoords() {
  for (int32_t t = 0; t < m_nNbTriangles; ++t) {
    delete[] m_pTriangles[t].pCornerTexCoords;
    m_pTriangles[t].pCornerTexCoords = nullptr;
  }
  for (int32_t q = 0; q < m_nNbQuads; ++q) {
    delete[] m_pQuads[q].pCornerTexCoords;
    m_pQuads[q].pCornerTexCoords = nullptr;
  }
}

void CZMeshSurface::SetTriangleCornerUVs(int32_t nTriangle, const float* pUVs6, bool bReversed) {
  if (!pUVs6 || nTriangle < 0 || nTriangle >= m_nNbTriangles) return;
  SZMeshTriangle& triangle = m_pTriangles[nTriangle];
  if (!triangle.pCornerTexCoords) triangle.pCornerTexCoords = new CZVector2[3];
  // With bReversed, corners 1 and 2 trade their pairs, the same swap that ZSetTriangleCorners
  // makes. Corner 1 then takes pUVs6[4] and pUVs6[5], so the coordinates stay with their vertices.
  static const int kOrder[2][3] = {{0, 1, 2}, {0, 2, 1}};
  for (int k = 0; k < 3; ++k) {
    const int c = kOrder[bReversed ? 1 : 0][k];
    triangle.pCornerTexCoords[k].Set(pUVs6[2 * c], pUVs6[2 * c + 1]);
  }
}

void CZMeshSurface::SetQuadCornerUVs(int32_t nQuad, const float* pUVs8) {
  if (!pUVs8 || nQuad < 0 || nQuad >= m_nNbQuads) return;
  SZMeshQuad& quad = m_pQuads[nQuad];
  if (!quad.pCornerTexCoords) quad.pCornerTexCoords = new CZVector2[4];
  for (int k = 0; k < 4; ++k) quad.pCornerTexCoords[k].Set(pUVs8[2 * k], pUVs8[2 * k + 1]);
}

void CZMeshSurface::SetTexCoordMode(int32_t nMode) {
  if (nMode == m_nTexCoordMode || nMode < 0 || nMode > 3) return;
  // Also applies to a change between modes 2 and 3, so the new mode starts without corner
  // coordinates.
  if (m_nTexCoordMode == 2 || m_nTexCoordMode == 3) FreeCornerTexCoords();
  {
    CZGeometryAccess access(this, 0x40201000);
    m_nTexCoordMode = nMode;
    if (nMode == 0) {
      // The return closes the access and skips the end of the method: mode 0 has nothing to
      // project, so nothing is marked due.
      UnpublishTexCoords();
      return;
    }
    if (nMode == 1) {
      PublishTexCoords();
      for (int32_t v = 0; v < m_nNbVertices; ++v) m_pVertices[v].u = m_pVertices[v].v = 0.0f;
    } else if (nMode == 3) {
      // Unlike mode 1, mode 3 leaves the values in the vertices as they are. Faces may hold corner
      // coordinates besides, and GetParamVct2AtSub prefers those.
      PublishTexCoords();
    } else {
      UnpublishTexCoords();
    }
    if (IsGenerated() && !m_bFrozen) SetFrozen(true);
  }
  // Set only after the access has closed, because EndAccess clears this flag when its word writes
  // texture coordinates.
  m_bProjectionDirty = true;
}

void CZMeshSurface::SetFrozen(bool bFrozen) {
  if (!bFrozen) {
    // The modes change while the mesh still counts as frozen, so that they do
    // not freeze it again.
    SetColorMode(0);
    if (m_nTexCoordMode == 2 || m_nTexCoordMode == 3) SetTexCoordMode(1);
  }
  CZSurface::SetFrozen(bFrozen);
}

// Working copy.

void CZMeshSurface::CreateWorkingCopy() {
  ReleaseWorkingCopy();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  // The class ID decides what comes back. A map that is not a mesh is reset and deleted again, and
  // m_pWorkingCopy stays null, so WriteData falls back to this mesh.
  CZDataMap* pMap = pMgr->CreateDataMap(kZClassMeshLowRes);
  CZMeshSurface* pCopy = ZKindCast<CZMeshSurface>(pMap);
  if (!pCopy) {
    if (pMap) {
      pMap->Reset();
      delete pMap;
    }
    return;
  }
  m_pWorkingCopy = pCopy;
  // These steps leave the copy with no vertices or faces, with colour and texture coordinate modes
  // at 0, and frozen. Clear runs inside a generate access of its own.
  pCopy->SetLoaded();
  pCopy->Regenerate();
  pCopy->BeginAccess(kZAccessGenerate);
  pCopy->Clear();
  pCopy->EndAccess();
  pCopy->SetColorMode(0);
  pCopy->SetTexCoordMode(0);
  pCopy->SetFrozen(true);
  if (UsesSeparatePositions()) pCopy->AllocSeparatePositions();
}

void CZMeshSurface::ReleaseWorkingCopy() {
  if (!m_pWorkingCopy) return;
  // The member is cleared before Reset and delete, so that nothing called from them can reach the
  // copy through this mesh.
  CZGeometry* pCopy = m_pWorkingCopy;
  m_pWorkingCopy = nullptr;
  pCopy->Reset();
  delete pCopy;
}

// Copying.

void CZMeshSurface::CopyFrom(const CZEntity* pSource) {
  // Copying adds to what the mesh already holds. The vertex count is noted before the base adds
  // the source's vertices, and copied corners are raised by it: with 8 vertices here, the source's
  // corner 3 becomes 11, while an unset -1 stays -1.
  int32_t nVertexBase = m_nNbVertices;
  const CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(pSource);
  // Set only while the base runs. CopyVertexInfo compares its source with it to learn that the
  // same mesh's faces and edges are about to follow.
  m_pCopySource = pMesh;
  CZSurface::CopyFrom(pSource);
  m_pCopySource = nullptr;
  if (!pMesh || pMesh == this) return;
  // The modes come before the faces, because AddTriangles and AddQuads allocate colours and corner
  // normals according to them.
  m_nNormalMode = pMesh->m_nNormalMode;
  m_nColorMode = pMesh->m_nColorMode;
  m_nTexCoordMode = pMesh->m_nTexCoordMode;
  bool bWasEmpty = m_nNbTriangles == 0 && m_nNbQuads == 0 && nVertexBase == 0;

  int32_t nTriBase = m_nNbTriangles;
  AddTriangles(pMesh->m_nNbTriangles);
  // AddTriangles refuses a total that is too large without reporting it. The triangles are then
  // left out instead of being written past the array.
  if (m_nNbTriangles == nTriBase + pMesh->m_nNbTriangles) {
    for (int32_t i = 0; i < pMesh->m_nNbTriangles * 3; ++i) {
      int32_t n = pMesh->m_pTriIndices[i];
      m_pTriIndices[nTriBase * 3 + i] = n < 0 ? n : n + nVertexBase;
    }
    for (int32_t t = 0; t < pMesh->m_nNbTriangles; ++t) {
      m_pTriangles[nTriBase + t].vNormal = pMesh->m_pTriangles[t].vNormal;
      CopyFaceRecordArrays<3>(m_pTriangles[nTriBase + t], pMesh->m_pTriangles[t]);
    }
  }
  int32_t nQuadBase = m_nNbQuads;
  AddQuads(pMesh->m_nNbQuads);
  if (m_nNbQuads == nQuadBase + pMesh->m_nNbQuads) {
    for (int32_t i = 0; i < pMesh->m_nNbQuads * 4; ++i) {
      int32_t n = pMesh->m_pQuadIndices[i];
      m_pQuadIndices[nQuadBase * 4 + i] = n < 0 ? n : n + nVertexBase;
    }
    for (int32_t q = 0; q < pMesh->m_nNbQuads; ++q) {
      m_pQuads[nQuadBase + q].vNormal1 = pMesh->m_pQuads[q].vNormal1;
      m_pQuads[nQuadBase + q].vNormal2 = pMesh->m_pQuads[q].vNormal2;
      CopyFaceRecordArrays<4>(m_pQuads[nQuadBase + q], pMesh->m_pQuads[q]);
    }
  }
  if (!bWasEmpty || !m_bRecordsLive) {
    // The copied vertex lists name the source's faces: renumber from the faces
    // (or, without records, take in the faces written above).
    RebuildVertexTriangleLists();
    RebuildVertexQuadLists();
  }
  // Edges name vertices and faces by number, and those match the source's numbers only if nothing
  // was here before. The per-face edge tables are not copied, so their flag is set dirty further
  // down.
  if (bWasEmpty && !pMesh->m_bEdgesDirty) {
    if (pMesh->m_nNbEdges > m_nEdgeCapacity) {
      delete[] m_pEdges;
      m_pEdges = new SZMeshEdge[static_cast<size_t>(pMesh->m_nNbEdges)];
      m_nEdgeCapacity = pMesh->m_nNbEdges;
    }
    for (int32_t e = 0; e < pMesh->m_nNbEdges; ++e) m_pEdges[e] = pMesh->m_pEdges[e];
    m_nNbEdges = pMesh->m_nNbEdges;
    m_nNbBorderEdges = pMesh->m_nNbBorderEdges;
    m_bEdgesDirty = false;
  } else {
    m_bEdgesDirty = true;
  }
  m_fSmoothingAngle = pMesh->m_fSmoothingAngle;
  m_nNbHardEdges = pMesh->m_nNbHardEdges;
  m_nNbHardVertices = pMesh->m_nNbHardVertices;
  m_nNbHardVertexFaces = pMesh->m_nNbHardVertexFaces;
  m_bSmooth = pMesh->m_bSmooth;
  m_bUseSmoothingAngle = pMesh->m_bUseSmoothingAngle;
  m_bNormalBasisValid = false;
  m_bFaceNormalsDirty = pMesh->m_bFaceNormalsDirty;
  m_bVertexNormalsDirty = pMesh->m_bVertexNormalsDirty;
  m_bCornerNormalsDirty = pMesh->m_bCornerNormalsDirty;
  m_bProjectionDirty = pMesh->m_bProjectionDirty;
  m_bHardEdgesDirty = pMesh->m_bHardEdgesDirty;
  m_bFaceEdgesDirty = true;
  m_nNbFaceMarks = pMesh->m_nNbFaceMarks;
}

void CZMeshSurface::AssignFrom(const CZEntity* pSource) {
  // RemoveCustomParams empties the faces first, since CopyFrom would otherwise add to them. On the
  // mesh itself that would destroy the source.
  if (pSource == this) return;
  RemoveCustomParams();
  CopyFrom(pSource);
}

// Parameters.

uint32_t CZMeshSurface::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamFaceCount:
    case kZParamColorMode:
    case kZParamTexCoordMode:
    case kZParamMeshVertexCount:
    case kZParamTriangleCount:
    case kZParamQuadCount:
    case kZParamEdgeCount:
    case kZParamMeshReserved:
      return kZValueLong;
    case kZParamSmooth:
    case kZParamUseSmoothingAngle:
    case kZParamHasCornerTexCoords:
    case kZParamClosed:
    case kZParamMeshReservedFlag:
      return kZValueBool;
    case kZParamSmoothingAngle:
      return kZValueFloat;
    case kZParamFaceColor:
      return kZValueColor;
    case kZParamCornerTexCoord:
      return kZValueEmpty;
    default:
      return CZSurface::GetParamType(nParamID);
  }
}

namespace {
// The mesh's own IDs form one range with four numbers taken out, and those four are passed on to
// the base. The parameter methods use this to keep an own ID they do not handle from reaching the
// base.
bool IsMeshParam(int32_t nParamID) {
  return nParamID >= kZParamFaceCount && nParamID <= kZParamMeshReservedFlag && nParamID != 10305006 &&
         nParamID != 10305008 && nParamID != 10305009 && nParamID != 10305012;
}
}  // namespace

bool CZMeshSurface::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSmooth:
    case kZParamUseSmoothingAngle:
    case kZParamSmoothingAngle:
    case kZParamColorMode:
    case kZParamFaceColor:
      return true;
    default:
      return IsMeshParam(nParamID) ? false : CZSurface::IsParamWritable(nParamID);
  }
}

// The same parameters as in IsParamWritable, without the colour mode, whose changes allocate and
// free storage for the faces.
bool CZMeshSurface::IsParamAnimatable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSmooth:
    case kZParamUseSmoothingAngle:
    case kZParamSmoothingAngle:
    case kZParamFaceColor:
      return true;
    default:
      return IsMeshParam(nParamID) ? false : CZSurface::IsParamAnimatable(nParamID);
  }
}

int CZMeshSurface::GetParamElemCount(int32_t nParamID) {
  if (nParamID == kZParamFaceColor || nParamID == kZParamCornerTexCoord) {
    CZGeometryAccess access(this, kZAccessReadFaces);
    return GetFaceCount();
  }
  if (IsMeshParam(nParamID)) return 1;
  return CZSurface::GetParamElemCount(nParamID);
}

int CZMeshSurface::GetParamElemCountAt(int32_t nParamID, int32_t nIndex) {
  if (nParamID == kZParamCornerTexCoord) {
    CZGeometryAccess access(this, kZAccessReadFaces);
    if (!IsFaceIndexValid(nIndex)) return 0;
    return nIndex < m_nNbTriangles ? 3 : 4;
  }
  return CZSurface::GetParamElemCountAt(nParamID, nIndex);
}

bool CZMeshSurface::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSmooth:
      return m_bSmooth;
    case kZParamUseSmoothingAngle:
      return m_bUseSmoothingAngle;
    case kZParamClosed: {
      CZGeometryAccess access(this, kZAccessReadEdges);
      // A mesh is closed when each of its edges has a second face. One without edges does not
      // count as closed.
      return m_nNbEdges > 0 && m_nNbBorderEdges == 0;
    }
    case kZParamMeshReservedFlag:
    case kZParamHasCornerTexCoords:
      return false;
    default:
      return CZSurface::GetParamBool(nParamID);
  }
}

// The bool, long and float setters share one pattern: a writable mesh parameter goes to its own
// setter, other mesh parameters are ignored without an error, and the rest go to the base.
void CZMeshSurface::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSmooth)
    SetSmooth(bValue);
  else if (nParamID == kZParamUseSmoothingAngle)
    SetUseSmoothingAngle(bValue);
  else if (!IsMeshParam(nParamID))
    CZSurface::SetParamBool(nParamID, bValue);
}

bool CZMeshSurface::GetParamBoolAt(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamHasCornerTexCoords) return CZSurface::GetParamBoolAt(nParamID, nIndex);
  CZGeometryAccess access(this, kZAccessReadTexCoords);
  if (!IsFaceIndexValid(nIndex)) return false;
  return nIndex < m_nNbTriangles ? m_pTriangles[nIndex].pCornerTexCoords != nullptr
                                 : m_pQuads[nIndex - m_nNbTriangles].pCornerTexCoords != nullptr;
}

// Counts are read inside an access, since opening it can bring a generated mesh or its edges up to
// date. The modes are plain settings and need none.
int32_t CZMeshSurface::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamFaceCount: {
      CZGeometryAccess access(this, kZAccessReadFaces);
      return GetFaceCount();
    }
    case kZParamColorMode:
      return m_nColorMode;
    case kZParamTexCoordMode:
      return m_nTexCoordMode;
    case kZParamMeshVertexCount: {
      CZGeometryAccess access(this, kZAccessReadFaces);
      return m_nNbVertices;
    }
    case kZParamTriangleCount: {
      CZGeometryAccess access(this, kZAccessReadFaces);
      return m_nNbTriangles;
    }
    case kZParamQuadCount: {
      CZGeometryAccess access(this, kZAccessReadFaces);
      return m_nNbQuads;
    }
    case kZParamEdgeCount: {
      CZGeometryAccess access(this, kZAccessReadEdges);
      return m_nNbEdges;
    }
    case kZParamMeshReserved:
      return -1;
    default:
      return CZSurface::GetParamLong(nParamID, nSpace);
  }
}

void CZMeshSurface::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamColorMode)
    SetColorMode(nValue);
  else if (!IsMeshParam(nParamID))
    CZSurface::SetParamLong(nParamID, nSpace, nValue);
}

float CZMeshSurface::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamSmoothingAngle ? m_fSmoothingAngle : CZSurface::GetParamFloat(nParamID, nSpace);
}

void CZMeshSurface::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamSmoothingAngle)
    SetSmoothingAngle(fValue);
  else if (!IsMeshParam(nParamID))
    CZSurface::SetParamFloat(nParamID, nSpace, fValue);
}

void CZMeshSurface::GetParamVct2AtSub(int32_t nParamID, int32_t nIndex, int32_t nSubIndex, int32_t nSpace,
                                      CZVector2& out) {
  if (nParamID != kZParamCornerTexCoord) {
    CZSurface::GetParamVct2AtSub(nParamID, nIndex, nSubIndex, nSpace, out);
    return;
  }
  CZGeometryAccess access(this, 0x21000);
  out.Set(0.0f, 0.0f);
  if (!IsFaceIndexValid(nIndex)) return;
  bool bTriangle = nIndex < m_nNbTriangles;
  int nCorners = bTriangle ? 3 : 4;
  if (nSubIndex < 0 || nSubIndex >= nCorners) return;
  const CZVector2* pCorners =
      bTriangle ? m_pTriangles[nIndex].pCornerTexCoords : m_pQuads[nIndex - m_nNbTriangles].pCornerTexCoords;
  if (pCorners) {
    out = pCorners[nSubIndex];
    return;
  }
  // Without corner coordinates the face uses those of its vertices. With 10 triangles, corner 1 of
  // face 12 is entry 2 * 4 + 1 = 9 of the quad indices. A corner that names no vertex leaves the
  // zeros set above.
  int32_t nVertex = bTriangle ? m_pTriIndices[nIndex * 3 + nSubIndex]
                              : m_pQuadIndices[(nIndex - m_nNbTriangles) * 4 + nSubIndex];
  if (IsVertexIndexValid(nVertex)) out.Set(m_pVertices[nVertex].u, m_pVertices[nVertex].v);
}

void CZMeshSurface::GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out) {
  if (nParamID != kZParamFaceColor) {
    CZSurface::GetParamColorAt(nParamID, nIndex, nSpace, out);
    return;
  }
  CZGeometryAccess access(this, kZAccessReadFaceColors);
  // Opaque black is the answer for a bad index and in modes where faces have no colours of their
  // own.
  out = CZColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (m_nColorMode != 1 || !IsFaceIndexValid(nIndex)) return;
  const CZColor* pColor =
      nIndex < m_nNbTriangles ? m_pTriangles[nIndex].pColor : m_pQuads[nIndex - m_nNbTriangles].pColor;
  if (pColor) out = *pColor;
}

void CZMeshSurface::SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZColor& value) {
  if (nParamID != kZParamFaceColor) {
    CZSurface::SetParamColorAt(nParamID, nIndex, nSpace, value);
    return;
  }
  // Tested before the access opens, so that a call in another colour mode ends no write access and
  // marks nothing as changed.
  if (m_nColorMode != 1) return;
  CZGeometryAccess access(this, kZAccessWriteFaceColors);
  if (!IsFaceIndexValid(nIndex)) return;
  CZColor*& pColor =
      nIndex < m_nNbTriangles ? m_pTriangles[nIndex].pColor : m_pQuads[nIndex - m_nNbTriangles].pColor;
  if (!pColor) pColor = new CZColor();
  *pColor = value;
}

void CZMeshSurface::SetParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamFaceColor) {
    CZSurface::SetParamChanged(nParamID, nIndex);
    return;
  }
  uint8_t* pMarks = GetFaceMarks(nIndex);
  // The mark is tested before it is set, so marking a face twice counts it once. ClearParamChanged
  // does the reverse with the same care, which keeps m_nNbFaceMarks equal to the marks set.
  if (pMarks && !(*pMarks & kZFaceMarkColor)) {
    *pMarks |= kZFaceMarkColor;
    m_nNbFaceMarks++;
  }
}

void CZMeshSurface::ClearParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamFaceColor) {
    CZSurface::ClearParamChanged(nParamID, nIndex);
    return;
  }
  uint8_t* pMarks = GetFaceMarks(nIndex);
  if (pMarks && (*pMarks & kZFaceMarkColor)) {
    *pMarks &= static_cast<uint8_t>(~kZFaceMarkColor);
    m_nNbFaceMarks--;
  }
}

bool CZMeshSurface::IsParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamFaceColor) return CZSurface::IsParamChanged(nParamID, nIndex);
  uint8_t* pMarks = GetFaceMarks(nIndex);
  return pMarks && (*pMarks & kZFaceMarkColor);
}

// Stream.

int ZWriteMeshTriangle(CZOStream& stream, const SZMeshTriangle& triangle, bool bColor) {
  return WriteFaceRecord<3>(stream, triangle, bColor);
}
// Asks the stream for its version on each call, where ReadFaces asks once for the whole mesh.
int ZReadMeshTriangle(CZIStream& stream, SZMeshTriangle& triangle, bool bColor) {
  return ReadFaceRecord<3>(stream, triangle, bColor, HasCornerFlag(stream));
}
int ZWriteMeshQuad(CZOStream& stream, const SZMeshQuad& quad, bool bColor) {
  return WriteFaceRecord<4>(stream, quad, bColor);
}
int ZReadMeshQuad(CZIStream& stream, SZMeshQuad& quad, bool bColor) {
  return ReadFaceRecord<4>(stream, quad, bColor, HasCornerFlag(stream));
}

int CZMeshSurface::WriteFaces(CZOStream& stream, const CZMeshSurface* pSource) const {
  if (!pSource) pSource = this;
  // A generated mesh that is not frozen for the stream writes only the false flag, because its
  // faces can be generated again from its parameters.
  bool bStored = !pSource->IsGenerated() || pSource->IsFrozenForStream();
  int nResult = stream.WriteBool(bStored);
  if (nResult < 0 || !bStored) return nResult;
  // The reader takes this from its own m_nColorMode, so the colour mode must already be in the
  // stream ahead of the faces. For each kind of face all records come first and then all corners,
  // in the order ReadFaces expects.
  bool bColor = pSource->m_nColorMode == 1;
  nResult = stream.WriteLong(pSource->m_nNbTriangles);
  for (int32_t t = 0; t < pSource->m_nNbTriangles && nResult >= 0; ++t)
    nResult = ZWriteMeshTriangle(stream, pSource->m_pTriangles[t], bColor);
  for (int32_t i = 0; i < pSource->m_nNbTriangles * 3 && nResult >= 0; ++i)
    nResult = stream.WriteLong(pSource->m_pTriIndices[i]);
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(pSource->m_nNbQuads);
  for (int32_t q = 0; q < pSource->m_nNbQuads && nResult >= 0; ++q)
    nResult = ZWriteMeshQuad(stream, pSource->m_pQuads[q], bColor);
  for (int32_t i = 0; i < pSource->m_nNbQuads * 4 && nResult >= 0; ++i)
    nResult = stream.WriteLong(pSource->m_pQuadIndices[i]);
  return nResult;
}

int CZMeshSurface::ReadFaces(CZIStream& stream) {
  bool bStored = false;
  int nResult = stream.ReadBool(bStored);
  if (nResult < 0 || !bStored) return nResult;
  bool bColor = m_nColorMode == 1;
  // The smallest record a face can have: its colour and the corner flag.
  const bool bCornerFlag = HasCornerFlag(stream);
  int64_t nMinRecord = (bColor ? 16 : 0) + (bCornerFlag ? 1 : 0);
  auto readCorner = [&](int32_t& nSlot) {
    int32_t n = 0;
    int nRead = stream.ReadLong(n);
    if (nRead < 0) return nRead;
    // -1 is a corner not yet set; anything else names a vertex.
    if (n != -1 && !IsVertexIndexValid(n)) return kZReadError;
    nSlot = n;
    return nRead;
  };
  // A face's corners as one record where the stream holds them all; short of
  // that one by one, so that a truncated stream sets the corners it holds.
  auto readCorners = [&](int32_t* pSlots, int nCorners) {
    int32_t c[4] = {0, 0, 0, 0};
    int nRead = kZReadError;
    if (stream.GetBytesLeft() >= 4 * nCorners)
      nRead = nCorners == 3 ? stream.ReadFields(c[0], c[1], c[2]) : stream.ReadFields(c[0], c[1], c[2], c[3]);
    if (nRead < 0) {
      for (int k = 0; k < nCorners; ++k)
        if ((nRead = readCorner(pSlots[k])) < 0) break;
      return nRead;
    }
    for (int k = 0; k < nCorners; ++k) {
      if (c[k] != -1 && !IsVertexIndexValid(c[k])) return kZReadError;
      pSlots[k] = c[k];
    }
    return nRead;
  };

  int32_t nCount = 0;
  nResult = stream.ReadLong(nCount);
  // Refuses a count the remaining bytes cannot hold before anything is allocated for it. With
  // colours and the corner flag a triangle needs at least 17 + 12 = 29 bytes, so 1000 of them need
  // 29000. The product is formed in 64 bits and cannot overflow.
  if (nResult >= 0 && (nCount < 0 || nCount * (nMinRecord + 12) > stream.GetBytesLeft()))
    nResult = kZReadError;
  int32_t nBase = m_nNbTriangles;
  if (nResult >= 0 && nCount > 0) {
    AddTriangles(nCount);
    if (m_nNbTriangles != nBase + nCount) nResult = kZReadError;
  }
  for (int32_t t = 0; t < nCount && nResult >= 0; ++t)
    nResult = ReadFaceRecord<3>(stream, m_pTriangles[nBase + t], bColor, bCornerFlag);
  // The result is tested first and the corner count taken in 64 bits: a refused
  // count may be near the 32-bit limit.
  for (int64_t t = 0; nResult >= 0 && t < nCount; ++t)
    nResult = readCorners(m_pTriIndices + (static_cast<int64_t>(nBase) + t) * 3, 3);

  if (nResult >= 0) {
    nResult = stream.ReadLong(nCount);
    if (nResult >= 0 && (nCount < 0 || nCount * (nMinRecord + 16) > stream.GetBytesLeft()))
      nResult = kZReadError;
    nBase = m_nNbQuads;
    if (nResult >= 0 && nCount > 0) {
      AddQuads(nCount);
      // The count did not grow as asked, so AddQuads refused the total. Going on would write past
      // the quad arrays.
      if (m_nNbQuads != nBase + nCount) nResult = kZReadError;
    }
    for (int32_t q = 0; q < nCount && nResult >= 0; ++q)
      nResult = ReadFaceRecord<4>(stream, m_pQuads[nBase + q], bColor, bCornerFlag);
    for (int64_t q = 0; nResult >= 0 && q < nCount; ++q)
      nResult = readCorners(m_pQuadIndices + (static_cast<int64_t>(nBase) + q) * 4, 4);
  }
  if (nResult >= 0 && m_nNormalMode == 2) AllocCornerNormals();
  // The lists follow the index arrays even after a failed read, so that no
  // list names a face whose corners it does not hold.
  RebuildVertexTriangleLists();
  RebuildVertexQuadLists();
  return nResult;
}

namespace {
// A 1-byte mode outside its range takes the default.
int ReadMode(CZIStream& stream, uint32_t nCount, int32_t nMax, int32_t nDefault, int32_t& nMode) {
  // The largest mode accepted may be lower than the range given to ReadIndex. The colour mode is
  // read with a range of 4 and a maximum of 2, so a stored 3 becomes 0.
  uint32_t n = 0;
  int nResult = stream.ReadIndex(nCount, n);
  if (nResult < 0) return nResult;
  nMode = n <= static_cast<uint32_t>(nMax) ? static_cast<int32_t>(n) : nDefault;
  return nResult;
}
}  // namespace

int CZMeshSurface::WriteData(CZOStream& stream) {
  bool bWorking = false;
  // A file stream that supports load phase 2 gets the working copy's modes and faces here, while
  // WritePhaseData writes this mesh's own. Where no copy could be made, this mesh is written in
  // full. The normal mode, angles and smoothing flags come from this mesh in both cases.
  if (stream.GetStreamMode() == CZPersistContext::kModeStreamFile && SupportsLoadPhase(2)) {
    CreateWorkingCopy();
    bWorking = m_pWorkingCopy != nullptr;
  }
  const CZMeshSurface* pSource = bWorking ? static_cast<const CZMeshSurface*>(m_pWorkingCopy) : this;
  int nResult = CZSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nNormalMode));
  if (nResult >= 0) nResult = stream.WriteIndex(4, static_cast<uint32_t>(pSource->m_nColorMode));
  if (nResult >= 0) nResult = stream.WriteIndex(4, static_cast<uint32_t>(pSource->m_nTexCoordMode));
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSmoothingAngle);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fReservedAngle);
  if (nResult >= 0) nResult = stream.WriteFlags2(m_bSmooth, m_bUseSmoothingAngle);
  if (nResult >= 0) nResult = WriteFaces(stream, pSource);
  // Reached after a failure too, since a failed write only makes the later ones skip themselves.
  if (bWorking) ReleaseWorkingCopy();
  return nResult;
}

int CZMeshSurface::ReadData(CZIStream& stream) {
  int nResult = CZSurface::ReadData(stream);
  // The reads follow the order of WriteData and stop at the first failure. ReadFaces has to come
  // last: it needs the colour mode to know the record layout, the normal mode to allocate corner
  // normals, and the vertices from the base to check the corners.
  if (nResult >= 0) nResult = ReadMode(stream, 3, 2, 1, m_nNormalMode);
  if (nResult >= 0) nResult = ReadMode(stream, 4, 2, 0, m_nColorMode);
  if (nResult >= 0) nResult = ReadMode(stream, 4, 3, 0, m_nTexCoordMode);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fSmoothingAngle);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fReservedAngle);
  if (nResult >= 0) nResult = stream.ReadFlags2(m_bSmooth, m_bUseSmoothingAngle);
  if (nResult >= 0) nResult = ReadFaces(stream);
  MarkDerivedDataDirty();
  return nResult;
}

int CZMeshSurface::WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) {
  // Only phase 2 carries mesh data. It repeats the colour and texture coordinate modes, because
  // those in the main data may be the working copy's.
  if (nPhase != 2) return kZNothingToDo;
  int nResult = CZSurface::WritePhaseData(stream, nPhase, nArg1, nArg2, pData);
  if (nResult >= 0) nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nColorMode));
  if (nResult >= 0) nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nTexCoordMode));
  if (nResult >= 0) nResult = WriteFaces(stream, this);
  return nResult;
}

int CZMeshSurface::ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) {
  if (nPhase != 2) return kZNothingToDo;
  // ReadFaces adds to the faces already present, so whatever the main data left in the mesh is
  // removed first.
  Clear();
  int nResult = CZSurface::ReadPhaseData(stream, nPhase, nArg1, nArg2);
  if (nResult >= 0) nResult = ReadMode(stream, 4, 2, 0, m_nColorMode);
  if (nResult >= 0) nResult = ReadMode(stream, 4, 3, 0, m_nTexCoordMode);
  if (nResult >= 0) nResult = ReadFaces(stream);
  // Marked as loaded only after a complete read. A mesh of the kind kZClassText3D is not marked
  // here. The derived data is set dirty whether or not the read succeeded.
  if (nResult >= 0 && !IsKindOf(kZClassText3D)) SetLoaded();
  MarkDerivedDataDirty();
  return nResult;
}
