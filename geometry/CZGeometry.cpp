/*
 * Keeps the vertices of a geometry, with their marks, cached measures, parameters and stream form.
 * Readers and writers bracket their work with BeginAccess and EndAccess: opening a read may
 * regenerate the vertices, and closing a write raises the change stamps that regeneration compares
 * itself against. A second array can hold saved positions; CommitSeparatePositions puts them back,
 * using a bit per vertex to skip those that were not moved. Code that changes positions must
 * therefore either declare its range or let all positions count as moved. Vertex insertion and
 * removal also keep owners, parameter links and marks in step with the indices.
 */
#include "CZGeometry.h"

#include <cmath>
#include <cstring>

#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZProperty.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZParentGeomOffsets.h"

namespace {

constexpr int32_t kZParamMaterialColor = 20001005;
constexpr uint8_t kZPhaseMaskDeferred = 0x04;  // load phase 2

// Stored bytes of one vertex: position, then colour and texture coordinate when published.
int64_t StoredVertexSize(bool bColor, bool bTexCoord) {
  // Three, four and two floats of 4 bytes, so a vertex with both extras takes 36. The result is
  // 64-bit because ReadGeometryData multiplies it by a count from the stream.
  return 12 + (bColor ? 16 : 0) + (bTexCoord ? 8 : 0);
}

}  // namespace

CZGeometry::CZGeometry()
    : m_fVolume(0.0f),
      m_pWorkingCopy(nullptr),
      m_nNbVertices(0),
      m_pVertices(nullptr),
      m_pSeparatePositions(nullptr),
      m_nFlags(kZGeomCachesDirty),
      m_bFrozen(false),
      m_bReversed(false),
      m_nVertexStamp(0),
      m_nSmoothingStamp(0),
      m_nTopologyStamp(0),
      m_nParamStamp(0),
      m_nColorStamp(0),
      m_nTexCoordStamp(0),
      m_nModeStamp(0),
      m_nRegenCount(0),
      m_bRegenPending(false),
      m_nGenVertexStamp(0),
      m_nGenTopologyStamp(0),
      m_nGenParamStamp(0),
      m_nGenColorStamp(0),
      m_nGenTexCoordStamp(0),
      m_nNbMarked(0) {
  m_BBox.SetEmpty();
}

CZGeometry::~CZGeometry() {
  // Subclasses free their own auxiliary records first; what remains are mark bytes.
  FreeAllVertexData();
}

void CZGeometry::FreeAllVertexData() {
  // Only the storage goes here. Owners and parameter links are not told; RemoveAllVertices does
  // that before it calls this.
  MarkAllPositionsMoved();
  for (int32_t i = 0; i < m_nNbVertices; ++i) {
    delete m_pVertices[i].pInfo;
    m_pVertices[i].pInfo = nullptr;
  }
  delete[] m_pVertices;
  m_pVertices = nullptr;
  delete[] m_pSeparatePositions;
  m_pSeparatePositions = nullptr;
  m_nNbVertices = 0;
}

// Access protocol.

namespace {

// Access bits under which positions may be written: those that raise the
// vertex stamp, topology edits, generator output and parameter writes (which
// regenerate).
constexpr uint32_t kMayWritePositions =
    0xF00 | kZAccessWriteTopology | kZAccessGeneratorOutput | kZAccessWriteParams;
}  // namespace

void CZGeometry::BeginDeclaredAccess(uint32_t nWord) {
  // The flag serves the next BeginAccess only. A declared writer is not assumed to have moved
  // every position, so it has to account for its writes itself, for instance through
  // DeclarePositionsWritten.
  m_bNextAccessDeclared = true;
  BeginAccess(nWord);
}

void CZGeometry::BeginAccess(uint32_t nWord) {
  const bool bDeclared = m_bNextAccessDeclared;
  // Cleared before anything else runs, so that accesses opened inside Regenerate below do not
  // inherit the declaration.
  m_bNextAccessDeclared = false;
  const int nDepth = m_AccessStack.GetCount();
  // Past 64 nested accesses none is taken as declared.
  const bool bTracked = bDeclared && nDepth < 64;
  if (nDepth < 64) {
    const uint64_t nBit = uint64_t{1} << nDepth;
    // Bit n belongs to the access at depth n. EndAccess leaves the bit as it was, so an undeclared
    // access must clear what an earlier one at the same depth may have set.
    m_nDeclaredAccesses = bTracked ? (m_nDeclaredAccesses | nBit) : (m_nDeclaredAccesses & ~nBit);
  }
  if ((nWord & kMayWritePositions) && !bTracked) MarkAllPositionsMoved();
  // The word is pushed before Regenerate runs, so accesses opened during generation nest above
  // this one and pop in the right order.
  m_AccessStack.Append(nWord);
  if ((nWord & kZAccessReadMask) != 0 && IsRegenerationDue()) Regenerate();
}

void CZGeometry::EndAccess() {
  int nDepth = m_AccessStack.GetCount();
  if (nDepth == 0) return;  // unbalanced: nothing to apply
  uint32_t w = m_AccessStack.GetAt(nDepth - 1);
  // Again at the end, for a restore made while an undeclared writer was open.
  if ((w & kMayWritePositions) && !(nDepth <= 64 && (m_nDeclaredAccesses >> (nDepth - 1)) & 1))
    MarkAllPositionsMoved();
  // Stamps rise when the writer closes, by one per access however many vertices it wrote. One word
  // may raise several of them.
  if (w & kZAccessWriteMask) {
    if (w & kZAccessWritePositions) m_nFlags |= kZGeomCachesDirty;
    if (w & 0xF00) m_nVertexStamp++;
    if (w & kZAccessWriteSmoothing) m_nSmoothingStamp++;
    if (w & kZAccessWriteTopology) m_nTopologyStamp++;
    if (w & kZAccessWriteParams) m_nParamStamp++;
    if (w & (kZAccessWriteColors | kZAccessWriteFaceColors)) m_nColorStamp++;
    if (w & kZAccessWriteTexCoords) m_nTexCoordStamp++;
    if (w & kZAccessWriteModes) m_nModeStamp++;
  }
  m_AccessStack.RemoveAt(nDepth - 1);
}

void CZGeometry::Regenerate() {
  // Profile meshes are built by RegenerateFromProfile instead, and a frozen geometry keeps its
  // vertices as they are.
  if (IsProfileMesh() || m_bFrozen) return;
  MarkAllPositionsMoved();
  m_nFlags |= kZGeomRegenerating;
  Generate();
  // Generated output replaces the saved positions as well; otherwise the next commit would bring
  // back the shape from before.
  if (m_nFlags & kZGeomSeparatePositions) RefreshSeparatePositions();
  // Copied after generation, because write accesses made by Generate raise the stamps themselves.
  // Copying earlier would make the generator's own output look like a later change.
  m_nGenVertexStamp = m_nVertexStamp;
  m_nGenTopologyStamp = m_nTopologyStamp;
  m_nGenColorStamp = m_nColorStamp;
  m_nGenTexCoordStamp = m_nTexCoordStamp;
  m_nGenParamStamp = m_nParamStamp;
  m_nFlags &= static_cast<uint8_t>(~kZGeomRegenerating);
  m_bRegenPending = false;
  m_nRegenCount++;
}

void CZGeometry::RegenerateFromProfile(CZObject* pProfile, CZObject* pPath) {
  // Unlike Regenerate, this has no test for a profile mesh; being frozen is the one thing that
  // stops it.
  if (m_bFrozen) return;
  MarkAllPositionsMoved();
  m_nFlags |= kZGeomRegenerating;
  GenerateFromProfile(pProfile, pPath);
  if (m_nFlags & kZGeomSeparatePositions) RefreshSeparatePositions();
  // The same bookkeeping as in Regenerate, and the two must stay alike: stamps noted last, then
  // the flag lowered.
  m_nGenVertexStamp = m_nVertexStamp;
  m_nGenTopologyStamp = m_nTopologyStamp;
  m_nGenColorStamp = m_nColorStamp;
  m_nGenTexCoordStamp = m_nTexCoordStamp;
  m_nGenParamStamp = m_nParamStamp;
  m_nFlags &= static_cast<uint8_t>(~kZGeomRegenerating);
  m_bRegenPending = false;
  m_nRegenCount++;
}

void CZGeometry::SetFrozen(bool bFrozen) {
  m_bFrozen = bFrozen;
  // Thawing makes the parameter stamp differ from the one noted at the last generation, so the
  // parameters count as changed since then.
  if (!bFrozen) m_nParamStamp++;
}

bool CZGeometry::IsFrozenForStream() const {
  // A profile mesh without a generator processor has nothing to rebuild it after loading, so it is
  // streamed as frozen, together with its vertices, whatever m_bFrozen says.
  if (IsProfileMesh() && FindWriterProcessor(kZClassGeometryGenerator, kZParamNone, 0) < 0) return true;
  return m_bFrozen;
}

// Vertices.

void CZGeometry::InsertVertices(int32_t nCount, int32_t nAt) {
  MarkAllPositionsMoved();
  // A refused request changes no vertex and reports nothing. Callers that need to know compare
  // m_nNbVertices before and after, as AppendPoint does.
  if (nCount <= 0 || nAt < 0 || nAt > m_nNbVertices) return;
  // Summed in 64 bits, since two large int32_t counts could overflow before the limit is tested.
  int64_t nNew = static_cast<int64_t>(m_nNbVertices) + nCount;
  if (nNew >= 2147483647) return;
  int32_t m = static_cast<int32_t>(nNew);

  SZVertex* pNew = new SZVertex[m];
  for (int32_t i = 0; i < m; ++i) {
    std::memset(&pNew[i], 0, sizeof(SZVertex));
    pNew[i].a = 1.0f;
    pNew[i].pInfo = nullptr;
  }
  // With 5 vertices and 2 inserted at 3, the old 0..2 stay, 3..4 move to 5..6 and 3..4 become new.
  // The pInfo pointers move along with the records, so the old array is deleted later without
  // freeing them.
  for (int32_t i = 0; i < nAt; ++i) pNew[i] = m_pVertices[i];
  for (int32_t i = nAt; i < m_nNbVertices; ++i) pNew[i + nCount] = m_pVertices[i];

  // The saved positions open the same gap, so that one index means the same vertex in both arrays.
  // The flag may be up with no array yet, and then it is created here.
  if (m_nFlags & kZGeomSeparatePositions) {
    CZVector3* pSep = new CZVector3[m];
    if (m_pSeparatePositions) {
      for (int32_t i = 0; i < nAt; ++i) pSep[i] = m_pSeparatePositions[i];
      for (int32_t i = nAt; i < m_nNbVertices; ++i) pSep[i + nCount] = m_pSeparatePositions[i];
    }
    delete[] m_pSeparatePositions;
    m_pSeparatePositions = pSep;
  }
  for (int32_t i = nAt; i < nAt + nCount; ++i) {
    // New vertices get light grey while colours are published; otherwise they keep the zeros and
    // the alpha of 1 from above.
    if (m_nFlags & kZGeomColorsPublished) {
      pNew[i].r = pNew[i].g = pNew[i].b = 0.8f;
      pNew[i].a = 1.0f;
    }
    if (m_nFlags & kZGeomTexCoordsPublished) pNew[i].u = pNew[i].v = 0.0f;
  }
  delete[] m_pVertices;
  m_pVertices = pNew;
  m_nNbVertices = m;
  // Must follow the swap, because AllocVertexInfo works on m_pVertices and clamps its range to
  // m_nNbVertices.
  AllocVertexInfo(nAt, nAt + nCount - 1);

  NotifyOwnersGrown(nCount);
  // Vertices from nAt on have new indices, so links to single vertices have to follow. Colour and
  // texture links are handled only while those parameters are published.
  ShiftParamElementLinks(kZParamVertexAll, nAt, nCount);
  ShiftParamElementLinks(kZParamVertexPosition, nAt, nCount);
  if (m_nFlags & kZGeomColorsPublished) ShiftParamElementLinks(kZParamVertexColor, nAt, nCount);
  if (m_nFlags & kZGeomTexCoordsPublished) ShiftParamElementLinks(kZParamVertexTexCoord, nAt, nCount);
}

void CZGeometry::AllocVertexInfo(int32_t nFirst, int32_t nLast) {
  if (nFirst < 0) nFirst = 0;
  if (nLast >= m_nNbVertices) nLast = m_nNbVertices - 1;
  for (int32_t i = nFirst; i <= nLast; ++i) {
    // An existing record is replaced, so the range starts without marks. Both ends are clamped,
    // and an empty range does nothing.
    delete m_pVertices[i].pInfo;
    m_pVertices[i].pInfo = new SZVertexMarks();
  }
}

void CZGeometry::FreeVertexInfo(int32_t nFirst, int32_t nLast) {
  if (nFirst < 0) nFirst = 0;
  if (nLast >= m_nNbVertices) nLast = m_nNbVertices - 1;
  for (int32_t i = nFirst; i <= nLast; ++i) {
    delete m_pVertices[i].pInfo;
    m_pVertices[i].pInfo = nullptr;
  }
}

void CZGeometry::CopyVertexInfo(const CZGeometry* pOther) {
  // A source with fewer vertices is refused as a whole; a larger one gives just its first
  // m_nNbVertices marks.
  if (!pOther || pOther->m_nNbVertices < m_nNbVertices) return;
  for (int32_t i = 0; i < m_nNbVertices; ++i) {
    const SZVertexMarks* pSrc = pOther->m_pVertices[i].pInfo;
    if (!m_pVertices[i].pInfo) m_pVertices[i].pInfo = new SZVertexMarks();
    // A source vertex without a record clears the marks here instead of leaving the old ones.
    m_pVertices[i].pInfo->nMarks = pSrc ? pSrc->nMarks : 0;
  }
}

void CZGeometry::NotifyOwnersGrown(int32_t nCount) {
  for (int i = 0; i < GetOwnerCount(); ++i) {
    CZEntity* pOwner = GetOwnerAt(i);
    // Only owners that are objects have parents whose vertex offsets depend on this count.
    if (pOwner && pOwner->IsObject()) ZGrowParentGeomOffsets(static_cast<CZObject*>(pOwner), nCount);
  }
}

// The counterpart of NotifyOwnersGrown. The removal methods call it before the vertices go, while
// insertion notifies after the new ones exist.
void CZGeometry::NotifyOwnersShrunk(int32_t nCount) {
  for (int i = 0; i < GetOwnerCount(); ++i) {
    CZEntity* pOwner = GetOwnerAt(i);
    if (pOwner && pOwner->IsObject()) ZShiftParentGeomOffsets(static_cast<CZObject*>(pOwner), nCount);
  }
}

void CZGeometry::ChangeVertexMark(int32_t nIndex, int32_t nParamID, bool bSet) {
  if (!IsVertexIndexValid(nIndex)) return;
  SZVertex& vertex = m_pVertices[nIndex];
  if (!vertex.pInfo) return;
  bool bWasSet = ZTestVertexMark(vertex, nParamID) != 0;
  // Leaving when nothing changes keeps m_nNbMarked exact: marking the same position twice counts
  // once.
  if (bWasSet == bSet) return;
  if (bSet)
    ZSetVertexMark(vertex, nParamID);
  else
    ZClearVertexMark(vertex, nParamID);
  // Counts marks, not vertices: a vertex marked for both position and colour adds 2. The mark for
  // the whole vertex is not counted.
  if (nParamID == kZParamVertexPosition || nParamID == kZParamVertexColor ||
      nParamID == kZParamVertexTexCoord)
    m_nNbMarked += bSet ? 1 : -1;
}

int32_t CZGeometry::AppendPoint(const CZVector3& point) {
  MarkAllPositionsMoved();
  BeginAccess(kZAccessGenerate);
  int32_t nIndex = m_nNbVertices;
  InsertVertices(1, nIndex);
  // InsertVertices gives no result, so growth by exactly one is the sign of success; otherwise the
  // caller gets -1.
  if (m_nNbVertices == nIndex + 1) {
    m_pVertices[nIndex].x = point[0];
    m_pVertices[nIndex].y = point[1];
    m_pVertices[nIndex].z = point[2];
    // The saved copy takes the same point, or a later commit would move the vertex away from it.
    if (m_pSeparatePositions) m_pSeparatePositions[nIndex] = point;
  } else {
    nIndex = -1;
  }
  EndAccess();
  return nIndex;
}

void CZGeometry::RemoveVertex(int32_t nIndex) {
  MarkAllPositionsMoved();
  if (!IsVertexIndexValid(nIndex)) return;
  // Owners, links and marks are dealt with while the index still names this vertex and its mark
  // record exists. ChangeVertexMark does nothing without the record, and m_nNbMarked would then
  // stay too high.
  NotifyOwnersShrunk(1);
  OnParamElementRemoved(kZParamVertexAll, nIndex);
  ChangeVertexMark(nIndex, kZParamVertexAll, false);
  OnParamElementRemoved(kZParamVertexPosition, nIndex);
  ChangeVertexMark(nIndex, kZParamVertexPosition, false);
  if (m_nFlags & kZGeomColorsPublished) {
    OnParamElementRemoved(kZParamVertexColor, nIndex);
    ChangeVertexMark(nIndex, kZParamVertexColor, false);
  }
  if (m_nFlags & kZGeomTexCoordsPublished) {
    OnParamElementRemoved(kZParamVertexTexCoord, nIndex);
    ChangeVertexMark(nIndex, kZParamVertexTexCoord, false);
  }
  FreeVertexInfo(nIndex, nIndex);
  // The records move down with their pInfo pointers. The array keeps its size; only the count
  // falls.
  for (int32_t i = nIndex + 1; i < m_nNbVertices; ++i) m_pVertices[i - 1] = m_pVertices[i];
  if (m_pSeparatePositions)
    for (int32_t i = nIndex + 1; i < m_nNbVertices; ++i)
      m_pSeparatePositions[i - 1] = m_pSeparatePositions[i];
  m_nNbVertices--;
  // After the shift this slot still holds a pointer that now belongs to the record before it, so
  // it is nulled to keep a single owner.
  m_pVertices[m_nNbVertices].pInfo = nullptr;
  if (m_nNbVertices == 0) {
    delete[] m_pVertices;
    m_pVertices = nullptr;
    delete[] m_pSeparatePositions;
    m_pSeparatePositions = nullptr;
  }
}

void CZGeometry::RemoveAllVertices() {
  MarkAllPositionsMoved();
  int32_t nCount = m_nNbVertices;
  if (nCount > 0) NotifyOwnersShrunk(nCount);
  OnParamRemoved(kZParamVertexAll);
  OnParamRemoved(kZParamVertexPosition);
  if (m_nFlags & kZGeomColorsPublished) OnParamRemoved(kZParamVertexColor);
  if (m_nFlags & kZGeomTexCoordsPublished) OnParamRemoved(kZParamVertexTexCoord);
  // Marks are cleared one by one so that m_nNbMarked falls with them; freeing the records alone
  // would leave the count standing.
  for (int32_t i = 0; i < nCount; ++i) {
    ChangeVertexMark(i, kZParamVertexAll, false);
    ChangeVertexMark(i, kZParamVertexPosition, false);
    ChangeVertexMark(i, kZParamVertexColor, false);
    ChangeVertexMark(i, kZParamVertexTexCoord, false);
  }
  if (nCount > 0) FreeVertexInfo(0, nCount - 1);
  FreeAllVertexData();
}

// Separate positions.

void CZGeometry::AllocSeparatePositions() {
  MarkAllPositionsMoved();
  // The flag goes up even without vertices, so that InsertVertices creates the array when the
  // first ones arrive.
  m_nFlags |= kZGeomSeparatePositions;
  delete[] m_pSeparatePositions;
  m_pSeparatePositions = nullptr;
  if (m_nNbVertices <= 0) return;
  m_pSeparatePositions = new CZVector3[m_nNbVertices];
  for (int32_t i = 0; i < m_nNbVertices; ++i)
    m_pSeparatePositions[i].Set(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z);
}

void CZGeometry::FreeSeparatePositions() {
  MarkAllPositionsMoved();
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint64_t>().swap(m_MovedBits);
  m_nFlags &= static_cast<uint8_t>(~kZGeomSeparatePositions);
  delete[] m_pSeparatePositions;
  m_pSeparatePositions = nullptr;
}

void CZGeometry::RefreshSeparatePositions() {
  MarkAllPositionsMoved();
  // Opening the read may regenerate, so the array pointer and the vertex count are looked at only
  // afterwards.
  CZGeometryAccess access(this, kZAccessReadPositions);
  if (!m_pSeparatePositions) return;
  // Copies from the vertices to the saved array, the opposite direction to
  // CommitSeparatePositions.
  for (int32_t i = 0; i < m_nNbVertices; ++i)
    m_pSeparatePositions[i].Set(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z);
}

void CZGeometry::CommitSeparatePositions() {
  // Without saved positions nothing is written, so no change is announced.
  if (!m_pSeparatePositions || m_nNbVertices <= 0) return;
  // A plain write access would mark all positions as moved on opening, forcing the full pass, and
  // again on closing, undoing the reset of the bits at the end.
  CZDeclaredWriteAccess access(this, kZAccessWritePositions);
  const size_t nWords = MovedWordCount();
  // Bits whose size does not fit the present vertex count say nothing about it, so everything is
  // copied then.
  const bool bAll = m_bAllPositionsMoved || m_MovedBits.size() != nWords;
  if (bAll) {
    // One pass of plain stores: cheaper than comparing first to skip records.
    for (int32_t i = 0; i < m_nNbVertices; ++i) {
      SZVertex& v = m_pVertices[i];
      const CZVector3& saved = m_pSeparatePositions[i];
      v.x = saved[0];
      v.y = saved[1];
      v.z = saved[2];
    }
  } else {
    for (size_t w = 0; w < nWords; ++w) {
      // DeclarePositionsWritten sets bits only below m_nNbVertices, so a full word stands for 64
      // existing vertices and the run cannot pass the end.
      if (m_MovedBits[w] == ~uint64_t{0}) {
        // A full word (the usual case inside a moved region): a plain run.
        const int32_t nFirst = static_cast<int32_t>(w << 6);
        for (int32_t i = nFirst; i < nFirst + 64; ++i) {
          SZVertex& v = m_pVertices[i];
          const CZVector3& saved = m_pSeparatePositions[i];
          v.x = saved[0];
          v.y = saved[1];
          v.z = saved[2];
        }
        continue;
      }
      // Each round takes the lowest set bit and then removes it, as 1010 becomes 1000 in binary.
      // Bit 3 of word 1 is vertex 67.
      for (uint64_t nBits = m_MovedBits[w]; nBits != 0; nBits &= nBits - 1) {
        const int32_t i = static_cast<int32_t>((w << 6) + static_cast<size_t>(ZLowestSetBit(nBits)));
        SZVertex& v = m_pVertices[i];
        const CZVector3& saved = m_pSeparatePositions[i];
        v.x = saved[0];
        v.y = saved[1];
        v.z = saved[2];
      }
    }
  }
  // Called before the bits are zeroed, as they tell the receiver which vertices were restored;
  // null stands for all of them.
  SeparatePositionsRestored(bAll ? nullptr : m_MovedBits.data());
  // Every vertex now holds its saved position.
  m_MovedBits.assign(nWords, 0);
  m_bAllPositionsMoved = false;
}

void CZGeometry::DeclarePositionsWritten(int32_t nFirst, int32_t nCount) {
  if (nFirst < 0) {
    // The part below 0 is cut from the count as well: first -3 with count 10 becomes first 0 with
    // count 7.
    nCount += nFirst;
    nFirst = 0;
  }
  // Subtracting from the vertex count avoids the overflow that nFirst + nCount could cause.
  if (nCount > m_nNbVertices - nFirst) nCount = m_nNbVertices - nFirst;
  if (nCount <= 0 || m_bAllPositionsMoved) return;
  // Bits of the wrong size can't take the range, and a range covering every vertex is cheaper as
  // the single flag.
  if (m_MovedBits.size() != MovedWordCount() || nCount == m_nNbVertices) {
    MarkAllPositionsMoved();
    return;
  }
  int32_t i = nFirst;
  const int32_t nEnd = nFirst + nCount;
  // Three steps: single bits up to a word boundary, whole words, then the rest. First 60 with
  // count 80 sets 60..63, the word for 64..127, and 128..139.
  for (; i < nEnd && (i & 63) != 0; ++i) m_MovedBits[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
  for (; i + 64 <= nEnd; i += 64) m_MovedBits[static_cast<size_t>(i) >> 6] = ~uint64_t{0};
  for (; i < nEnd; ++i) m_MovedBits[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
}

// Caches.

void CZGeometry::ComputeBoundingBox() {
  if (m_nNbVertices <= 0) {
    m_BBox.SetEmpty();
  } else {
    // Starting from the first vertex keeps the origin out of the box when the geometry lies away
    // from it.
    m_BBox.m_Min.Set(m_pVertices[0].x, m_pVertices[0].y, m_pVertices[0].z);
    m_BBox.m_Max = m_BBox.m_Min;
    for (int32_t i = 1; i < m_nNbVertices; ++i)
      m_BBox.ExtendToPoint(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z);
  }
  m_nFlags &= static_cast<uint8_t>(~kZGeomBoxDirty);
}

void CZGeometry::UpdateBoxVolume() {
  // The volume comes from the box, so a stale box is renewed first.
  if (m_nFlags & kZGeomBoxDirty) ComputeBoundingBox();
  CZVector3 size = m_BBox.m_Max - m_BBox.m_Min;
  // This is the volume of the bounding box, not of the shape; a flat box of 2 by 3 by 0 gives 0.
  m_fVolume = std::fabs(size[0]) * std::fabs(size[1]) * std::fabs(size[2]);
  m_nFlags &= static_cast<uint8_t>(~kZGeomVolumeDirty);
}

void CZGeometry::ComputeCentroid() {
  if (m_nNbVertices <= 0) {
    m_Centroid.SetZero();
  } else {
    float fSum[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < m_nNbVertices; ++i) {
      fSum[0] += m_pVertices[i].x;
      fSum[1] += m_pVertices[i].y;
      fSum[2] += m_pVertices[i].z;
    }
    // The plain average of the vertices, without weighting by area, so a corner stored twice pulls
    // twice as hard.
    float fInv = 1.0f / static_cast<float>(m_nNbVertices);
    m_Centroid.Set(fSum[0] * fInv, fSum[1] * fInv, fSum[2] * fInv);
  }
  m_nFlags &= static_cast<uint8_t>(~kZGeomCentroidDirty);
}

const CZBox3D& CZGeometry::GetBoundingBox() {
  // Opened before the dirty flag is tested, since regeneration can make the box stale. The
  // returned reference is to the member and changes with the next recomputation.
  CZGeometryAccess access(this, kZAccessReadPositions);
  if (m_nFlags & kZGeomBoxDirty) ComputeBoundingBox();
  return m_BBox;
}

bool CZGeometry::HasSamePositions(CZGeometry* pOther) {
  if (!pOther) return false;
  CZGeometryAccess mine(this, kZAccessReadPositions);
  CZGeometryAccess theirs(pOther, kZAccessReadPositions);
  // Compared after both accesses are open, because either may regenerate and change its count.
  if (m_nNbVertices != pOther->m_nNbVertices) return false;
  for (int32_t i = 0; i < m_nNbVertices; ++i) {
    const SZVertex& a = m_pVertices[i];
    const SZVertex& b = pOther->m_pVertices[i];
    // Exact comparison in index order: the same points in another order differ, and so does a
    // geometry holding a NaN, even from itself.
    if (a.x != b.x || a.y != b.y || a.z != b.z) return false;
  }
  return true;
}

// Publishing.

void CZGeometry::PublishColors() {
  // No colour is written here. Vertices inserted earlier show what their records hold, which is
  // black with alpha 1 if nothing has set them.
  m_nFlags |= kZGeomColorsPublished;
  if (m_nNbVertices > 0) ShiftParamElementLinks(kZParamVertexColor, 0, m_nNbVertices);
}

void CZGeometry::UnpublishColors() {
  // The values stay in the vertices; only the parameter, its links and its marks go away.
  m_nFlags &= static_cast<uint8_t>(~kZGeomColorsPublished);
  if (m_nNbVertices <= 0) return;
  OnParamRemoved(kZParamVertexColor);
  for (int32_t i = 0; i < m_nNbVertices; ++i) ChangeVertexMark(i, kZParamVertexColor, false);
}

void CZGeometry::PublishTexCoords() {
  m_nFlags |= kZGeomTexCoordsPublished;
  if (m_nNbVertices > 0) ShiftParamElementLinks(kZParamVertexTexCoord, 0, m_nNbVertices);
}

void CZGeometry::UnpublishTexCoords() {
  m_nFlags &= static_cast<uint8_t>(~kZGeomTexCoordsPublished);
  if (m_nNbVertices <= 0) return;
  OnParamRemoved(kZParamVertexTexCoord);
  for (int32_t i = 0; i < m_nNbVertices; ++i) ChangeVertexMark(i, kZParamVertexTexCoord, false);
}

// Entity operations.

void CZGeometry::Reset() {
  MarkAllPositionsMoved();
  if (m_nNbVertices > 0) FreeVertexInfo(0, m_nNbVertices - 1);
  FreeAllVertexData();
  CZDataMap::Reset();
}

void CZGeometry::CopyFrom(const CZEntity* pSource) {
  MarkAllPositionsMoved();
  CZDataMap::CopyFrom(pSource);
  // Null when the source is of another kind; then only the data map part is copied.
  const CZGeometry* pGeometry = ZKindCast<CZGeometry>(pSource);
  // The source's access stack takes the words of the copy.
  if (pGeometry) CopyGeometryFrom(const_cast<CZGeometry*>(pGeometry));
}

void CZGeometry::CopyAllFrom(CZGeometry* pOther) {
  MarkAllPositionsMoved();
  if (!pOther || pOther == this) return;
  CopyEntityDataFrom(pOther);
  CopyGeometryFrom(pOther);
}

void CZGeometry::CopyGeometryFrom(CZGeometry* pOther) {
  MarkAllPositionsMoved();
  if (!pOther || pOther == this) return;
  int32_t nOld = m_nNbVertices;
  int32_t n = pOther->m_nNbVertices;
  if (n > 0) {
    // The source's vertices are added behind the existing ones: 3 here and 5 there make 8, with
    // the copies at 3..7.
    InsertVertices(n, nOld);
    if (m_nNbVertices == nOld + n) {
      for (int32_t i = 0; i < n; ++i) {
        SZVertexMarks* pInfo = m_pVertices[nOld + i].pInfo;
        // The copy stops before pInfo, so the two geometries never share a mark record, which both
        // would delete.
        std::memcpy(&m_pVertices[nOld + i], &pOther->m_pVertices[i], offsetof(SZVertex, pInfo));
        m_pVertices[nOld + i].pInfo = pInfo;
      }
      if ((m_nFlags & kZGeomSeparatePositions) && m_pSeparatePositions) {
        for (int32_t i = 0; i < n; ++i) {
          // A source without saved positions supplies its current ones, so the new entries are
          // filled either way.
          if (pOther->m_pSeparatePositions)
            m_pSeparatePositions[nOld + i] = pOther->m_pSeparatePositions[i];
          else
            m_pSeparatePositions[nOld + i].Set(pOther->m_pVertices[i].x, pOther->m_pVertices[i].y,
                                               pOther->m_pVertices[i].z);
        }
      }
      if (nOld == 0) {
        CopyVertexInfo(pOther);
      } else {
        for (int32_t i = 0; i < n; ++i)
          if (m_pVertices[nOld + i].pInfo && pOther->m_pVertices[i].pInfo)
            m_pVertices[nOld + i].pInfo->nMarks = pOther->m_pVertices[i].pInfo->nMarks;
      }
    }
  }
  m_BBox = pOther->m_BBox;
  m_fVolume = pOther->m_fVolume;
  m_Centroid = pOther->m_Centroid;
  // Only the dirty bits of the caches are taken over. The published flags are left to the calls
  // below, which also bring links and marks into line.
  m_nFlags = static_cast<uint8_t>((m_nFlags & ~kZGeomCachesDirty) | (pOther->m_nFlags & kZGeomCachesDirty));
  if (pOther->AreColorsPublished() && !AreColorsPublished())
    PublishColors();
  else if (!pOther->AreColorsPublished() && AreColorsPublished())
    UnpublishColors();
  if (pOther->AreTexCoordsPublished() && !AreTexCoordsPublished())
    PublishTexCoords();
  else if (!pOther->AreTexCoordsPublished() && AreTexCoordsPublished())
    UnpublishTexCoords();
  m_bFrozen = pOther->m_bFrozen;
  if (!m_bFrozen) m_nParamStamp++;
  m_bReversed = pOther->m_bReversed;
  m_nNbMarked = pOther->m_nNbMarked;

  m_nVertexStamp++;
  m_nSmoothingStamp++;
  m_nTopologyStamp++;
  m_nParamStamp++;
  m_nColorStamp++;
  m_nTexCoordStamp++;
  m_nModeStamp++;
  // All stamps have just risen, which tells dependents of the change. Noting them as the generated
  // state keeps the copied vertices from looking older than the parameters.
  m_nGenVertexStamp = m_nVertexStamp;
  m_nGenTopologyStamp = m_nTopologyStamp;
  m_nGenColorStamp = m_nColorStamp;
  m_nGenTexCoordStamp = m_nTexCoordStamp;
  m_nGenParamStamp = m_nParamStamp;
}

void CZGeometry::RemoveCustomParams() {
  RemoveAllVertices();
  CZDataMap::RemoveCustomParams();
}

// Display.

CZProperty* CZGeometry::GetCommonMaterial() {
  CZProperty* pCandidate = nullptr;
  bool bFirst = true;
  bool bAgreed = true;
  for (int i = 0; i < GetOwnerCount() && bAgreed; ++i) {
    CZEntity* pOwner = GetOwnerAt(i);
    // Owners that are not shapes have no say in the material.
    if (!pOwner || !pOwner->IsKindOf(kZClassShape) || !pOwner->IsObject()) continue;
    CZProperty* pMaterial = static_cast<CZObject*>(pOwner)->GetMaterial();
    // A separate flag is needed because a null material is an answer too: one shape without a
    // material and one with it do not agree.
    if (bFirst) {
      pCandidate = pMaterial;
      bFirst = false;
    } else if (pMaterial != pCandidate) {
      bAgreed = false;
    }
  }
  if (bAgreed && pCandidate) return pCandidate;
  // The framework's global material takes over here once the material class
  // is visible to this layer; until then no global material is answered.
  return nullptr;
}

CZColor CZGeometry::GetDisplayColor() {
  CZProperty* pMaterial = GetCommonMaterial();
  // The grey stays when the shapes disagree or have no material.
  CZColor color(0.7f, 0.7f, 0.7f, 1.0f);
  if (pMaterial) pMaterial->GetParamColor(kZParamMaterialColor, kZSpaceLocal, color);
  return color;
}

void CZGeometry::DrawVertexMarkers(IZGraphPort3D* pPort, const SZDisplayOptions& options,
                                   bool bIsFirstOwner) {
  if (!pPort) return;
  const float kUnmarkedGenerated[4] = {0.2f, 0.7f, 1.0f, 1.0f};
  const float kUnmarkedPlain[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const float kFullFirst[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  const float kFullOther[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float kPartFirst[4] = {1.0f, 1.0f, 0.0f, 1.0f};
  const float kPartOther[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  // Light blue tells that the vertices still come from a generator; plain blue is for stored or
  // frozen ones.
  const float* pUnmarked = (IsGenerated() && !m_bFrozen) ? kUnmarkedGenerated : kUnmarkedPlain;
  const float* pFull = bIsFirstOwner ? kFullFirst : kFullOther;
  const float* pPart = bIsFirstOwner ? kPartFirst : kPartOther;

  pPort->SetPointSize(6.0f);
  // Opened before the loops, since regeneration may change the vertex count they run to.
  BeginAccess(kZAccessReadPositions);
  if (options.m_nPass == kZDisplayPassPicking) {
    // The pushed -1 is a slot that each LoadSelectionName overwrites. Every vertex gets its own
    // batch with its index as name, so a hit leads straight back to the vertex.
    pPort->PushSelectionName(-1);
    for (int32_t i = 0; i < m_nNbVertices; ++i) {
      const float fXYZ[3] = {m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z};
      pPort->LoadSelectionName(i);
      pPort->BeginPoints();
      pPort->AddVertexv(fXYZ);
      pPort->End();
    }
    pPort->PopSelectionName();
  } else {
    bool bSkipUnmarked = IsKindOf(kZClassSubdivisionCurve);
    pPort->BeginPoints();
    for (int32_t i = 0; i < m_nNbVertices; ++i) {
      uint8_t nMarks = m_pVertices[i].pInfo ? m_pVertices[i].pInfo->nMarks : 0;
      // The mark for the whole vertex wins over marks for single parameters, which show in the
      // second colour.
      if (nMarks & kZVertexMarkAll)
        pPort->SetColorv(pFull);
      else if (nMarks & kZVertexMarkParams)
        pPort->SetColorv(pPart);
      else if (bSkipUnmarked)
        continue;
      else
        pPort->SetColorv(pUnmarked);
      const float fXYZ[3] = {m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z};
      pPort->AddVertexv(fXYZ);
    }
    pPort->End();
  }
  EndAccess();
  pPort->SetPointSize(1.0f);
}

// Parameters.

bool CZGeometry::ParamIDsMatch(int32_t nA, int32_t nB) const {
  if (nA == nB || nA == kZParamAll || nB == kZParamAll) return true;
  // The whole-vertex identifier matches the ten identifiers that start with itself.
  auto inVertexBlock = [](int32_t n) { return n >= kZParamVertexAll && n <= kZParamVertexAll + 9; };
  if ((nA == kZParamVertexAll && inVertexBlock(nB)) || (nB == kZParamVertexAll && inVertexBlock(nA)))
    return true;
  // Pairs each per-vertex identifier with the one four above it, in either order: offset 2 with 6,
  // 3 with 7, 4 with 8 and 5 with 9.
  for (int32_t k = 2; k <= 5; ++k) {
    int32_t nElem = kZParamVertexAll + k;
    int32_t nWhole = nElem + 4;
    if ((nA == nElem && nB == nWhole) || (nA == nWhole && nB == nElem)) return true;
  }
  return CZDataMap::ParamIDsMatch(nA, nB);
}

uint32_t CZGeometry::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamVertexAll:
      return kZValueEmpty;
    case kZParamVertexCount:
    case kZParamEntityMode:
      return kZValueLong;
    case kZParamVertexPosition:
      return kZValueVct3;
    case kZParamVertexColor:
      return kZValueColor;
    case kZParamVertexTexCoord:
      return kZValueVct2;
    case kZParamVertexPositions:
      return kZValueGeom;
    case kZParamDeferredLoad:
    case kZParamFrozen:
      return kZValueBool;
    default:
      return CZDataMap::GetParamType(nParamID);
  }
}

bool CZGeometry::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamVertexAll:
    case kZParamVertexCount:
      return false;
    case kZParamVertexPosition:
    case kZParamVertexColor:
    case kZParamVertexTexCoord:
    case kZParamVertexPositions:
    case kZParamDeferredLoad:
    case kZParamEntityMode:
    case kZParamFrozen:
      return true;
    default:
      return CZDataMap::IsParamWritable(nParamID);
  }
}

bool CZGeometry::IsParamAnimatable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamVertexPosition:
    case kZParamVertexColor:
    case kZParamVertexTexCoord:
    case kZParamVertexPositions:
      return true;
    case kZParamVertexAll:
    case kZParamVertexCount:
    case kZParamDeferredLoad:
    case kZParamEntityMode:
    case kZParamFrozen:
      return false;
    default:
      return CZDataMap::IsParamAnimatable(nParamID);
  }
}

int CZGeometry::GetParamElemCount(int32_t nParamID) {
  switch (nParamID) {
    case kZParamVertexPosition:
    case kZParamVertexColor:
    case kZParamVertexTexCoord: {
      // Reading the count counts as a read access, so a generated geometry that is out of date is
      // rebuilt before it answers.
      CZGeometryAccess access(this, kZAccessReadFaces);
      return m_nNbVertices;
    }
    case kZParamVertexAll:
    case kZParamVertexCount:
    case kZParamVertexPositions:
    case kZParamDeferredLoad:
    case kZParamEntityMode:
    case kZParamFrozen:
      return 1;
    default:
      return CZDataMap::GetParamElemCount(nParamID);
  }
}

bool CZGeometry::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamDeferredLoad) return SupportsLoadPhase(2);
  if (nParamID == kZParamFrozen) return m_bFrozen;
  return CZDataMap::GetParamBool(nParamID);
}

void CZGeometry::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamDeferredLoad) {
    // Only the bit of phase 2 changes: a mask of 0x03 becomes 0x07 when set and returns to 0x03
    // when cleared.
    uint8_t nMask = GetLoadPhaseMask();
    SetLoadPhaseMask(bValue ? static_cast<uint8_t>(nMask | kZPhaseMaskDeferred)
                            : static_cast<uint8_t>(nMask & ~kZPhaseMaskDeferred));
    return;
  }
  if (nParamID == kZParamFrozen) {
    // Refused for a profile mesh without a generator processor, since nothing could rebuild its
    // vertices; IsFrozenForStream uses the same test.
    if (!bValue && IsProfileMesh() && FindWriterProcessor(kZClassGeometryGenerator, kZParamNone, 0) < 0)
      return;
    SetFrozen(bValue);
    return;
  }
  CZDataMap::SetParamBool(nParamID, bValue);
}

int32_t CZGeometry::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamVertexCount) {
    CZGeometryAccess access(this, kZAccessReadFaces);
    return m_nNbVertices;
  }
  if (nParamID == kZParamEntityMode) return GetMode();
  return CZDataMap::GetParamLong(nParamID, nSpace);
}

void CZGeometry::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  // The count follows from the vertices, so a write is swallowed here and not passed on to the
  // data map.
  if (nParamID == kZParamVertexCount) return;
  if (nParamID == kZParamEntityMode) {
    // Modes outside 0..2 are ignored without notice.
    if (nValue >= 0 && nValue <= 2) SetMode(nValue);
    return;
  }
  CZDataMap::SetParamLong(nParamID, nSpace, nValue);
}

void CZGeometry::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  if (nParamID != kZParamVertexTexCoord) {
    CZDataMap::GetParamVct2At(nParamID, nIndex, nSpace, out);
    return;
  }
  CZGeometryAccess access(this, kZAccessReadTexCoords);
  // Unpublished coordinates and invalid indices both read as (0, 0), so the caller can't tell them
  // from a real zero.
  if (AreTexCoordsPublished() && IsVertexIndexValid(nIndex))
    out.Set(m_pVertices[nIndex].u, m_pVertices[nIndex].v);
  else
    out.Set(0.0f, 0.0f);
}

void CZGeometry::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) {
  if (nParamID != kZParamVertexTexCoord) {
    CZDataMap::SetParamVct2At(nParamID, nIndex, nSpace, value);
    return;
  }
  if (!AreTexCoordsPublished()) return;
  // An edit by hand freezes a generated geometry first; otherwise the next regeneration would
  // overwrite it.
  if (IsGenerated() && !m_bFrozen) SetFrozen(true);
  CZGeometryAccess access(this, kZAccessWriteTexCoords);
  // Tested inside the access, so the texture stamp rises even when the index is invalid and
  // nothing is written.
  if (!IsVertexIndexValid(nIndex)) return;
  m_pVertices[nIndex].u = value[0];
  m_pVertices[nIndex].v = value[1];
}

void CZGeometry::GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) {
  if (nParamID != kZParamVertexPosition) {
    CZDataMap::GetParamVct3At(nParamID, nIndex, nSpace, out);
    return;
  }
  CZGeometryAccess access(this, kZAccessReadPositions);
  // The index is judged after the access opens, because regeneration may have changed how many
  // vertices there are.
  if (IsVertexIndexValid(nIndex))
    out.Set(m_pVertices[nIndex].x, m_pVertices[nIndex].y, m_pVertices[nIndex].z);
  else
    out.SetZero();
}

void CZGeometry::SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector3& value) {
  if (nParamID != kZParamVertexPosition) {
    CZDataMap::SetParamVct3At(nParamID, nIndex, nSpace, value);
    return;
  }
  if (IsGenerated() && !m_bFrozen) SetFrozen(true);
  CZGeometryAccess access(this, kZAccessWritePositions);
  if (!IsVertexIndexValid(nIndex)) return;
  // Goes into the vertex and not into the saved positions, so a later CommitSeparatePositions
  // replaces it with the saved one.
  m_pVertices[nIndex].x = value[0];
  m_pVertices[nIndex].y = value[1];
  m_pVertices[nIndex].z = value[2];
}

void CZGeometry::GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out) {
  if (nParamID != kZParamVertexColor) {
    CZDataMap::GetParamColorAt(nParamID, nIndex, nSpace, out);
    return;
  }
  CZGeometryAccess access(this, kZAccessReadColors);
  if (AreColorsPublished() && IsVertexIndexValid(nIndex)) {
    const SZVertex& vertex = m_pVertices[nIndex];
    out.m_fRGBA[0] = vertex.r;
    out.m_fRGBA[1] = vertex.g;
    out.m_fRGBA[2] = vertex.b;
    out.m_fRGBA[3] = vertex.a;
  } else {
    // Opaque black answers for unpublished colours and invalid indices.
    out = CZColor(0.0f, 0.0f, 0.0f, 1.0f);
  }
}

void CZGeometry::SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZColor& value) {
  if (nParamID != kZParamVertexColor) {
    CZDataMap::SetParamColorAt(nParamID, nIndex, nSpace, value);
    return;
  }
  if (!AreColorsPublished()) return;
  CZGeometryAccess access(this, kZAccessWriteColors);
  if (!IsVertexIndexValid(nIndex)) return;
  m_pVertices[nIndex].r = value[0];
  m_pVertices[nIndex].g = value[1];
  m_pVertices[nIndex].b = value[2];
  m_pVertices[nIndex].a = value[3];
}

void CZGeometry::GetParamGeom(int32_t nParamID, int32_t nSpace, CZVector3PtrArray& out) {
  if (nParamID != kZParamVertexPositions) {
    CZDataMap::GetParamGeom(nParamID, nSpace, out);
    return;
  }
  CZGeometryAccess access(this, kZAccessReadPositions);
  // The vectors already in the array are deleted; the new ones are allocated for it, and the
  // array's holder must delete them.
  out.DeleteAllAndFree();
  for (int32_t i = 0; i < m_nNbVertices; ++i)
    out.Append(new CZVector3(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z));
}

void CZGeometry::SetParamGeom(int32_t nParamID, int32_t nSpace, const CZVector3PtrArray& value) {
  if (nParamID != kZParamVertexPositions) {
    CZDataMap::SetParamGeom(nParamID, nSpace, value);
    return;
  }
  CZGeometryAccess access(this, kZAccessWritePositions);
  // The vertex count never changes here: 10 positions for 6 vertices use the first 6, and 4
  // positions leave the last 2 vertices alone. A null entry skips its vertex.
  int32_t n = value.GetCount() < m_nNbVertices ? value.GetCount() : m_nNbVertices;
  for (int32_t i = 0; i < n; ++i) {
    const CZVector3* p = value.GetAt(i);
    if (!p) continue;
    m_pVertices[i].x = (*p)[0];
    m_pVertices[i].y = (*p)[1];
    m_pVertices[i].z = (*p)[2];
  }
}

void CZGeometry::SetParamChanged(int32_t nParamID, int32_t nIndex) {
  switch (nParamID) {
    case kZParamVertexAll:
    case kZParamVertexPosition:
    case kZParamVertexColor:
    case kZParamVertexTexCoord:
      // Vertex parameters keep their changed state as mark bits in the vertex records; other
      // parameters leave it to the data map.
      ChangeVertexMark(nIndex, nParamID, true);
      return;
    default:
      CZDataMap::SetParamChanged(nParamID, nIndex);
  }
}

void CZGeometry::ClearParamChanged(int32_t nParamID, int32_t nIndex) {
  switch (nParamID) {
    case kZParamVertexAll:
    case kZParamVertexPosition:
    case kZParamVertexColor:
    case kZParamVertexTexCoord:
      ChangeVertexMark(nIndex, nParamID, false);
      return;
    default:
      CZDataMap::ClearParamChanged(nParamID, nIndex);
  }
}

bool CZGeometry::IsParamChanged(int32_t nParamID, int32_t nIndex) {
  switch (nParamID) {
    case kZParamVertexAll:
    case kZParamVertexPosition:
    case kZParamVertexColor:
    case kZParamVertexTexCoord:
      return IsVertexIndexValid(nIndex) && ZTestVertexMark(m_pVertices[nIndex], nParamID) != 0;
    default:
      return CZDataMap::IsParamChanged(nParamID, nIndex);
  }
}

// Stream.

int CZGeometry::WriteVertices(CZOStream& stream, const CZGeometry* pSource) const {
  if (!pSource) pSource = this;
  bool bColor = pSource->AreColorsPublished();
  bool bTexCoord = pSource->AreTexCoordsPublished();
  // Saved positions are written in place of the current ones, so the stream holds the shape that a
  // commit would restore, not a temporary one.
  const CZVector3* pSeparate = pSource->UsesSeparatePositions() ? pSource->m_pSeparatePositions : nullptr;
  int nResult = stream.WriteLong(pSource->m_nNbVertices);
  // The first negative result ends the loop and is returned. The order of position, colour and
  // texture coordinate must match StoredVertexSize and the vertex's Read.
  for (int32_t i = 0; i < pSource->m_nNbVertices && nResult >= 0; ++i) {
    const SZVertex& vertex = pSource->m_pVertices[i];
    float fPos[3] = {vertex.x, vertex.y, vertex.z};
    if (pSeparate) {
      fPos[0] = pSeparate[i][0];
      fPos[1] = pSeparate[i][1];
      fPos[2] = pSeparate[i][2];
    }
    for (int k = 0; k < 3 && nResult >= 0; ++k) nResult = stream.WriteFloat(fPos[k]);
    if (bColor) {
      const float fRGBA[4] = {vertex.r, vertex.g, vertex.b, vertex.a};
      for (int k = 0; k < 4 && nResult >= 0; ++k) nResult = stream.WriteFloat(fRGBA[k]);
    }
    if (bTexCoord) {
      if (nResult >= 0) nResult = stream.WriteFloat(vertex.u);
      if (nResult >= 0) nResult = stream.WriteFloat(vertex.v);
    }
  }
  return nResult;
}

int CZGeometry::WriteData(CZOStream& stream) {
  CZGeometryAccess access(this, kZAccessStream);
  int nResult = CZDataMap::WriteData(stream);
  if (nResult < 0) return nResult;
  const CZGeometry* pSource = this;
  // With a deferred phase, a file gets the working copy here, while WritePhaseData writes this
  // geometry itself in phase 2.
  if (stream.GetStreamMode() == CZPersistContext::kModeStreamFile && SupportsLoadPhase(2) && m_pWorkingCopy)
    pSource = m_pWorkingCopy;
  bool bFrozenOut = pSource->IsFrozenForStream();
  bool bGenerated = pSource->IsGenerated();
  // A generated geometry that is not frozen stores flags only and is rebuilt after loading. This
  // must agree with the condition for WriteVertices below, or the reader would misplace everything
  // that follows.
  bool bStored = bGenerated ? bFrozenOut : true;
  nResult = stream.WriteFlags7(false, pSource->AreColorsPublished(), pSource->AreTexCoordsPublished(),
                               pSource->UsesSeparatePositions(), bFrozenOut, pSource->m_bReversed, bStored);
  if (nResult < 0) return nResult;
  if (bFrozenOut || !bGenerated) nResult = WriteVertices(stream, pSource);
  return nResult;
}

int CZGeometry::ReadGeometryData(CZIStream& stream, bool bSevenFlags) {
  bool bUnused = false, bColor = false, bTexCoord = false, bSeparate = false, bFrozen = false,
       bReversed = false;
  bool bStored = false;
  int nResult = bSevenFlags
                    ? stream.ReadFlags7(bUnused, bColor, bTexCoord, bSeparate, bFrozen, bReversed, bStored)
                    : stream.ReadFlags6(bUnused, bColor, bTexCoord, bSeparate, bFrozen, bReversed);
  if (nResult < 0) return nResult;
  // Streams that never set the seventh flag store vertices exactly when these do.
  if (!bStored) bStored = IsGenerated() ? bFrozen : true;
  if (bStored) {
    int32_t n = 0;
    nResult = stream.ReadLong(n);
    if (nResult < 0) return nResult;
    // The count is checked against the bytes that are left before memory is taken for it. At 36
    // bytes a vertex, a count of 1000000 needs 36000000 bytes in the stream.
    if (n < 0 || static_cast<int64_t>(n) * StoredVertexSize(bColor, bTexCoord) > stream.GetBytesLeft())
      return kZReadError;
    if (n > 0) {
      int32_t nFirst = m_nNbVertices;
      InsertVertices(n, nFirst);
      // InsertVertices may refuse silently, and reading on would then write past the array.
      if (m_nNbVertices != nFirst + n) return kZReadError;
      for (int32_t i = 0; i < n; ++i) {
        nResult = m_pVertices[nFirst + i].Read(stream, bColor, bTexCoord);
        if (nResult < 0) return nResult;
      }
    }
  } else {
    // Nothing was stored, so the parameters are marked as changed to have the vertices generated.
    m_nParamStamp++;
  }
  // Has to follow the vertices, since it fills the saved array from their positions.
  if (bSeparate) AllocSeparatePositions();
  m_bFrozen = bFrozen;
  if (!bFrozen) m_nParamStamp++;
  m_bReversed = bReversed;
  // The publishing state follows the stream in both directions, and calls are made only on a
  // change so that links are not shifted twice.
  if (bColor && !AreColorsPublished())
    PublishColors();
  else if (!bColor && AreColorsPublished())
    UnpublishColors();
  if (bTexCoord && !AreTexCoordsPublished())
    PublishTexCoords();
  else if (!bTexCoord && AreTexCoordsPublished())
    UnpublishTexCoords();
  return nResult;
}

int CZGeometry::ReadData(CZIStream& stream) {
  int nResult = CZDataMap::ReadData(stream);
  if (nResult < 0) return nResult;
  return ReadGeometryData(stream, true);
}

int CZGeometry::WritePhaseData(CZOStream& stream, int nPhase, int32_t /*nArg1*/, int32_t /*nArg2*/,
                               void* /*pData*/) {
  if (nPhase != 2) return kZNothingToDo;
  CZGeometryAccess access(this, kZAccessStream);
  bool bFrozenOut = IsFrozenForStream();
  bool bGenerated = IsGenerated();
  // This form has six flags and none for stored vertices; ReadGeometryData works that out from the
  // frozen flag and from whether the geometry is generated.
  int nResult = stream.WriteFlags6(false, AreColorsPublished(), AreTexCoordsPublished(),
                                   UsesSeparatePositions(), bFrozenOut, m_bReversed);
  if (nResult < 0) return nResult;
  if (bFrozenOut || !bGenerated) nResult = WriteVertices(stream, this);
  return nResult;
}

int CZGeometry::ReadPhaseData(CZIStream& stream, int nPhase, int32_t /*nArg1*/, int32_t /*nArg2*/) {
  if (nPhase != 2) return kZNothingToDo;
  // Dropped first so that the stream's own flag decides: ReadGeometryData allocates the array
  // again, from the positions just read, if the flag is set.
  if (UsesSeparatePositions()) FreeSeparatePositions();
  int nResult = ReadGeometryData(stream, false);
  if (nResult < 0) return nResult;
  // The vertices were read without a write access, so nothing has marked the caches stale or
  // raised the topology stamp; both are done by hand here.
  m_nFlags |= kZGeomCachesDirty;
  m_nTopologyStamp++;
  return nResult;
}
