#include "CZKdTree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "CZTimeStamp.h"
#include "ZPlatformServices.h"
#include "ZPolygonHelpers.h"

#if !defined(QV_KD_NO_SIMD) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define QV_KD_SSE2 1
#include <emmintrin.h>
#include <xmmintrin.h>
#else
#define QV_KD_SSE2 0
#endif

#if defined(__GNUC__)
#define QV_KD_INLINE inline __attribute__((always_inline))
#else
#define QV_KD_INLINE inline
#endif

// An AVX box test beside the SSE2 one, chosen when the processor has it.
// Not on Windows, where GCC does not align 32-byte stack values.
#if QV_KD_SSE2 && defined(__GNUC__) && !defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
#define QV_KD_AVX 1
#define QV_KD_AVX_FN __attribute__((target("avx,fma")))
// The same walk with AVX-512's 32 vector registers, which hold all of a ray's
// constants (the arithmetic is the same).
#define QV_KD_AVX512_FN __attribute__((target("avx,fma,avx512f,avx512vl")))
#include <immintrin.h>
#else
#define QV_KD_AVX 0
#endif

// The nodes single rays walk in a mesh tree: up to eight children, their
// boxes row by row (one AVX or two SSE registers a row). A child is a wide
// node (count 0), a leaf of up to four faces (its face group and its face
// count), or empty (not in m_nUsed).
constexpr int kZKdWideWidth = 8;

struct SZKdWideNode {
  float m_fMin[3][kZKdWideWidth];
  float m_fMax[3][kZKdWideWidth];
  uint32_t m_nChild[kZKdWideWidth];
  uint8_t m_nCount[kZKdWideWidth];  // a leaf's faces (at most four), 0 for a wide node
  uint32_t m_nUsed;                 // the lanes that hold a child
  uint32_t m_nPad;
};

// One leaf's items for the face groups, and where its first group is written.
struct SZKdLeafRef {
  const uint32_t* m_pItems;
  uint32_t m_nCount;
  uint32_t* m_pPayload;
};

// The lists of a wide-node build, kept by the build buffers so that builds
// after the first allocate nothing.
struct tagSZKdTreeWideScratch {
  std::vector<SZKdWideNode> m_Nodes;
  std::vector<uint32_t> m_Items;  // the leaves' items, leaf after leaf
  struct SZLeaf {
    uint32_t m_nFirst;  // in m_Items
    uint32_t m_nCount;
    uint32_t m_nNode;  // the wide node and lane that name the leaf
    uint32_t m_nLane;
  };
  std::vector<SZLeaf> m_Leaves;
  std::vector<SZKdLeafRef> m_LeafRefs;
  // The faces of the leaf being boxed, by local index from m_nBase on in m_Items.
  uint32_t m_nBase;
  std::vector<uint32_t> m_Global;    // local face -> item
  std::vector<float> m_Bounds;       // local face -> min xyz, max xyz
  std::vector<uint32_t> m_Order[3];  // local faces by centre per axis; every part is one range of each
  std::vector<uint32_t> m_Temp;
  std::vector<uint8_t> m_Left;
  std::vector<float> m_RightArea;
  std::vector<std::pair<float, uint32_t>> m_Keys;
  // Each item's bounds beside it in m_Items (minimum and maximum, four floats
  // each, the fourth zero), moved with it by the cuts above the face sets.
  std::vector<float> m_TopBounds;
  std::vector<float> m_TopTemp;
};

// The kd build does not split a mesh tree: the wide nodes group all its faces
// by their own area sweep, each face once, in groups of four, which serves
// rays better than kd splits that copy faces into both sides (and builds
// faster). The kd splits are the fallback when no wide nodes can be built.
constexpr uint32_t kWideAllItems = UINT32_MAX;

// Blocks of the walked data this large are read at random by rays: the
// platform is told, so that it may back them with large pages.
constexpr size_t kZKdLargeBlock = size_t(2) << 20;

// ---------------------------------------------------------------------------
// Parameters, buffers, stacks, mailboxes.

void SZKdTreeBuildParams::SetMeshDefaults() {
  m_nMaxDepth = 0;
  m_nMinItems = 4;
  m_nLeafItemLimit = 2;
  m_nMaxBadSplits = 0;
  m_fTraversalCost = 40.0f;
  m_fIntersectionCost = 80.0f;
  m_fEmptyBonus = 0.2f;
}

void SZKdTreeBuildParams::SetItemDefaults(uint32_t nItems) {
  uint32_t nLog = 0;
  while (nItems >> (nLog + 1)) ++nLog;
  m_nMaxDepth = nItems ? 2 * nLog + 2 : 2;
  m_nMinItems = 1;
  m_nLeafItemLimit = 0;
  m_nMaxBadSplits = 2;
  m_fTraversalCost = 10.0f;
  m_fIntersectionCost = 20.0f;
  m_fEmptyBonus = 0.2f;
}

uint32_t ZKdTreeAutoDepth(uint32_t n) {
  if (n == 0) return 0;
  uint32_t nLog = 0;
  while (n >> (nLog + 1)) ++nLog;
  return static_cast<uint32_t>(1.3 * (nLog + 1));
}

SZKdTreeBuildBuffers::tagSZKdTreeBuildBuffers()
    : m_nCapacity(0),
      m_nDepth(0),
      m_pBoxes(nullptr),
      m_pEvents(nullptr),
      m_nEventCapacity(0),
      m_pSides(nullptr),
      m_pAllocator(nullptr),
      m_pWide(nullptr),
      m_bKdSplitsOnly(false) {}

bool SZKdTreeBuildBuffers::Reserve(CZAllocator* pAllocator, uint32_t n, uint32_t nDepth) {
  if (n == 0) return true;
  if (nDepth == 0) nDepth = ZKdTreeAutoDepth(n);
  static CZAllocator s_Heap;
  if (!pAllocator) pAllocator = &s_Heap;
  if (m_nCapacity >= n && m_nDepth >= nDepth && m_pAllocator == pAllocator) return true;
  Free();
  m_pAllocator = pAllocator;
  size_t nItems = n;
  m_pBoxes = static_cast<CZBox3D*>(m_pAllocator->Allocate(sizeof(CZBox3D) * nItems));
  m_pSides = static_cast<uint8_t*>(m_pAllocator->Allocate(nItems));
  if (!m_pBoxes || !m_pSides) {
    m_nCapacity = n;  // lets Free release what was had
    Free();
    return false;
  }
  for (size_t i = 0; i < nItems; ++i) new (&m_pBoxes[i]) CZBox3D();
  std::memset(m_pSides, 0, nItems);
  m_nCapacity = n;
  m_nDepth = nDepth;
  return true;
}

bool SZKdTreeBuildBuffers::ReserveEvents(size_t n, size_t nKeep) {
  if (n <= m_nEventCapacity) return true;
  if (!m_pAllocator) return false;
  // Grows by half again, so that the lists of a deep path copy rarely.
  size_t nNew = std::max(n, m_nEventCapacity + m_nEventCapacity / 2);
  uint64_t* pNew = static_cast<uint64_t*>(m_pAllocator->Allocate(sizeof(uint64_t) * nNew));
  if (!pNew) return false;
  if (m_pEvents && nKeep) std::memcpy(pNew, m_pEvents, sizeof(uint64_t) * std::min(nKeep, m_nEventCapacity));
  m_pAllocator->Free(m_pEvents, sizeof(uint64_t) * m_nEventCapacity);
  m_pEvents = pNew;
  m_nEventCapacity = nNew;
  return true;
}

void SZKdTreeBuildBuffers::Free() {
  if (m_pAllocator) {
    size_t nItems = m_nCapacity;
    m_pAllocator->Free(m_pBoxes, sizeof(CZBox3D) * nItems);
    m_pAllocator->Free(m_pSides, nItems);
    m_pAllocator->Free(m_pEvents, sizeof(uint64_t) * m_nEventCapacity);
  }
  delete m_pWide;
  m_pWide = nullptr;
  m_pBoxes = nullptr;
  m_pSides = nullptr;
  m_pEvents = nullptr;
  m_nEventCapacity = 0;
  m_nCapacity = 0;
  m_nDepth = 0;
}

void SZKdTreeStack::Reserve(uint32_t n) {
  if (m_nCapacity < n) {
    delete[] m_pEntries;
    m_pEntries = new SZKdTreeStackEntry[n];
    m_nCapacity = n;
  }
  m_nDepth = 0;
}

void SZKdTreeStack::Free() {
  delete[] m_pEntries;
  m_pEntries = nullptr;
  m_nCapacity = 0;
  m_nDepth = 0;
}

bool SZKdTreeMailbox::Contains(uint32_t nId) const {
  for (uint32_t j = 0; j < m_nCount; ++j)
    if (m_nIds[(m_nCursor + j) & 7] == nId) return true;
  return false;
}

void SZKdTreeMailbox::Insert(uint32_t nId) {
  m_nCursor = static_cast<uint16_t>((m_nCursor + 7) & 7);
  m_nIds[m_nCursor] = nId;
  if (m_nCount <= 7) ++m_nCount;
}

// ---------------------------------------------------------------------------
// Statistics.

void SZKdTreeBuildStats::Reset() {
  m_nTrees = m_nBuildMs = m_nMemory = m_nMaxDepth = 0;
  m_fMeanDepth = 0.0f;
  m_nInteriorNodes = m_nLeaves = m_nCostlySplits = m_nSplitsBelowCostly = 0;
  m_fMinFill = 1.0f;
  m_fMaxFill = 0.0f;
  m_fMeanFill = 0.0f;
  m_Histogram.RemoveAll();
  m_nLargestLeaf = 0;
  m_fMeanLeafSize = m_fLeafSpread = m_fSmallLeafSpread = m_fNonEmptyLeafSpread = 0.0f;
}

void SZKdTreeBuildStats::AddToHistogram(uint32_t nItems) {
  // One allocation for all new buckets: the array grows by what it is asked
  // for, so bucket by bucket a large leaf would take quadratic time.
  int nCount = m_Histogram.GetCount();
  if (nItems >= static_cast<uint32_t>(nCount) && nItems < static_cast<uint32_t>(INT32_MAX))
    m_Histogram.Reserve(static_cast<int>(nItems) + 1 - nCount);
  while (static_cast<uint32_t>(m_Histogram.GetCount()) <= nItems) m_Histogram.Append(0);
  m_Histogram.SetAt(static_cast<int>(nItems), m_Histogram.GetAt(static_cast<int>(nItems)) + 1);
}

void SZKdTreeBuildStats::ComputeDerived() {
  double dLeaves = 0.0, dSum = 0.0;
  m_nLargestLeaf = 0;
  int nBuckets = m_Histogram.GetCount();
  for (int k = 0; k < nBuckets; ++k) {
    double h = m_Histogram.GetAt(k);
    if (h > 0.0) m_nLargestLeaf = k;
    dLeaves += h;
    dSum += h * k;
  }
  double dMean = dLeaves > 0.0 ? dSum / dLeaves : 0.0;
  double dSpread = 0.0, dSmall = 0.0, dSmallN = 0.0, dNonEmpty = 0.0, dNonEmptyN = 0.0;
  for (int k = 0; k < nBuckets; ++k) {
    double h = m_Histogram.GetAt(k);
    dSpread += h * (k - dMean) * (k - dMean);
    double d1 = (k - 1.0) * (k - 1.0);
    if (k <= 1) {
      dSmall += h * d1;
      dSmallN += h;
    }
    if (k >= 1) {
      dNonEmpty += h * d1;
      dNonEmptyN += h;
    }
  }
  m_fMeanLeafSize = static_cast<float>(dMean);
  m_fLeafSpread = dLeaves > 0.0 ? static_cast<float>(std::sqrt(dSpread / dLeaves)) : 0.0f;
  m_fSmallLeafSpread = dSmallN > 0.0 ? static_cast<float>(std::sqrt(dSmall / dSmallN)) : 0.0f;
  m_fNonEmptyLeafSpread = dNonEmptyN > 0.0 ? static_cast<float>(std::sqrt(dNonEmpty / dNonEmptyN)) : 0.0f;
}

void SZKdTreeBuildStats::Merge(const SZKdTreeBuildStats& other, bool bDerive) {
  double dWeight = std::max(1.0, static_cast<double>(m_nTrees) + other.m_nTrees);
  m_fMeanDepth = static_cast<float>(
      (m_fMeanDepth * double(m_nTrees) + other.m_fMeanDepth * double(other.m_nTrees)) / dWeight);
  double dFill = (m_fMeanFill * double(m_nTrees) + other.m_fMeanFill * double(other.m_nTrees)) / dWeight;
  m_fMeanFill = static_cast<float>(std::min(1.0, std::max(0.0, dFill)));
  m_nTrees += other.m_nTrees;
  m_nBuildMs += other.m_nBuildMs;
  m_nMemory += other.m_nMemory;
  m_nMaxDepth = std::max(m_nMaxDepth, other.m_nMaxDepth);
  m_nInteriorNodes += other.m_nInteriorNodes;
  m_nLeaves += other.m_nLeaves;
  m_nCostlySplits += other.m_nCostlySplits;
  m_nSplitsBelowCostly += other.m_nSplitsBelowCostly;
  m_fMinFill = std::min(m_fMinFill, other.m_fMinFill);
  m_fMaxFill = std::max(m_fMaxFill, other.m_fMaxFill);
  for (int k = 0; k < other.m_Histogram.GetCount(); ++k) {
    while (m_Histogram.GetCount() <= k) m_Histogram.Append(0);
    m_Histogram.SetAt(k, m_Histogram.GetAt(k) + other.m_Histogram.GetAt(k));
  }
  if (bDerive) ComputeDerived();
}

void SZKdTreeQueryStats::Reset() {
  for (uint64_t& n : m_nCounters) n = 0;
  for (float& f : m_fAverages) f = 0.0f;
}

void SZKdTreeQueryStats::Add(const SZKdTreeQueryStats& other, bool bRecompute) {
  for (int i = 0; i < 10; ++i) m_nCounters[i] += other.m_nCounters[i];
  if (bRecompute) ComputeAverages();
}

void SZKdTreeQueryStats::ComputeAverages() {
  const uint64_t* c = m_nCounters;
  if (c[0] == 0) return;
  double d0 = static_cast<double>(c[0]);
  const int kPerQuery[5] = {1, 4, 5, 6, 7};
  for (int i = 0; i < 5; ++i) m_fAverages[i] = static_cast<float>(c[kPerQuery[i]] / d0);
  uint64_t n8 = c[4] + c[6], n9 = c[5] + c[7];
  m_fAverages[5] = n8 ? static_cast<float>(static_cast<double>(c[8]) / static_cast<double>(n8)) : 0.0f;
  m_fAverages[6] = n9 ? static_cast<float>(static_cast<double>(c[9]) / static_cast<double>(n9)) : 0.0f;
}

// ---------------------------------------------------------------------------
// Faces and items.

bool SZKdTreeFaces::GetFace(uint32_t nCode, const CZVector3*& p0, const CZVector3*& p1, const CZVector3*& p2,
                            const CZVector3*& normal) const {
  int32_t i = static_cast<int32_t>(nCode & kZFaceIndexMask);
  const int32_t* c;
  int32_t c0, c1, c2;
  if (nCode & kZFaceTriangleBit) {
    if (i >= m_nTriangles) return false;
    c = m_pTriCorners + 3 * static_cast<size_t>(i);
    c0 = c[0];
    c1 = c[1];
    c2 = c[2];
    normal = reinterpret_cast<const CZVector3*>(m_pTriNormals + static_cast<size_t>(i) * m_nTriNormalStride);
  } else {
    if (i >= m_nQuads) return false;
    c = m_pQuadCorners + 4 * static_cast<size_t>(i);
    bool bSecond = (nCode & kZFaceSecondHalfBit) != 0;
    c0 = c[0];
    c1 = bSecond ? c[2] : c[1];
    c2 = bSecond ? c[3] : c[2];
    const uint8_t* pNormals = bSecond ? m_pQuadNormals2 : m_pQuadNormals1;
    normal = reinterpret_cast<const CZVector3*>(pNormals + static_cast<size_t>(i) * m_nQuadNormalStride);
  }
  if (c0 < 0 || c1 < 0 || c2 < 0 || c0 >= m_nVertices || c1 >= m_nVertices || c2 >= m_nVertices) return false;
  p0 = &Position(c0);
  p1 = &Position(c1);
  p2 = &Position(c2);
  return true;
}

void SZKdTreeItem::Set(CZObject* pObject, const CZBox3D* pBox, uint32_t nPosition, bool bOccluder) {
  m_pObject = pObject;
  m_pBox = pBox;
  m_nId = nPosition | (bOccluder ? kZKdOccluderBit : 0u);
}

// ---------------------------------------------------------------------------
// Tree life cycle.

struct CZKdTree::SZBuild {
  const SZKdTreeBuildParams* m_pParams;
  SZKdTreeBuildBuffers* m_pBuffers;
  SZKdTreeBuildStats* m_pStats;
  uint32_t m_nMaxDepth;
  bool m_bFailed;
  std::vector<uint32_t> m_LeafItems;
  // A tree of this many kept items or fewer is one leaf, not split (mesh
  // trees, whose wide nodes group the faces); 0: split by the kd rules.
  uint32_t m_nGroupedLeafItems;
};

struct CZKdTree::SZWideBuild {
  float m_fPad;  // the least growth of a child's box, from the tree's size
  bool m_bFailed;
  uint32_t m_nLevels;  // of wide nodes and leaves, the root's level 1
  std::vector<SZKdWideNode>& m_Nodes;
  std::vector<uint32_t>& m_Items;
  std::vector<tagSZKdTreeWideScratch::SZLeaf>& m_Leaves;
  tagSZKdTreeWideScratch& m_Faces;
  explicit SZWideBuild(tagSZKdTreeWideScratch& s)
      : m_fPad(0.0f),
        m_bFailed(false),
        m_nLevels(0),
        m_Nodes(s.m_Nodes),
        m_Items(s.m_Items),
        m_Leaves(s.m_Leaves),
        m_Faces(s) {
    m_Nodes.clear();
    m_Items.clear();
    m_Leaves.clear();
  }
};

CZKdTree::CZKdTree()
    : m_pAllocator(nullptr),
      m_pItems(nullptr),
      m_nItemCapacity(0),
      m_nItemSize(0),
      m_pNodes(nullptr),
      m_nNodeCapacity(0),
      m_nNodeBytesUsed(8),
      m_pLeafPool(nullptr),
      m_nLeafPoolCapacity(0),
      m_nLeafPoolUsed(0),
      m_nDepth(0),
      m_pMesh(nullptr),
      m_bTwoSided(false),
      m_bMeshTree(false),
      m_nItemCount(0),
      m_Faces(),
      m_pHost(nullptr),
      m_pFaceGroups(nullptr),
      m_pGroupNormals(nullptr),
      m_nFaceGroupBytes(0),
      m_pWideNodes(nullptr),
      m_nWideNodes(0),
      m_nWideCapacity(0),
      m_fWideMagnitude(0.0f) {}

CZKdTree::~CZKdTree() {
  Release();
}

void CZKdTree::InitForFaces(CZAllocator* pAllocator, const SZKdTreeFaces& faces, CZMeshSurface* pMesh) {
  Release();
  m_pAllocator = pAllocator;
  m_Faces = faces;
  m_pMesh = pMesh;
  m_bTwoSided = faces.m_bTwoSided;
  m_bMeshTree = true;
}

void CZKdTree::InitForItems(CZAllocator* pAllocator, IZKdTreeItemHost* pHost) {
  Release();
  m_pAllocator = pAllocator;
  m_pHost = pHost;
  m_bMeshTree = false;
}

void CZKdTree::ResetNodes() {
  m_nNodeBytesUsed = 8;
  m_nLeafPoolUsed = 0;
  m_Box.SetEmpty();
  m_ClipBox.SetEmpty();
  m_nDepth = 0;
  m_nItemCount = 0;
  m_nWideNodes = 0;
}

void CZKdTree::Release() {
  CZAllocator heap;
  const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
  pAllocator->Free(m_pNodes, sizeof(SZNode) * static_cast<size_t>(m_nNodeCapacity));
  pAllocator->Free(m_pItems, static_cast<size_t>(m_nItemCapacity) * static_cast<size_t>(m_nItemSize));
  pAllocator->Free(m_pLeafPool, sizeof(uint32_t) * static_cast<size_t>(m_nLeafPoolCapacity));
  m_pNodes = nullptr;
  m_nNodeCapacity = 0;
  m_pItems = nullptr;
  m_nItemCapacity = 0;
  m_pLeafPool = nullptr;
  m_nLeafPoolCapacity = 0;
  FreeFaceGroups();
  FreeWideNodes();
  m_pMesh = nullptr;
  m_pHost = nullptr;
  m_pAllocator = nullptr;
  m_Faces = SZKdTreeFaces();
  ResetNodes();
}

void CZKdTree::FreeStorage() {
  // Leaf lists live in the tree's own pool, which Release has returned already.
  Release();
}

uint32_t CZKdTree::ReserveItems(uint32_t n) {
  CZAllocator heap;
  const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
  if (m_nItemCapacity < n) {
    pAllocator->Free(m_pItems, static_cast<size_t>(m_nItemCapacity) * static_cast<size_t>(m_nItemSize));
    m_pItems = pAllocator->Allocate(static_cast<size_t>(n) * static_cast<size_t>(m_nItemSize));
    m_nItemCapacity = m_pItems ? n : 0;
  }
  return static_cast<uint32_t>(
      std::min<uint64_t>(UINT32_MAX, uint64_t(m_nItemCapacity) * uint32_t(m_nItemSize)));
}

void CZKdTree::BuildMeshTree(const SZKdTreeBuildParams& params, SZKdTreeBuildBuffers& buffers,
                             SZKdTreeBuildStats* pStats) {
  ResetNodes();
  if (!m_bMeshTree) return;
  // Face codes keep 30 bits of index; larger meshes get no tree.
  uint64_t nItems = uint64_t(std::max(0, m_Faces.m_nTriangles)) + 2 * uint64_t(std::max(0, m_Faces.m_nQuads));
  if (nItems == 0 || nItems > kZFaceIndexMask || buffers.m_nCapacity < nItems) return;
  uint32_t n = static_cast<uint32_t>(nItems);
  CZTimeStamp start;
  start.SetNow();
  if (m_nItemSize != 4) {
    CZAllocator heap;
    (m_pAllocator ? m_pAllocator : &heap)
        ->Free(m_pItems, static_cast<size_t>(m_nItemCapacity) * static_cast<size_t>(m_nItemSize));
    m_pItems = nullptr;
    m_nItemCapacity = 0;
    m_nItemSize = 4;
  }
  uint32_t nItemBytes = ReserveItems(n);
  if (!m_pItems) return;
  uint32_t* pCodes = static_cast<uint32_t*>(m_pItems);
  uint32_t k = 0;
  for (int32_t t = 0; t < m_Faces.m_nTriangles; ++t)
    pCodes[k++] = static_cast<uint32_t>(t) | kZFaceTriangleBit;
  for (int32_t q = 0; q < m_Faces.m_nQuads; ++q) {
    pCodes[k++] = static_cast<uint32_t>(q);
    pCodes[k++] = static_cast<uint32_t>(q) | kZFaceSecondHalfBit;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const CZVector3 *p0, *p1, *p2, *normal;
    CZBox3D& box = buffers.m_pBoxes[i];
    // Faces the face test never hits (corners outside the arrays, no area, as
    // in the fan at a sphere's pole) are left out of the tree: they would
    // only crowd the leaves around the point they share.
    if (m_Faces.GetFace(pCodes[i], p0, p1, p2, normal) && ZRayTriangleDetScale(*p1 - *p0, *p2 - *p0) > 0.0f) {
      box.SetFromPoints(*p0, *p1);
      box.ExtendToPoint(*p2);
    } else {
      box.m_Min.m_fXYZ[0] = NAN;
    }
  }
  // The statistics describe the hierarchy rays walk: the wide nodes, or the
  // kd splits when those are walked.
  SZBuild build = {&params, &buffers, nullptr, 0, false, {}, kWideAllItems};
  BuildFromBoxes(n, build);
  if (!IsEmpty()) {
    if (!buffers.m_pWide) buffers.m_pWide = new tagSZKdTreeWideScratch;
    SZWideBuild wide(*buffers.m_pWide);
    std::vector<SZLeafRef>& leaves = buffers.m_pWide->m_LeafRefs;
    leaves.clear();
    if (!buffers.m_bKdSplitsOnly && BuildWideNodes(buffers, wide)) {
      leaves.reserve(wide.m_Leaves.size());
      for (const tagSZKdTreeWideScratch::SZLeaf& leaf : wide.m_Leaves)
        leaves.push_back({wide.m_Items.data() + leaf.m_nFirst, leaf.m_nCount,
                          &m_pWideNodes[leaf.m_nNode].m_nChild[leaf.m_nLane]});
      if (pStats) RecordWideStats(wide, pStats);
    } else {
      // Too deep for the walk's stack, or out of memory: the kd build's own
      // splits, their leaves grouped as they stand.
      ResetNodes();
      SZBuild kd = {&params, &buffers, pStats, 0, false, {}, 0};
      BuildFromBoxes(n, kd);
      for (uint32_t nOffset = 8; nOffset < m_nNodeBytesUsed; nOffset += 8) {
        SZNode& node = Node(nOffset);
        uint32_t nCount;
        if (!(node.m_nWord0 & kLeafBit)) continue;
        const uint32_t* pItems = LeafItems(node, nCount);
        if (nCount) leaves.push_back({pItems, nCount, &node.m_nPayload});
      }
    }
    if (!IsEmpty() && !BuildFaceGroups(n, buffers, leaves.data(), leaves.size())) ResetNodes();
  }
  if (pStats) {
    CZTimeStamp now;
    now.SetNow();
    pStats->m_nBuildMs += static_cast<uint32_t>(std::max(0, now.DiffMs(start)));
    pStats->m_nMemory += nItemBytes;
    if (!IsEmpty())
      pStats->m_nMemory +=
          static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX - pStats->m_nMemory, m_nFaceGroupBytes));
    if (m_nWideNodes)
      pStats->m_nMemory += static_cast<uint32_t>(
          std::min<uint64_t>(UINT32_MAX - pStats->m_nMemory, uint64_t(m_nWideCapacity) * sizeof(SZWideNode)));
  }
}

void CZKdTree::BuildItemTree(CZObject* const* pObjects, uint32_t nObjects, const SZKdTreeBuildParams& params,
                             SZKdTreeBuildBuffers& buffers, SZKdTreeBuildStats* pStats) {
  ResetNodes();
  if (m_bMeshTree || !m_pHost || !pObjects || nObjects == 0 || nObjects >= kZKdOccluderBit ||
      buffers.m_nCapacity < nObjects)
    return;
  CZTimeStamp start;
  start.SetNow();
  m_nItemSize = static_cast<int32_t>(sizeof(SZKdTreeItem));
  uint32_t nItemBytes = ReserveItems(nObjects);
  if (!m_pItems) return;
  SZKdTreeItem* pItems = static_cast<SZKdTreeItem*>(m_pItems);
  for (uint32_t i = 0; i < nObjects; ++i) {
    CZObject* pObject = pObjects[i];
    pItems[i].Set(pObject, m_pHost->GetItemBox(pObject), i, m_pHost->IsOccluder(pObject));
    m_pHost->GetItemWorldBox(pObject, buffers.m_pBoxes[i]);
  }
  SZBuild build = {&params, &buffers, pStats, 0, false, {}, 0};
  BuildFromBoxes(nObjects, build);
  if (pStats) {
    CZTimeStamp now;
    now.SetNow();
    pStats->m_nBuildMs += static_cast<uint32_t>(std::max(0, now.DiffMs(start)));
    pStats->m_nMemory += nItemBytes;
  }
}

void CZKdTree::RefreshItemBoxes() {
  if (m_bMeshTree || !m_pHost || !m_pItems || m_nItemCount == 0) return;
  SZKdTreeItem* pItems = static_cast<SZKdTreeItem*>(m_pItems);
  if (pItems[0].m_pBox) return;
  for (uint32_t i = 0; i < m_nItemCount; ++i)
    if (pItems[i].m_pObject) pItems[i].m_pBox = m_pHost->GetItemBox(pItems[i].m_pObject);
}

// ---------------------------------------------------------------------------
// Building.

namespace {

// Packed events: the high word holds the position's bits remapped so that
// they order as unsigned integers, the low word the kind in bits 30-31 (end 0,
// planar 1, start 2: at one position ends come first, then planar, then
// starts) and the item. Sorting the 64-bit words gives the order of
// ZCompareKdTreeEvents, with ties broken by item so that builds repeat.
constexpr uint32_t kPkEnd = 0u;
constexpr uint32_t kPkPlanar = 1u << 30;
constexpr uint32_t kPkStart = 2u << 30;
constexpr uint32_t kPkKindMask = 3u << 30;
constexpr uint32_t kPkItemMask = 0x3FFFFFFFu;

inline uint32_t SortableBits(float f) {
  f += 0.0f;  // -0 and +0 are one position
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

inline float FromSortable(uint32_t k) {
  uint32_t b = (k & 0x80000000u) ? (k & 0x7FFFFFFFu) : ~k;
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

inline uint64_t PackEvent(float p, uint32_t nKind, uint32_t nItem) {
  return (uint64_t(SortableBits(p)) << 32) | nKind | nItem;
}

inline uint32_t EventKind(uint64_t e) {
  return static_cast<uint32_t>(e) & kPkKindMask;
}
inline uint32_t EventItem(uint64_t e) {
  return static_cast<uint32_t>(e) & kPkItemMask;
}
inline float EventPosition(uint64_t e) {
  return FromSortable(static_cast<uint32_t>(e >> 32));
}

// Least-significant-digit radix sort of packed events by position, then kind
// (the item order within one position and kind is that of the input). Four
// stable passes through pTemp, which holds n events; the result ends in pEvents.
void SortEvents(uint64_t* pEvents, uint64_t* pTemp, size_t n) {
  if (n < 64) {
    std::sort(pEvents, pEvents + n);
    return;
  }
  const int kShift[4] = {30, 32, 43, 54};
  const uint32_t kMask[4] = {3u, 0x7FFu, 0x7FFu, 0x3FFu};
  std::vector<size_t> counts(2048);
  uint64_t* pFrom = pEvents;
  uint64_t* pTo = pTemp;
  for (int nPass = 0; nPass < 4; ++nPass) {
    std::fill(counts.begin(), counts.end(), size_t(0));
    int nShift = kShift[nPass];
    uint32_t nMask = kMask[nPass];
    for (size_t i = 0; i < n; ++i) ++counts[(pFrom[i] >> nShift) & nMask];
    size_t nSum = 0;
    for (uint32_t k = 0; k <= nMask; ++k) {
      size_t c = counts[k];
      counts[k] = nSum;
      nSum += c;
    }
    for (size_t i = 0; i < n; ++i) pTo[counts[(pFrom[i] >> nShift) & nMask]++] = pFrom[i];
    std::swap(pFrom, pTo);
  }
}

constexpr uint32_t kBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

inline bool IsFiniteBox(const CZBox3D& b) {
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(b.m_Min.m_fXYZ[a]) || !std::isfinite(b.m_Max.m_fXYZ[a]) ||
        !(b.m_Min.m_fXYZ[a] <= b.m_Max.m_fXYZ[a]))
      return false;
  return true;
}

}  // namespace

void CZKdTree::BuildFromBoxes(uint32_t n, SZBuild& build) {
  SZKdTreeBuildBuffers& buffers = *build.m_pBuffers;
  const SZKdTreeBuildParams& params = *build.m_pParams;
  uint32_t nMaxDepth =
      params.m_nMaxDepth ? params.m_nMaxDepth : std::min(buffers.m_nDepth, ZKdTreeAutoDepth(n));
  nMaxDepth = std::max(1u, std::min(nMaxDepth, buffers.m_nDepth));
  build.m_nMaxDepth = nMaxDepth;
  m_nItemCount = n;
  if (n > kPkItemMask) {
    ResetNodes();
    return;
  }

  // Items with a NaN or infinite coordinate can never be hit: they are left
  // out once here, so that no comparison of the build meets a NaN.
  m_Box.SetEmpty();
  uint32_t nKept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const CZBox3D& b = buffers.m_pBoxes[i];
    if (!IsFiniteBox(b)) continue;
    if (nKept++ == 0)
      m_Box = b;
    else
      m_Box.AddBox(b);
  }
  if (nKept == 0) {
    ResetNodes();
    m_nItemCount = n;
    return;
  }
  m_ClipBox.SetInflated(m_Box, 1e-6f);

  // A tree that is not to be split: one leaf of the kept items, no events.
  if (nKept <= build.m_nGroupedLeafItems) {
    build.m_LeafItems.clear();
    for (uint32_t i = 0; i < n; ++i)
      if (IsFiniteBox(buffers.m_pBoxes[i])) build.m_LeafItems.push_back(i);
    uint32_t nRoot = ReserveNodes(1, true) ? AllocNode() : 0;
    if (nRoot == 0) {
      ResetNodes();
      return;
    }
    MakeLeaf(nRoot, build.m_LeafItems.data(), nKept, build);
    if (build.m_bFailed) {
      ResetNodes();
      return;
    }
    m_nDepth = 1;
    m_nItemCount = n;
    if (build.m_pStats) RecordTreeStats(*build.m_pStats, 1, 1.0);
    return;
  }

  // The events of the root, sorted once per axis; every split hands each child
  // its share of the parent's sorted lists.
  if (!buffers.ReserveEvents(size_t(8) * nKept + size_t(4) * nKept, 0)) {
    ResetNodes();
    return;
  }
  uint32_t nEvents[3];
  size_t nOffset = 0;
  for (int a = 0; a < 3; ++a) {
    uint64_t* pEvents = buffers.m_pEvents + nOffset;
    uint32_t nEv = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const CZBox3D& b = buffers.m_pBoxes[i];
      if (!IsFiniteBox(b)) continue;
      float lo = b.m_Min.m_fXYZ[a], hi = b.m_Max.m_fXYZ[a];
      if (lo != hi) {
        pEvents[nEv++] = PackEvent(lo, kPkStart, i);
        pEvents[nEv++] = PackEvent(hi, kPkEnd, i);
      } else {
        pEvents[nEv++] = PackEvent(lo, kPkPlanar, i);
      }
    }
    // The scratch of the sort lies beyond the room all three lists can take.
    SortEvents(pEvents, buffers.m_pEvents + size_t(6) * nKept, nEv);
    nEvents[a] = nEv;
    nOffset += nEv;
  }

  uint32_t nRoot = AllocNode();
  if (nRoot == 0) {
    ResetNodes();
    return;
  }
  m_nDepth = static_cast<int32_t>(BuildNode(nRoot, m_Box, 0, nEvents, nKept, nOffset, 1, 0, build));
  if (build.m_bFailed) {
    ResetNodes();
    return;
  }
  m_nItemCount = n;
  if (build.m_pStats) {
    // 2^depth in double: depths of 32 and more overflow any integer.
    double dNodes = (m_nNodeBytesUsed - 8) / 8.0;
    RecordTreeStats(*build.m_pStats, static_cast<uint32_t>(m_nDepth),
                    dNodes / (std::ldexp(1.0, m_nDepth) - 1.0));
  }
}

// One tree's share of the statistics: its memory, its depth, and how full it
// is against a complete tree of that depth.
void CZKdTree::RecordTreeStats(SZKdTreeBuildStats& stats, uint32_t nDepth, double dFill) const {
  stats.m_nTrees++;
  uint64_t nMemory = uint64_t(stats.m_nMemory) + sizeof(CZKdTree) + 8 * uint64_t(m_nNodeCapacity) +
                     sizeof(uint32_t) * uint64_t(m_nLeafPoolCapacity);
  stats.m_nMemory = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, nMemory));
  stats.m_nMaxDepth = std::max(stats.m_nMaxDepth, nDepth);
  stats.m_fMeanDepth +=
      (static_cast<float>(nDepth) - stats.m_fMeanDepth) / static_cast<float>(stats.m_nTrees);
  float fFill = static_cast<float>(std::min(1.0, std::max(0.0, dFill)));
  stats.m_fMinFill = std::min(stats.m_fMinFill, fFill);
  stats.m_fMaxFill = std::max(stats.m_fMaxFill, fFill);
  stats.m_fMeanFill += (fFill - stats.m_fMeanFill) / static_cast<float>(stats.m_nTrees);
  stats.ComputeDerived();
}

// The statistics of a mesh tree whose rays walk its wide nodes: levels of
// wide nodes, the wide nodes as interior nodes, their face leaves as leaves.
void CZKdTree::RecordWideStats(const SZWideBuild& build, SZKdTreeBuildStats* pStats) const {
  pStats->m_nInteriorNodes += m_nWideNodes;
  pStats->m_nLeaves += static_cast<uint32_t>(build.m_Leaves.size());
  for (const tagSZKdTreeWideScratch::SZLeaf& leaf : build.m_Leaves) pStats->AddToHistogram(leaf.m_nCount);
  // A complete tree of eight children a node, (8^depth - 1) / 7 nodes.
  double dNodes = double(m_nWideNodes) + double(build.m_Leaves.size());
  double dFull = (std::pow(8.0, double(build.m_nLevels)) - 1.0) / 7.0;
  RecordTreeStats(*pStats, build.m_nLevels, dNodes / dFull);
}

bool CZKdTree::ReserveNodes(uint32_t nNodes, bool bExact) {
  if (uint64_t(m_nNodeBytesUsed) + 8 * uint64_t(nNodes) <= 8 * uint64_t(m_nNodeCapacity)) return true;
  // Offsets share their word with the leaf bit and the axis, so they stay below 2^31.
  const uint64_t kMaxNodes = (uint64_t(1) << 31) / 8;
  uint64_t nNew = bExact ? 0 : uint64_t(m_nNodeCapacity) + 5 * uint64_t(std::max(1u, m_nItemCapacity));
  nNew = std::max(nNew, uint64_t(m_nNodeBytesUsed) / 8 + nNodes);
  if (nNew > kMaxNodes) return false;
  CZAllocator heap;
  const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
  SZNode* pNew = static_cast<SZNode*>(pAllocator->Allocate(sizeof(SZNode) * nNew));
  if (!pNew) return false;
  if (m_pNodes) std::memcpy(pNew, m_pNodes, m_nNodeBytesUsed);
  pAllocator->Free(m_pNodes, sizeof(SZNode) * static_cast<size_t>(m_nNodeCapacity));
  m_pNodes = pNew;
  m_nNodeCapacity = static_cast<int32_t>(nNew);
  return true;
}

uint32_t CZKdTree::AllocNode() {
  if (!ReserveNodes(1)) return 0;
  uint32_t nOffset = m_nNodeBytesUsed;
  m_nNodeBytesUsed += 8;
  return nOffset;
}

uint32_t CZKdTree::MakeItemList(const uint32_t* pItems, uint32_t n) {
  if (n == 0) return 0;
  if (n == 1) return pItems[0];
  if (uint64_t(m_nLeafPoolUsed) + n > m_nLeafPoolCapacity) {
    // Grows by half again (at least a 1 KB block's worth) so large trees copy rarely.
    uint64_t nBlock = m_bMeshTree ? 256 : 2048;
    uint64_t nNew =
        std::max<uint64_t>(uint64_t(m_nLeafPoolUsed) + n, m_nLeafPoolCapacity + m_nLeafPoolCapacity / 2);
    nNew = std::max(nNew, uint64_t(m_nLeafPoolCapacity) + nBlock);
    if (nNew > UINT32_MAX) return UINT32_MAX;
    CZAllocator heap;
    const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
    uint32_t* pNew = static_cast<uint32_t*>(pAllocator->Allocate(sizeof(uint32_t) * nNew));
    if (!pNew) return UINT32_MAX;
    if (m_pLeafPool) std::memcpy(pNew, m_pLeafPool, sizeof(uint32_t) * m_nLeafPoolUsed);
    pAllocator->Free(m_pLeafPool, sizeof(uint32_t) * static_cast<size_t>(m_nLeafPoolCapacity));
    m_pLeafPool = pNew;
    m_nLeafPoolCapacity = static_cast<uint32_t>(nNew);
  }
  uint32_t nOffset = m_nLeafPoolUsed;
  std::memcpy(m_pLeafPool + nOffset, pItems, sizeof(uint32_t) * n);
  m_nLeafPoolUsed += n;
  return nOffset;
}

uint32_t CZKdTree::MakeLeaf(uint32_t nNode, const uint32_t* pItems, uint32_t n, SZBuild& build) {
  uint32_t nPayload = MakeItemList(pItems, n);
  if (n > 1 && nPayload == UINT32_MAX) build.m_bFailed = true;
  SZNode& node = Node(nNode);
  node.m_nWord0 = kLeafBit | n;
  node.m_nPayload = nPayload;
  if (build.m_pStats) {
    build.m_pStats->m_nLeaves++;
    build.m_pStats->AddToHistogram(n);
  }
  return 1;
}

uint32_t CZKdTree::MakeLeafFromEvents(uint32_t nNode, size_t nBase, uint32_t nEvents, SZBuild& build) {
  // Every item has one start or planar event per axis.
  const uint64_t* pEvents = build.m_pBuffers->m_pEvents + nBase;
  build.m_LeafItems.clear();
  for (uint32_t i = 0; i < nEvents; ++i)
    if (EventKind(pEvents[i]) != kPkEnd) build.m_LeafItems.push_back(EventItem(pEvents[i]));
  return MakeLeaf(nNode, build.m_LeafItems.data(), static_cast<uint32_t>(build.m_LeafItems.size()), build);
}

// The node's events lie at nBase: the x list, then y, then z, each sorted;
// everything from nTop on is free.
uint32_t CZKdTree::BuildNode(uint32_t nNode, const CZBox3D& box, size_t nBase, const uint32_t nEvents[3],
                             uint32_t n, size_t nTop, uint32_t nLevel, uint32_t nBad, SZBuild& build) {
  const SZKdTreeBuildParams& params = *build.m_pParams;
  SZKdTreeBuildBuffers& buffers = *build.m_pBuffers;
  if (n <= params.m_nLeafItemLimit || nLevel >= build.m_nMaxDepth)
    return MakeLeafFromEvents(nNode, nBase, nEvents[0], build);
  float fExtent[3];
  for (int a = 0; a < 3; ++a) fExtent[a] = box.m_Max.m_fXYZ[a] - box.m_Min.m_fXYZ[a];
  if (n == 1 && std::min(fExtent[0], std::min(fExtent[1], fExtent[2])) <= 0.0f)
    return MakeLeafFromEvents(nNode, nBase, nEvents[0], build);

  float dx = fExtent[0], dy = fExtent[1], dz = fExtent[2];
  int nFirstAxis = (dx >= dy && dx >= dz) ? 0 : (dy >= dz ? 1 : 2);
  float fLeafCost = static_cast<float>(n) * params.m_fIntersectionCost;
  float fInvArea = 1.0f / (2.0f * (dx * dy + dx * dz + dy * dz));
  size_t nAxisBase[3] = {nBase, nBase + nEvents[0], nBase + nEvents[0] + nEvents[1]};

  bool bHaveBest = false;
  int nBestAxis = 0, nBestSide = 0;
  uint32_t nBestEvent = 0, nBestLeft = 0, nBestRight = 0;
  float fBestCost = FLT_MAX;
  const float fTraversal = params.m_fTraversalCost, fIntersection = params.m_fIntersectionCost;
  const float fEmptyBonus = params.m_fEmptyBonus;

  for (int nTry = 0; nTry < 3; ++nTry) {
    int a = (nFirstAxis + nTry) % 3;
    const uint64_t* pEvents = buffers.m_pEvents + nAxisBase[a];
    uint32_t nEv = nEvents[a];
    float lo = box.m_Min.m_fXYZ[a], hi = box.m_Max.m_fXYZ[a];
    float e1 = fExtent[(a + 1) % 3], e2 = fExtent[(a + 2) % 3];
    if (a == 1) {
      e1 = fExtent[0];
      e2 = fExtent[2];
    }
    float fSum = e1 + e2, fProduct = e1 * e2;
    // The two factors a candidate's cost can take, with and without the bonus
    // (the same products, in the same order, as written out per candidate).
    const float fFactor = fIntersection * (1.0f - 0.0f) * fInvArea;
    const float fBonusFactor = fIntersection * (1.0f - fEmptyBonus) * fInvArea;
    uint32_t nL = 0, nR = n;
    // One event of the sweep: the counts before it, its cost when it is a
    // candidate, the counts after it.
    auto sweep = [&](uint32_t i) {
      uint64_t ev = pEvents[i];
      // The counts move without branches: starts and ends follow each other in
      // no order a predictor could learn.
      uint32_t nKind = EventKind(ev);
      uint32_t nPlanar = nKind == kPkPlanar, nStart = nKind == kPkStart;
      nR -= nKind == kPkEnd;
      nL += nPlanar;
      float p = EventPosition(ev);
      bool bInside = (lo < p) & (p < hi);
      if (bInside | ((nL != 0) & (nR != 0) & (lo <= p) & (p <= hi))) {
        float fAreaL = 2.0f * ((p - lo) * fSum + fProduct);
        float fAreaR = 2.0f * ((hi - p) * fSum + fProduct);
        bool bBonus = ((nL == 0) & (lo < p)) | ((nR == nPlanar) & (p < hi));
        float fCost =
            fTraversal + (bBonus ? fBonusFactor : fFactor) *
                             (static_cast<float>(nL) * fAreaL + static_cast<float>(nR - nPlanar) * fAreaR);
        int nSide = nPlanar ? 1 : 0;
        if (nPlanar) {
          float fBonus2 = ((nL == 1 && lo < p) || (nR == 0 && p < hi)) ? fEmptyBonus : 0.0f;
          float fCost2 =
              fTraversal + fIntersection * (1.0f - fBonus2) * fInvArea *
                               (static_cast<float>(nL - 1) * fAreaL + static_cast<float>(nR) * fAreaR);
          if (fCost2 <= fCost) {
            fCost = fCost2;
            nSide = 2;
          }
        }
        if (fCost < fBestCost) {
          bHaveBest = true;
          fBestCost = fCost;
          nBestAxis = a;
          nBestEvent = i;
          nBestSide = nSide;
          nBestLeft = nSide == 2 ? nL - 1 : nL;
          nBestRight = nSide == 1 ? nR - 1 : nR;
        }
      }
      nL += nStart;
      nR -= nPlanar;
    };
    uint32_t i = 0;
#if QV_KD_SSE2
    // Four events at a time while none is planar: the counts before each come
    // from prefix sums, the costs from the same operations as below, lane by
    // lane; a block with a cost below the best so far is settled in event
    // order, so that the earliest of equal costs wins as in the plain sweep.
    const __m128i kindMask = _mm_set1_epi32(static_cast<int>(kPkKindMask));
    const __m128i planarKind = _mm_set1_epi32(static_cast<int>(kPkPlanar));
    const __m128i startKind = _mm_set1_epi32(static_cast<int>(kPkStart));
    const __m128i signBit = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i izero = _mm_setzero_si128();
    const __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi), vSum = _mm_set1_ps(fSum);
    const __m128 vProduct = _mm_set1_ps(fProduct), vTwo = _mm_set1_ps(2.0f);
    const __m128 vFactor = _mm_set1_ps(fFactor), vBonusFactor = _mm_set1_ps(fBonusFactor);
    const __m128 vTraversal = _mm_set1_ps(fTraversal), vInf = _mm_set1_ps(INFINITY);
    for (; i + 4 <= nEv; i += 4) {
      __m128 e01 = _mm_loadu_ps(reinterpret_cast<const float*>(pEvents + i));
      __m128 e23 = _mm_loadu_ps(reinterpret_cast<const float*>(pEvents + i + 2));
      __m128i lowWords = _mm_castps_si128(_mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0)));
      __m128i keys = _mm_castps_si128(_mm_shuffle_ps(e01, e23, _MM_SHUFFLE(3, 1, 3, 1)));
      __m128i kinds = _mm_and_si128(lowWords, kindMask);
      __m128i isPlanar = _mm_cmpeq_epi32(kinds, planarKind);  // -1 per planar lane
      if (_mm_movemask_epi8(isPlanar)) {
        for (uint32_t k = 0; k < 4; ++k) sweep(i + k);
        continue;
      }
      __m128i isStart = _mm_cmpeq_epi32(kinds, startKind);
      __m128i isEnd = _mm_cmpeq_epi32(kinds, izero);
      // Ends count before their own lane, starts after it.
      __m128i ends = _mm_sub_epi32(izero, isEnd);
      ends = _mm_add_epi32(ends, _mm_slli_si128(ends, 4));
      ends = _mm_add_epi32(ends, _mm_slli_si128(ends, 8));
      __m128i starts = _mm_sub_epi32(izero, isStart);
      starts = _mm_add_epi32(starts, _mm_slli_si128(starts, 4));
      starts = _mm_add_epi32(starts, _mm_slli_si128(starts, 8));
      starts = _mm_add_epi32(starts, isStart);  // exclusive
      __m128i vL = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(nL)), starts);
      __m128i vR = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(nR)), ends);
      // The sortable keys back to floats.
      __m128i flip = _mm_or_si128(_mm_andnot_si128(_mm_srai_epi32(keys, 31), _mm_set1_epi32(-1)), signBit);
      __m128 vp = _mm_castsi128_ps(_mm_xor_si128(keys, flip));
      __m128 nonZeroL = _mm_castsi128_ps(_mm_andnot_si128(_mm_cmpeq_epi32(vL, izero), _mm_set1_epi32(-1)));
      __m128 nonZeroR = _mm_castsi128_ps(_mm_andnot_si128(_mm_cmpeq_epi32(vR, izero), _mm_set1_epi32(-1)));
      __m128 above = _mm_cmplt_ps(vlo, vp), below = _mm_cmplt_ps(vp, vhi);
      __m128 candidate = _mm_or_ps(_mm_and_ps(above, below),
                                   _mm_and_ps(_mm_and_ps(nonZeroL, nonZeroR),
                                              _mm_and_ps(_mm_cmple_ps(vlo, vp), _mm_cmple_ps(vp, vhi))));
      __m128 areaL = _mm_mul_ps(vTwo, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(vp, vlo), vSum), vProduct));
      __m128 areaR = _mm_mul_ps(vTwo, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(vhi, vp), vSum), vProduct));
      __m128 bonus = _mm_or_ps(_mm_andnot_ps(nonZeroL, above), _mm_andnot_ps(nonZeroR, below));
      __m128 factor = _mm_or_ps(_mm_and_ps(bonus, vBonusFactor), _mm_andnot_ps(bonus, vFactor));
      __m128 cost =
          _mm_add_ps(vTraversal, _mm_mul_ps(factor, _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(vL), areaL),
                                                               _mm_mul_ps(_mm_cvtepi32_ps(vR), areaR))));
      cost = _mm_or_ps(_mm_and_ps(candidate, cost), _mm_andnot_ps(candidate, vInf));
      if (_mm_movemask_ps(_mm_cmplt_ps(cost, _mm_set1_ps(fBestCost)))) {
        alignas(16) float fCosts[4];
        alignas(16) uint32_t nLs[4], nRs[4];
        _mm_store_ps(fCosts, cost);
        _mm_store_si128(reinterpret_cast<__m128i*>(nLs), vL);
        _mm_store_si128(reinterpret_cast<__m128i*>(nRs), vR);
        for (uint32_t k = 0; k < 4; ++k) {
          if (!(fCosts[k] < fBestCost)) continue;
          bHaveBest = true;
          fBestCost = fCosts[k];
          nBestAxis = a;
          nBestEvent = i + k;
          nBestSide = 0;
          nBestLeft = nLs[k];
          nBestRight = nRs[k];
        }
      }
      // After the block: every start has joined the left, every end left the right.
      nL += kBitCount[_mm_movemask_ps(_mm_castsi128_ps(isStart))];
      nR -= kBitCount[_mm_movemask_ps(_mm_castsi128_ps(isEnd))];
    }
#endif
    for (; i < nEv; ++i) sweep(i);
    if (bHaveBest && fBestCost < fLeafCost) break;
  }

  uint32_t nNewBad = fBestCost > fLeafCost ? nBad + 1 : nBad;
  if (!bHaveBest || !(fBestCost <= fLeafCost || (nBestLeft != 0 && nBestRight != 0)) ||
      nNewBad > params.m_nMaxBadSplits)
    return MakeLeafFromEvents(nNode, nBase, nEvents[0], build);

  // Both children are allocated as a pair; a full node space ends the path in a leaf.
  if (!ReserveNodes(2)) return MakeLeafFromEvents(nNode, nBase, nEvents[0], build);

  // Which side takes each item: items of start and planar events before the
  // best event go left, of planar and end events after it right; the best
  // event's own item by the chosen side when planar, else by its partner event.
  uint8_t* pSides = buffers.m_pSides;
  {
    const uint64_t* pEvents = buffers.m_pEvents + nAxisBase[nBestAxis];
    uint32_t nEv = nEvents[nBestAxis];
    // Without branches: the kinds come in no order a predictor could learn.
    for (uint32_t i = 0; i < nBestEvent; ++i)
      pSides[EventItem(pEvents[i])] |= static_cast<uint8_t>(EventKind(pEvents[i]) != kPkEnd);
    for (uint32_t i = nBestEvent + 1; i < nEv; ++i)
      pSides[EventItem(pEvents[i])] |= static_cast<uint8_t>((EventKind(pEvents[i]) != kPkStart) << 1);
    if (EventKind(pEvents[nBestEvent]) == kPkPlanar)
      pSides[EventItem(pEvents[nBestEvent])] |= nBestSide == 2 ? 2 : 1;
  }
  float p = EventPosition(buffers.m_pEvents[nAxisBase[nBestAxis] + nBestEvent]);

  // The larger child's lists are compacted in place (a write never passes the
  // read), the smaller one's go to the free space above, where they wait
  // while the larger subtree is built.
  size_t nTotal = size_t(nEvents[0]) + nEvents[1] + nEvents[2];
  if (!buffers.ReserveEvents(nTop + nTotal, nTop)) {
    build.m_bFailed = true;
    return 1;
  }
  bool bLeftInPlace = nBestLeft >= nBestRight;
  uint8_t nKeepBit = bLeftInPlace ? 1 : 2, nMoveBit = bLeftInPlace ? 2 : 1;
  uint64_t* pAll = buffers.m_pEvents;
  uint32_t nKeep[3], nMove[3], nKeepItems = 0, nMoveItems = 0;
  size_t w = nBase, r = nTop;
  for (int a = 0; a < 3; ++a) {
    size_t nFrom = nAxisBase[a], nTo = nFrom + nEvents[a];
    size_t w0 = w, r0 = r;
    // Both stores every time: w never passes i, and r stays below nTop + nTotal.
    for (size_t i = nFrom; i < nTo; ++i) {
      uint64_t ev = pAll[i];
      uint8_t nSide = pSides[EventItem(ev)];
      pAll[w] = ev;
      w += (nSide & nKeepBit) != 0;
      pAll[r] = ev;
      r += (nSide & nMoveBit) != 0;
    }
    nKeep[a] = static_cast<uint32_t>(w - w0);
    nMove[a] = static_cast<uint32_t>(r - r0);
  }
  for (uint32_t i = 0; i < nKeep[0]; ++i) {
    uint64_t ev = pAll[nBase + i];
    nKeepItems += EventKind(ev) != kPkEnd;
    pSides[EventItem(ev)] = 0;
  }
  for (uint32_t i = 0; i < nMove[0]; ++i) {
    uint64_t ev = pAll[nTop + i];
    nMoveItems += EventKind(ev) != kPkEnd;
    pSides[EventItem(ev)] = 0;
  }
  size_t nMoveTotal = r - nTop;

  CZBox3D leftBox = box, rightBox = box;
  leftBox.m_Max.m_fXYZ[nBestAxis] = p;
  rightBox.m_Min.m_fXYZ[nBestAxis] = p;
  uint32_t nLeftNode = AllocNode();
  uint32_t nRightNode = AllocNode();
  SZNode& node = Node(nNode);
  node.m_nWord0 = nLeftNode | static_cast<uint32_t>(nBestAxis);
  node.m_fSplit = p;
  if (build.m_pStats) {
    build.m_pStats->m_nInteriorNodes++;
    if (fBestCost > fLeafCost)
      build.m_pStats->m_nCostlySplits++;
    else if (nNewBad > 0)
      build.m_pStats->m_nSplitsBelowCostly++;
  }
  uint32_t nKeepNode = bLeftInPlace ? nLeftNode : nRightNode;
  uint32_t nMoveNode = bLeftInPlace ? nRightNode : nLeftNode;
  const CZBox3D& keepBox = bLeftInPlace ? leftBox : rightBox;
  const CZBox3D& moveBox = bLeftInPlace ? rightBox : leftBox;
  uint32_t nDepthKeep =
      BuildNode(nKeepNode, keepBox, nBase, nKeep, nKeepItems, nTop + nMoveTotal, nLevel + 1, nNewBad, build);
  if (build.m_bFailed) return 1;
  uint32_t nDepthMove =
      BuildNode(nMoveNode, moveBox, nTop, nMove, nMoveItems, nTop + nMoveTotal, nLevel + 1, nNewBad, build);
  return 1 + std::max(nDepthKeep, nDepthMove);
}

// ---------------------------------------------------------------------------
// Packed face groups.

// Four mesh items as the leaf test reads them, one SSE register per row: each
// leaf's items in groups of four, laid out one after the other in node order,
// so that a leaf's faces lie side by side and load without a gather. A short
// last group repeats its last item (a second test of one face changes no
// answer). Items that several leaves name are copied into each of them.
struct CZKdTree::SZFaceGroup {
  float m_fC0[3][4];
  float m_fE1[3][4];
  float m_fE2[3][4];
  float m_fScale[4];  // ZRayTriangleDetScale of the edges
  uint32_t m_nCode[4];
};

namespace {

constexpr size_t kZGroupNormalFloats = 12;  // the normals of a group, row by row, for culling

// The per-item face data the groups are filled from.
struct SZItemFace {
  float m_fC0[3];
  float m_fE1[3];
  float m_fE2[3];
  float m_fScale;
  uint32_t m_nCode;
  uint32_t m_nPad;
};

}  // namespace

void CZKdTree::FreeFaceGroups() {
  CZAllocator heap;
  const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
  pAllocator->Free(m_pFaceGroups, m_nFaceGroupBytes);
  m_pFaceGroups = nullptr;
  m_pGroupNormals = nullptr;
  m_nFaceGroupBytes = 0;
}

bool CZKdTree::BuildFaceGroups(uint32_t n, SZKdTreeBuildBuffers& buffers, const SZLeafRef* pLeaves,
                               size_t nLeaves) {
  static_assert(sizeof(SZFaceGroup) == 176, "eleven rows of four");
  static_assert(sizeof(SZItemFace) == 48, "twelve words");
  // The event lists are done with: their room holds each item's face data
  // (sizes checked against a 32-bit size_t).
  if (uint64_t(n) * sizeof(SZItemFace) > SIZE_MAX ||
      !buffers.ReserveEvents(size_t(n) * (sizeof(SZItemFace) / sizeof(uint64_t)), 0))
    return false;
  SZItemFace* pFaces = reinterpret_cast<SZItemFace*>(buffers.m_pEvents);
  const uint32_t* pCodes = static_cast<const uint32_t*>(m_pItems);
  for (uint32_t i = 0; i < n; ++i) {
    SZItemFace& f = pFaces[i];
    const CZVector3 *p0, *p1, *p2, *normal;
    f.m_nCode = pCodes[i];
    f.m_nPad = 0;
    if (!m_Faces.GetFace(pCodes[i], p0, p1, p2, normal)) {
      // Never hit: every comparison with a NaN fails.
      for (int k = 0; k < 3; ++k) f.m_fC0[k] = f.m_fE1[k] = f.m_fE2[k] = NAN;
      f.m_fScale = NAN;
      continue;
    }
    CZVector3 e1 = *p1 - *p0, e2 = *p2 - *p0;
    for (int k = 0; k < 3; ++k) {
      f.m_fC0[k] = p0->m_fXYZ[k];
      f.m_fE1[k] = e1.m_fXYZ[k];
      f.m_fE2[k] = e2.m_fXYZ[k];
    }
    f.m_fScale = ZRayTriangleDetScale(e1, e2);
  }

  uint64_t nGroups = 0;
  for (size_t i = 0; i < nLeaves; ++i) nGroups += (uint64_t(pLeaves[i].m_nCount) + 3) / 4;
  // Normals only where a ray can cull: a two-sided mesh tests every face.
  size_t nGroupBytes = sizeof(SZFaceGroup) + (m_bTwoSided ? 0 : kZGroupNormalFloats * sizeof(float));
  if (nGroups > UINT32_MAX || nGroups > SIZE_MAX / nGroupBytes) return false;
  size_t nBytes = std::max<size_t>(1, static_cast<size_t>(nGroups) * nGroupBytes);
  if (m_nFaceGroupBytes < nBytes || m_nFaceGroupBytes / 2 > nBytes) {
    FreeFaceGroups();
    CZAllocator heap;
    const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
    m_pFaceGroups = static_cast<SZFaceGroup*>(pAllocator->Allocate(nBytes));
    if (!m_pFaceGroups) return false;
    if (nBytes >= kZKdLargeBlock) ZAdviseRandomAccess(m_pFaceGroups, nBytes);
    m_nFaceGroupBytes = nBytes;
  }
  m_pGroupNormals = m_bTwoSided ? nullptr : reinterpret_cast<float*>(m_pFaceGroups + nGroups);

  // Leaves name their first group from here on, no longer their items.
  uint32_t nNext = 0;
  for (size_t nLeaf = 0; nLeaf < nLeaves; ++nLeaf) {
    uint32_t nCount = pLeaves[nLeaf].m_nCount;
    const uint32_t* pList = pLeaves[nLeaf].m_pItems;
    uint32_t nFirst = nNext;
    for (uint32_t i = 0; i < nCount; i += 4, ++nNext) {
      SZFaceGroup& g = m_pFaceGroups[nNext];
      float* pNormals = m_pGroupNormals ? m_pGroupNormals + kZGroupNormalFloats * size_t(nNext) : nullptr;
      for (uint32_t k = 0; k < 4; ++k) {
        uint32_t nItem = pList[std::min(i + k, nCount - 1)];
        const SZItemFace& f = pFaces[nItem];
        for (int c = 0; c < 3; ++c) {
          g.m_fC0[c][k] = f.m_fC0[c];
          g.m_fE1[c][k] = f.m_fE1[c];
          g.m_fE2[c][k] = f.m_fE2[c];
        }
        g.m_fScale[k] = f.m_fScale;
        g.m_nCode[k] = f.m_nCode;
        if (pNormals) {
          const CZVector3 *p0, *p1, *p2, *normal;
          bool bFace = m_Faces.GetFace(f.m_nCode, p0, p1, p2, normal);
          for (int c = 0; c < 3; ++c) pNormals[4 * c + k] = bFace ? normal->m_fXYZ[c] : NAN;
        }
      }
    }
    *pLeaves[nLeaf].m_pPayload = nFirst;
  }
  // Interior nodes mark the children that are empty leaves, in the two bits
  // above the axis (children pairs start at multiples of 16).
  for (uint32_t nOffset = 8; nOffset < m_nNodeBytesUsed; nOffset += 8) {
    SZNode& node = Node(nOffset);
    if (node.m_nWord0 & kLeafBit) continue;
    uint32_t nLeft = node.m_nWord0 & ~kNodeFlagMask;
    if (nLeft != (node.m_nWord0 & ~3u)) return false;
    if (Node(nLeft).m_nWord0 == kLeafBit) node.m_nWord0 |= kLeftEmptyBit;
    if (Node(nLeft + 8).m_nWord0 == kLeafBit) node.m_nWord0 |= kRightEmptyBit;
  }
  return true;
}

namespace {

// The index of the lowest bit set (nMask not 0).
inline int LowestBit(int nMask) {
#if defined(__GNUC__)
  return __builtin_ctz(static_cast<unsigned>(nMask));
#else
  int k = 0;
  while (!(nMask & (1 << k))) ++k;
  return k;
#endif
}

inline void WriteFaceHit(SZRayHit* pHit, uint32_t nCode, float u, float v) {
  pHit->m_fU = u;
  pHit->m_fV = v;
  pHit->m_nFace = nCode;
  pHit->m_nObject &= ~kZKdOccluderBit;
  pHit->m_nExtra[0] = -1;
  pHit->m_nExtra[1] = -1;
}

}  // namespace

// The face test of TestFace on a leaf's groups: the same checks in the same
// order, the same arithmetic lane by lane, so that the answers match it to
// the last bit. Nearest: the smallest distance, the earliest item on a tie;
// first: the earliest item hit.
// What the leaf test reads of a ray, set up once per query.
struct CZKdTree::SZLeafRay {
  int m_nCull;
#if QV_KD_SSE2
  __m128 m_O[3], m_D[3], m_Len, m_TMin;
  __m128i m_Leave;
#endif
  SZLeafRay(const SZRay& ray, bool bCull) {
    m_nCull = (ray.m_nCullMode == kZCullNone || !bCull) ? 0 : (ray.m_nCullMode == kZCullBack ? 1 : 2);
#if QV_KD_SSE2
    for (int a = 0; a < 3; ++a) {
      m_O[a] = _mm_set1_ps(ray.m_Origin.m_fXYZ[a]);
      m_D[a] = _mm_set1_ps(ray.m_Direction.m_fXYZ[a]);
    }
    m_Len = _mm_set1_ps(ray.m_fLength);
    m_TMin = _mm_set1_ps(ray.m_fTMin);
    m_Leave = _mm_set1_epi32(ray.m_nLeaveFace);
#endif
  }
};

bool CZKdTree::TestLeafFaces(uint32_t nGroup, uint32_t nCount, SZRay& ray, SZRayHit* pHit,
                             bool bFirst) const {
  SZLeafRay lanes(ray, !m_bTwoSided && m_pGroupNormals);
  return TestLeafFaces(lanes, nGroup, nCount, ray, pHit, bFirst);
}

QV_KD_INLINE bool CZKdTree::TestLeafFaces(const SZLeafRay& lanes, uint32_t nGroup, uint32_t nCount,
                                          SZRay& ray, SZRayHit* pHit, bool bFirst) const {
  const SZFaceGroup* pGroup = m_pFaceGroups + nGroup;
  const float* pNormals = m_pGroupNormals ? m_pGroupNormals + kZGroupNormalFloats * size_t(nGroup) : nullptr;
  const int nCull = lanes.m_nCull;
  bool bHit = false;
#if QV_KD_SSE2
  const __m128 ox = lanes.m_O[0], oy = lanes.m_O[1], oz = lanes.m_O[2];
  const __m128 dx = lanes.m_D[0], dy = lanes.m_D[1], dz = lanes.m_D[2];
  const __m128 len = lanes.m_Len, tmin = lanes.m_TMin;
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128i leave = lanes.m_Leave;
  for (uint32_t i = 0; i < nCount; i += 4, ++pGroup) {
    const SZFaceGroup& g = *pGroup;
    __m128 codes = _mm_loadu_ps(reinterpret_cast<const float*>(g.m_nCode));
    __m128 ok = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(codes), leave));  // the face it leaves
    if (nCull) {
      const float* pN = pNormals + kZGroupNormalFloats * (i / 4);
      __m128 nx = _mm_loadu_ps(pN), ny = _mm_loadu_ps(pN + 4), nz = _mm_loadu_ps(pN + 8);
      __m128 dn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, nx), _mm_mul_ps(dy, ny)), _mm_mul_ps(dz, nz));
      __m128 facing = nCull == 1 ? _mm_cmpgt_ps(dn, zero) : _mm_cmplt_ps(dn, zero);
      ok = _mm_andnot_ps(ok, facing);
    } else {
      ok = _mm_andnot_ps(ok, _mm_castsi128_ps(_mm_set1_epi32(-1)));
    }
    __m128 e1x = _mm_loadu_ps(g.m_fE1[0]), e1y = _mm_loadu_ps(g.m_fE1[1]), e1z = _mm_loadu_ps(g.m_fE1[2]);
    __m128 e2x = _mm_loadu_ps(g.m_fE2[0]), e2y = _mm_loadu_ps(g.m_fE2[1]), e2z = _mm_loadu_ps(g.m_fE2[2]);
    __m128 scale = _mm_loadu_ps(g.m_fScale);
    __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(dz, e2y));
    __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(dx, e2z));
    __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(dy, e2x));
    __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, e1x), _mm_mul_ps(py, e1y)), _mm_mul_ps(pz, e1z));
    ok = _mm_and_ps(ok, _mm_cmpge_ps(_mm_and_ps(det, absMask), _mm_mul_ps(scale, len)));
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpneq_ps(det, zero), _mm_cmpgt_ps(scale, zero)));
    if (_mm_movemask_ps(ok) == 0) continue;
    __m128 inv = _mm_div_ps(one, det);
    __m128 sx = _mm_sub_ps(ox, _mm_loadu_ps(g.m_fC0[0])), sy = _mm_sub_ps(oy, _mm_loadu_ps(g.m_fC0[1])),
           sz = _mm_sub_ps(oz, _mm_loadu_ps(g.m_fC0[2]));
    __m128 u =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz)), inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmple_ps(u, one)));
    __m128 qx = _mm_sub_ps(_mm_mul_ps(sy, e1z), _mm_mul_ps(sz, e1y));
    __m128 qy = _mm_sub_ps(_mm_mul_ps(sz, e1x), _mm_mul_ps(sx, e1z));
    __m128 qz = _mm_sub_ps(_mm_mul_ps(sx, e1y), _mm_mul_ps(sy, e1x));
    __m128 v =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz)), inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, one)));
    __m128 t = _mm_mul_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmplt_ps(tmin, t), _mm_cmplt_ps(t, _mm_set1_ps(ray.m_fNearest))));
    ok = _mm_and_ps(ok, _mm_cmple_ps(_mm_add_ps(u, v), one));
    int nMask = _mm_movemask_ps(ok);
    if (nMask == 0) continue;
    alignas(16) float fT[4], fU[4], fV[4];
    _mm_store_ps(fT, t);
    _mm_store_ps(fU, u);
    _mm_store_ps(fV, v);
    // First hit: the earliest lane hit. Nearest: the earliest lane of the
    // least distance (lanes not hit count as infinitely far).
    int nBest = LowestBit(nMask);
    if (!bFirst && (nMask & (nMask - 1))) {
      __m128 far = _mm_or_ps(_mm_and_ps(ok, t), _mm_andnot_ps(ok, _mm_set1_ps(INFINITY)));
      __m128 least = _mm_min_ps(far, _mm_shuffle_ps(far, far, _MM_SHUFFLE(2, 3, 0, 1)));
      least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
      nBest = LowestBit(_mm_movemask_ps(_mm_cmpeq_ps(far, least)) & nMask);
    }
    bHit = true;
    if (pHit) {
      ray.m_fNearest = fT[nBest];
      WriteFaceHit(pHit, g.m_nCode[nBest], fU[nBest], fV[nBest]);
    }
    if (bFirst) return true;
  }
#else
  for (uint32_t i = 0; i < nCount; i += 4, ++pGroup) {
    const SZFaceGroup& g = *pGroup;
    uint32_t nLanes = std::min(4u, nCount - i);
    for (uint32_t k = 0; k < nLanes; ++k) {
      if (static_cast<int32_t>(g.m_nCode[k]) == ray.m_nLeaveFace) continue;
      if (nCull) {
        const float* pN = pNormals + kZGroupNormalFloats * (i / 4);
        float d = ray.m_Direction.Dot(CZVector3(pN[k], pN[4 + k], pN[8 + k]));
        if (nCull == 1 ? !(d > 0.0f) : !(d < 0.0f)) continue;
      }
      if (!ZIntersectRayTriangleEdges(ray, CZVector3(g.m_fC0[0][k], g.m_fC0[1][k], g.m_fC0[2][k]),
                                      CZVector3(g.m_fE1[0][k], g.m_fE1[1][k], g.m_fE1[2][k]),
                                      CZVector3(g.m_fE2[0][k], g.m_fE2[1][k], g.m_fE2[2][k]), g.m_fScale[k],
                                      pHit))
        continue;
      bHit = true;
      if (pHit) WriteFaceHit(pHit, g.m_nCode[k], pHit->m_fU, pHit->m_fV);
      if (bFirst) return true;
    }
  }
#endif
  return bHit;
}

namespace {

// CZBox3D::ClipRay without its exit face, inline and without branches: the
// same products and the same narrowing (an unordered entry or exit narrows
// nothing); once the interval is empty no later axis can reopen it, so one
// test at the end answers as a test per axis does.
inline bool ClipRayToBox(const CZBox3D& box, const SZRay& ray, float& fOutNear, float& fOutFar) {
  float fNear = ray.m_fTMin, fFar = ray.m_fTMax;
  for (int k = 0; k < 3; ++k) {
    float i = ray.m_Reciprocal.m_fXYZ[k], o = ray.m_Origin.m_fXYZ[k];
    bool bForward = i >= 0.0f;
    float fEntry = ((bForward ? box.m_Min.m_fXYZ[k] : box.m_Max.m_fXYZ[k]) - o) * i;
    float fExit = ((bForward ? box.m_Max.m_fXYZ[k] : box.m_Min.m_fXYZ[k]) - o) * i;
    fNear = fEntry > fNear ? fEntry : fNear;
    fFar = fExit < fFar ? fExit : fFar;
  }
  fOutNear = fNear;
  fOutFar = fFar;
  return !(fNear > fFar);
}

}  // namespace

// The traversal of a mesh tree (the order of Traverse), with whole leaves
// tested at once. 1 hit, 0 none; on a stack overflow -2 (hit so far) or -1.
int CZKdTree::TraverseFaces(SZRay& ray, SZKdTreeStack& stack, bool bNearest, SZRayHit* pHit) const {
  if (IsEmpty() || !m_pFaceGroups) return 0;
  float fClipEnter, fClipExit;
  if (!ClipRayToBox(m_ClipBox, ray, fClipEnter, fClipExit)) return 0;
  // Copies whose address is never taken, so that they can live in registers.
  float fEnter = fClipEnter, fExit = fClipExit;
  stack.m_nDepth = 0;
  const float fOrigin[3] = {ray.m_Origin.m_fXYZ[0], ray.m_Origin.m_fXYZ[1], ray.m_Origin.m_fXYZ[2]};
  const float fRecip[3] = {ray.m_Reciprocal.m_fXYZ[0], ray.m_Reciprocal.m_fXYZ[1],
                           ray.m_Reciprocal.m_fXYZ[2]};
  const bool bPositive[3] = {ray.m_Direction.m_fXYZ[0] > 0.0f, ray.m_Direction.m_fXYZ[1] > 0.0f,
                             ray.m_Direction.m_fXYZ[2] > 0.0f};
  const uint8_t* pNodes = reinterpret_cast<const uint8_t*>(m_pNodes);
  SZKdTreeStackEntry* pStack = stack.m_pEntries;
  uint32_t nDepth = 0, nCapacity = pStack ? stack.m_nCapacity : 0;
  uint32_t nNode = 8;
  bool bHit = false;
  for (;;) {
    if (bNearest && fEnter > ray.m_fNearest) break;
    const SZNode* pNode = reinterpret_cast<const SZNode*>(pNodes + nNode);
    bool bLeaf = true;
    while (!(pNode->m_nWord0 & kLeafBit)) {
      uint32_t nWord = pNode->m_nWord0;
      int a = static_cast<int>(nWord & 3u);
      uint32_t nLeft = nWord & ~kNodeFlagMask;
      float fSplit = pNode->m_fSplit;
      float t = (fSplit - fOrigin[a]) * fRecip[a];
      // split > origin, or split = origin with a positive direction (>= with
      // the direction's sign spares the unordered test of ==).
      bool bLeftNear = (fSplit > fOrigin[a]) | (bPositive[a] & (fSplit >= fOrigin[a]));
      uint32_t nNear = bLeftNear ? nLeft : nLeft + 8, nFar = bLeftNear ? nLeft + 8 : nLeft;
      uint32_t nNearEmpty = bLeftNear ? kLeftEmptyBit : kRightEmptyBit;
      bool bNearEmpty = (nWord & nNearEmpty) != 0;
      bool bFarEmpty = (nWord & (nNearEmpty ^ (kLeftEmptyBit | kRightEmptyBit))) != 0;
      // An empty leaf is never entered: the walk goes on as it would after
      // leaving it.
      if (t > fExit || t < 0.0f) {
        nNode = nNear;
        if (bNearEmpty) {
          bLeaf = false;
          break;
        }
      } else if (fEnter > t) {
        nNode = nFar;
        if (bFarEmpty) {
          bLeaf = false;
          break;
        }
      } else if (bNearEmpty) {
        // As if the far side had been taken from the stack.
        if (bNearest && t > ray.m_fNearest) {
          stack.m_nDepth = nDepth;
          return bHit ? 1 : 0;
        }
        fEnter = t;
        nNode = nFar;
      } else if (bFarEmpty) {
        fExit = t;
        nNode = nNear;
      } else {
        if (nDepth >= nCapacity) {
          stack.m_nDepth = nDepth;
          return bHit ? -2 : -1;
        }
        pStack[nDepth++] = {nFar, t, fExit};
        fExit = t;
        nNode = nNear;
      }
      pNode = reinterpret_cast<const SZNode*>(pNodes + nNode);
    }
    uint32_t nCount = pNode->m_nWord0 & ~static_cast<uint32_t>(kLeafBit);
    if (bLeaf && nCount && TestLeafFaces(pNode->m_nPayload, nCount, ray, pHit, !bNearest)) {
      if (!bNearest) {
        stack.m_nDepth = nDepth;
        return 1;
      }
      bHit = true;
    }
    if (nDepth == 0) break;
    const SZKdTreeStackEntry& entry = pStack[--nDepth];
    nNode = entry.m_nNode;
    fEnter = entry.m_fEnter;
    fExit = entry.m_fExit;
  }
  stack.m_nDepth = nDepth;
  return bHit ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Wide nodes.

namespace {

// Wide levels the walk's fixed stack takes (seven entries a level, and one).
constexpr uint32_t kWideMaxLevels = 64;
// From this level on, parts are halved instead of cut by area: eight parts a
// level then take any 32-bit count of faces well within the levels above.
constexpr uint32_t kWideHalvingLevel = 32;
// Parts of more faces than this are cut in place over bins of centres; smaller
// ones by the exact sweep over their presorted orders.
constexpr uint32_t kWideBinnedFaces = 2048;
constexpr int kWideBins = 32;
constexpr uint32_t kWideStackSize = (kZKdWideWidth - 1) * kWideMaxLevels + 1;
constexpr uint32_t kWideLeafFaces = 4;
// The box test's slack: (1 + 2 gamma(3)) keeps a float slab test from missing
// a point inside the box by rounding; more is only a little more work.
constexpr float kWideSlack = 1.0f + 8.0f * FLT_EPSILON;
// Growth of a ray's boxes, relative to the largest coordinate of ray and tree.
constexpr float kWideRayPad = 16.0f * FLT_EPSILON;
// The largest reciprocal of a direction the fused box test takes: its
// products stay finite for coordinates up to 10^20.
constexpr float kWideFusedMaxRecip = 1e18f;

struct SZWideEntry {
  uint32_t m_nChild;
  uint32_t m_nCount;
  float m_fEnter;
};

}  // namespace

void CZKdTree::FreeWideNodes() {
  CZAllocator heap;
  const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
  pAllocator->Free(m_pWideNodes, sizeof(SZWideNode) * static_cast<size_t>(m_nWideCapacity));
  m_pWideNodes = nullptr;
  m_nWideCapacity = 0;
  m_nWideNodes = 0;
}

namespace {

// Bounds as six floats, grown without the empty-box rules of CZBox3D.
struct SZBounds {
  float m_fLo[3], m_fHi[3];
  void SetEmpty() {
    for (int a = 0; a < 3; ++a) {
      m_fLo[a] = INFINITY;
      m_fHi[a] = -INFINITY;
    }
  }
};

inline uint32_t Groups(uint32_t n) {
  return (n + kWideLeafFaces - 1) / kWideLeafFaces;
}

inline void AddBounds(SZBounds& b, const float* p) {
  for (int a = 0; a < 3; ++a) {
    b.m_fLo[a] = std::min(b.m_fLo[a], p[a]);
    b.m_fHi[a] = std::max(b.m_fHi[a], p[4 + a]);
  }
}

// Growing bounds of the split's sweeps (their area unclipped: cuts are
// compared, not areas).
struct SZSweepBounds {
#if QV_KD_SSE2
  __m128 m_Lo, m_Hi;
  void SetEmpty() {
    m_Lo = _mm_set1_ps(INFINITY);
    m_Hi = _mm_set1_ps(-INFINITY);
  }
  void Add(const float* p) {
    m_Lo = _mm_min_ps(m_Lo, _mm_loadu_ps(p));
    m_Hi = _mm_max_ps(m_Hi, _mm_loadu_ps(p + 4));
  }
  void Merge(const SZSweepBounds& o) {
    m_Lo = _mm_min_ps(m_Lo, o.m_Lo);
    m_Hi = _mm_max_ps(m_Hi, o.m_Hi);
  }
  float Area() const {
    // The fourth lanes hold zeros, so the fourth product is zero.
    __m128 d = _mm_max_ps(_mm_sub_ps(m_Hi, m_Lo), _mm_setzero_ps());
    __m128 p = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));
    p = _mm_add_ps(p, _mm_movehl_ps(p, p));
    return _mm_cvtss_f32(_mm_add_ss(p, _mm_shuffle_ps(p, p, 1)));
  }
#else
  SZBounds m_B;
  void SetEmpty() {
    m_B.SetEmpty();
  }
  void Add(const float* p) {
    AddBounds(m_B, p);
  }
  void Merge(const SZSweepBounds& o) {
    for (int a = 0; a < 3; ++a) {
      m_B.m_fLo[a] = std::min(m_B.m_fLo[a], o.m_B.m_fLo[a]);
      m_B.m_fHi[a] = std::max(m_B.m_fHi[a], o.m_B.m_fHi[a]);
    }
  }
  float Area() const {
    float d[3];
    for (int a = 0; a < 3; ++a) d[a] = std::max(0.0f, m_B.m_fHi[a] - m_B.m_fLo[a]);
    return d[0] * d[1] + d[0] * d[2] + d[1] * d[2];
  }
#endif
};

// A part's faces as a face set: their bounds (minimum and maximum, four
// floats each, the fourth zero, as they lie beside the items), and their
// orders by centre along each axis (ties by index, so that builds repeat).
void PrepareFaceSet(tagSZKdTreeWideScratch& set, uint32_t nFirst, uint32_t n) {
  set.m_nBase = nFirst;
  set.m_Global.assign(set.m_Items.begin() + nFirst, set.m_Items.begin() + nFirst + n);
  set.m_Bounds.assign(set.m_TopBounds.begin() + 8 * size_t(nFirst),
                      set.m_TopBounds.begin() + 8 * size_t(nFirst + n));
  set.m_Keys.resize(n);
  for (int a = 0; a < 3; ++a) {
    for (uint32_t i = 0; i < n; ++i)
      set.m_Keys[i] = {set.m_Bounds[8 * size_t(i) + a] + set.m_Bounds[8 * size_t(i) + 4 + a], i};
    std::sort(set.m_Keys.begin(), set.m_Keys.end());
    set.m_Order[a].resize(n);
    for (uint32_t i = 0; i < n; ++i) set.m_Order[a][i] = set.m_Keys[i].second;
  }
  set.m_Temp.resize(n);
  set.m_Left.resize(n);
  set.m_RightArea.resize(n);
}

// The best cut offered: the least cost, the more even cut on a tie, the
// earliest offered on both.
struct SZFaceCut {
  int m_nAxis = -1;
  uint32_t m_nLeft = 0;
  float m_fCost = INFINITY;
  uint32_t m_nBalance = UINT32_MAX;
  bool Offer(float fCost, int nAxis, uint32_t nLeft, uint32_t n) {
    uint32_t nBalance = nLeft * 2 > n ? nLeft * 2 - n : n - nLeft * 2;
    if (!(fCost < m_fCost || (fCost == m_fCost && nBalance < m_nBalance))) return false;
    m_fCost = fCost;
    m_nAxis = nAxis;
    m_nLeft = nLeft;
    m_nBalance = nBalance;
    return true;
  }
};

// The bin of a centre (lo + hi) along an axis whose centres start at fLo.
inline int CentreBin(float fKey, float fLo, float fScale) {
  float fBin = (fKey - fLo) * fScale;
  return fBin >= 0.0f ? std::min(kWideBins - 1, static_cast<int>(fBin)) : 0;
}

// Splits the faces at [nFirst, nFirst + n) of m_Items and m_TopBounds in two,
// in place: by the same cost over kWideBins bins of centres along each axis,
// a cut between two bins (the more even on a tie); or, with bHalve, or when
// no centres spread, in halves. The left count returns.
uint32_t SplitTopFaces(tagSZKdTreeWideScratch& set, uint32_t nFirst, uint32_t n, bool bHalve) {
  uint32_t* pItems = set.m_Items.data() + nFirst;
  float* pBounds = set.m_TopBounds.data() + 8 * size_t(nFirst);
  float fMin[3] = {INFINITY, INFINITY, INFINITY}, fMax[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (uint32_t i = 0; i < n; ++i) {
    const float* pB = pBounds + 8 * size_t(i);
    for (int a = 0; a < 3; ++a) {
      float fKey = pB[a] + pB[4 + a];
      fMin[a] = std::min(fMin[a], fKey);
      fMax[a] = std::max(fMax[a], fKey);
    }
  }
  int nAxis = -1;
  float fSpread[3], fScale[3];
  for (int a = 0; a < 3; ++a) {
    fSpread[a] = fMax[a] - fMin[a];
    bool bSpread = fSpread[a] > 0.0f && std::isfinite(fSpread[a]) && std::isfinite(fMin[a]);
    fScale[a] = bSpread ? float(kWideBins) * (1.0f - 4.0f * FLT_EPSILON) / fSpread[a] : 0.0f;
    if (!bSpread) fSpread[a] = -1.0f;
    if (bSpread && (nAxis < 0 || fSpread[a] > fSpread[nAxis])) nAxis = a;
  }
  if (nAxis < 0) return n / 2;  // all centres alike: any halves
  if (!bHalve) {
    SZSweepBounds bins[3][kWideBins];
    uint32_t nBinCount[3][kWideBins] = {};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < kWideBins; ++b) bins[a][b].SetEmpty();
    for (uint32_t i = 0; i < n; ++i) {
      const float* pB = pBounds + 8 * size_t(i);
      for (int a = 0; a < 3; ++a) {
        int b = CentreBin(pB[a] + pB[4 + a], fMin[a], fScale[a]);
        bins[a][b].Add(pB);
        nBinCount[a][b]++;
      }
    }
    SZFaceCut best;
    int nCutBin = 0;
    float fRightArea[kWideBins];
    uint32_t nRightCount[kWideBins];
    for (int a = 0; a < 3; ++a) {
      if (fScale[a] == 0.0f) continue;
      SZSweepBounds acc;
      acc.SetEmpty();
      uint32_t nCount = 0;
      for (int b = kWideBins; b-- > 1;) {
        acc.Merge(bins[a][b]);
        nCount += nBinCount[a][b];
        fRightArea[b] = acc.Area();
        nRightCount[b] = nCount;
      }
      acc.SetEmpty();
      uint32_t nLeft = 0;
      for (int b = 1; b < kWideBins; ++b) {
        acc.Merge(bins[a][b - 1]);
        nLeft += nBinCount[a][b - 1];
        if (nLeft == 0 || nRightCount[b] == 0) continue;
        if (best.Offer(acc.Area() * float(Groups(nLeft)) + fRightArea[b] * float(Groups(nRightCount[b])), a,
                       nLeft, n))
          nCutBin = b;
      }
    }
    if (best.m_nAxis >= 0) {
      // Faces of the bins left of the cut first, by the very bins counted.
      int a = best.m_nAxis;
      auto left = [&](uint32_t k) {
        const float* pB = pBounds + 8 * size_t(k);
        return CentreBin(pB[a] + pB[4 + a], fMin[a], fScale[a]) < nCutBin;
      };
      uint32_t i = 0, j = n;  // [0, i) left, [j, n) right
      for (;;) {
        while (i < j && left(i)) ++i;
        while (i < j && !left(j - 1)) --j;
        if (i >= j) break;
        std::swap(pItems[i], pItems[j - 1]);
        std::swap_ranges(pBounds + 8 * size_t(i), pBounds + 8 * size_t(i) + 8, pBounds + 8 * size_t(j - 1));
        ++i;
        --j;
      }
      return i;
    }
  }
  // Halves by centre along the axis of widest spread (ties by item, so that
  // builds repeat).
  std::vector<std::pair<float, uint32_t>>& keys = set.m_Keys;
  keys.resize(n);
  for (uint32_t i = 0; i < n; ++i)
    keys[i] = {pBounds[8 * size_t(i) + nAxis] + pBounds[8 * size_t(i) + 4 + nAxis], i};
  std::nth_element(keys.begin(), keys.begin() + n / 2, keys.end());
  std::vector<float>& temp = set.m_TopTemp;
  temp.assign(pBounds, pBounds + 8 * size_t(n));
  std::vector<uint32_t>& items = set.m_Temp;
  items.assign(pItems, pItems + n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = keys[i].second;
    pItems[i] = items[k];
    std::memcpy(pBounds + 8 * size_t(i), temp.data() + 8 * size_t(k), 8 * sizeof(float));
  }
  return n / 2;
}

// Splits the part of the face set at local range [nBegin, nBegin + n) in two
// by the surface-area heuristic over whole face groups: along each axis the
// cut in centre order that makes area(left) groups(left) + area(right)
// groups(right) least (the more even cut on a tie); or, with bHalve, in
// halves. Every axis's order then holds the left faces first; the left count returns.
uint32_t SplitFaceSet(tagSZKdTreeWideScratch& set, uint32_t nBegin, uint32_t n, bool bHalve) {
  SZFaceCut best;
  const float* pBounds = set.m_Bounds.data();
  float* pRight = set.m_RightArea.data();
  if (bHalve) {
    // Halves along the axis of the widest spread of centres (the orders give
    // its ends).
    float fBestSpread = -1.0f;
    for (int a = 0; a < 3; ++a) {
      const uint32_t* pOrder = set.m_Order[a].data() + nBegin;
      const float* pFirst = pBounds + 8 * size_t(pOrder[0]);
      const float* pLast = pBounds + 8 * size_t(pOrder[n - 1]);
      float fSpread = (pLast[a] + pLast[4 + a]) - (pFirst[a] + pFirst[4 + a]);
      if (fSpread > fBestSpread) {
        fBestSpread = fSpread;
        best.m_nAxis = a;
        best.m_nLeft = n / 2;
      }
    }
  }
  for (int a = 0; a < 3 && !bHalve; ++a) {
    const uint32_t* pOrder = set.m_Order[a].data() + nBegin;
    SZSweepBounds acc;
    acc.SetEmpty();
    for (uint32_t i = n; i-- > 1;) {
      acc.Add(pBounds + 8 * size_t(pOrder[i]));
      pRight[i] = acc.Area();
    }
    acc.SetEmpty();
    for (uint32_t nLeft = 1; nLeft < n; ++nLeft) {
      acc.Add(pBounds + 8 * size_t(pOrder[nLeft - 1]));
      best.Offer(acc.Area() * float(Groups(nLeft)) + pRight[nLeft] * float(Groups(n - nLeft)), a, nLeft, n);
    }
  }
  // No finite cost: halves in x order.
  int nBestAxis = best.m_nAxis < 0 ? 0 : best.m_nAxis;
  uint32_t nBest = best.m_nAxis < 0 ? n / 2 : best.m_nLeft;
  const uint32_t* pBest = set.m_Order[nBestAxis].data() + nBegin;
  for (uint32_t i = 0; i < n; ++i) set.m_Left[pBest[i]] = i < nBest;
  for (int a = 0; a < 3; ++a) {
    if (a == nBestAxis) continue;
    uint32_t* pOrder = set.m_Order[a].data() + nBegin;
    uint32_t* pTemp = set.m_Temp.data();
    uint32_t nL = 0, nR = nBest;
    for (uint32_t i = 0; i < n; ++i) pTemp[set.m_Left[pOrder[i]] ? nL++ : nR++] = pOrder[i];
    std::memcpy(pOrder, pTemp, sizeof(uint32_t) * n);
  }
  return nBest;
}

}  // namespace

// A wide child over the faces at m_Items[nFirst, nFirst + n) that are too
// many for a face set: a wide node over up to eight parts cut in place by
// SplitTopFaces; parts small enough become face sets of their own.
bool CZKdTree::BoxTopFaces(uint32_t nFirst, uint32_t n, const CZBox3D& cell, uint32_t nLevel,
                           SZWideBuild& build, CZBox3D& outBox, uint32_t& nOutChild, uint32_t& nOutCount) {
  tagSZKdTreeWideScratch& set = build.m_Faces;
  if (n <= kWideBinnedFaces) {
    PrepareFaceSet(set, nFirst, n);
    return BoxFaces(nFirst, n, cell, nLevel, build, outBox, nOutChild, nOutCount);
  }
  if (nLevel >= kWideMaxLevels) {
    build.m_bFailed = true;
    return false;
  }
  return BoxParts(nFirst, n, cell, nLevel, true, build, outBox, nOutChild, nOutCount);
}

// A wide node over up to eight parts of the faces at m_Items[nFirst, nFirst +
// n): the largest part is cut until there are eight, or none is larger than a
// leaf; in place above the face sets (bTop), by the face set's orders below.
bool CZKdTree::BoxParts(uint32_t nFirst, uint32_t n, const CZBox3D& cell, uint32_t nLevel, bool bTop,
                        SZWideBuild& build, CZBox3D& outBox, uint32_t& nOutChild, uint32_t& nOutCount) {
  tagSZKdTreeWideScratch& set = build.m_Faces;
  uint32_t nPartFirst[kZKdWideWidth] = {nFirst}, nPartCount[kZKdWideWidth] = {n};
  int nParts = 1;
  while (nParts < kZKdWideWidth) {
    int nSplit = 0;
    for (int k = 1; k < nParts; ++k)
      if (nPartCount[k] > nPartCount[nSplit]) nSplit = k;
    if (nPartCount[nSplit] <= kWideLeafFaces) break;
    uint32_t nCount = nPartCount[nSplit];
    bool bHalve = nLevel >= kWideHalvingLevel;
    uint32_t nLeft = bTop ? SplitTopFaces(set, nPartFirst[nSplit], nCount, bHalve)
                          : SplitFaceSet(set, nPartFirst[nSplit] - set.m_nBase, nCount, bHalve);
    nPartFirst[nParts] = nPartFirst[nSplit] + nLeft;
    nPartCount[nParts++] = nCount - nLeft;
    nPartCount[nSplit] = nLeft;
  }
  uint32_t nIndex = static_cast<uint32_t>(build.m_Nodes.size());
  build.m_Nodes.emplace_back();
  CZBox3D childBox[kZKdWideWidth];
  uint32_t nChild[kZKdWideWidth], nCount[kZKdWideWidth];
  for (int k = 0; k < nParts; ++k) {
    if (bTop)
      BoxTopFaces(nPartFirst[k], nPartCount[k], cell, nLevel + 1, build, childBox[k], nChild[k], nCount[k]);
    else
      BoxFaces(nPartFirst[k], nPartCount[k], cell, nLevel + 1, build, childBox[k], nChild[k], nCount[k]);
    if (build.m_bFailed) return false;
  }
  FillWideNode(nIndex, nParts, childBox, nChild, nCount, build, outBox);
  nOutChild = nIndex;
  nOutCount = 0;
  return true;
}

// A wide child over the faces of the face set at m_Items[nFirst, nFirst + n),
// each named once: a leaf of up to four, or a wide node over up to eight
// parts cut by SplitFaceSet; boxes within the cell.
bool CZKdTree::BoxFaces(uint32_t nFirst, uint32_t n, const CZBox3D& cell, uint32_t nLevel, SZWideBuild& build,
                        CZBox3D& outBox, uint32_t& nOutChild, uint32_t& nOutCount) {
  tagSZKdTreeWideScratch& set = build.m_Faces;
  uint32_t nLocal = nFirst - set.m_nBase;
  if (n <= kWideLeafFaces) {
    SZBounds bounds;
    bounds.SetEmpty();
    const uint32_t* pOrder = set.m_Order[0].data() + nLocal;
    for (uint32_t i = 0; i < n; ++i) {
      AddBounds(bounds, set.m_Bounds.data() + 8 * size_t(pOrder[i]));
      build.m_Items[nFirst + i] = set.m_Global[pOrder[i]];
    }
    // The faces' bounds within the cell, grown a little: a face test may hit
    // a rounding step outside the exact bounds.
    for (int a = 0; a < 3; ++a) {
      float lo = std::max(bounds.m_fLo[a], cell.m_Min.m_fXYZ[a]);
      float hi = std::min(bounds.m_fHi[a], cell.m_Max.m_fXYZ[a]);
      float pad = build.m_fPad + (std::fabs(lo) + std::fabs(hi)) * (4.0f * FLT_EPSILON);
      outBox.m_Min.m_fXYZ[a] = lo - pad;
      outBox.m_Max.m_fXYZ[a] = hi + pad;
    }
    nOutChild = nFirst;
    nOutCount = n;
    build.m_nLevels = std::max(build.m_nLevels, nLevel);
    return true;
  }
  if (nLevel >= kWideMaxLevels) {
    build.m_bFailed = true;
    return false;
  }
  return BoxParts(nFirst, n, cell, nLevel, false, build, outBox, nOutChild, nOutCount);
}

void CZKdTree::FillWideNode(uint32_t nIndex, int nFilled, const CZBox3D* pBoxes, const uint32_t* pChild,
                            const uint32_t* pCount, SZWideBuild& build, CZBox3D& outBox) {
  SZWideNode& wide = build.m_Nodes[nIndex];
  wide.m_nUsed = 0;
  wide.m_nPad = 0;
  outBox = pBoxes[0];
  for (int k = 0; k < kZKdWideWidth; ++k) {
    bool bUsed = k < nFilled;
    for (int a = 0; a < 3; ++a) {
      wide.m_fMin[a][k] = bUsed ? pBoxes[k].m_Min.m_fXYZ[a] : INFINITY;
      wide.m_fMax[a][k] = bUsed ? pBoxes[k].m_Max.m_fXYZ[a] : -INFINITY;
    }
    wide.m_nChild[k] = bUsed ? pChild[k] : 0;
    wide.m_nCount[k] = static_cast<uint8_t>(bUsed ? pCount[k] : 0);
    if (bUsed) wide.m_nUsed |= 1u << k;
    if (bUsed && pCount[k]) build.m_Leaves.push_back({pChild[k], pCount[k], nIndex, uint32_t(k)});
    if (bUsed && k > 0) outBox.AddBox(pBoxes[k]);
  }
}

bool CZKdTree::BuildWideNodes(const SZKdTreeBuildBuffers& buffers, SZWideBuild& build) {
  m_nWideNodes = 0;
  CZVector3 size;
  m_Box.GetSize(size);
  m_fWideMagnitude = 0.0f;
  for (int a = 0; a < 3; ++a)
    m_fWideMagnitude =
        std::max({m_fWideMagnitude, std::fabs(m_Box.m_Min.m_fXYZ[a]), std::fabs(m_Box.m_Max.m_fXYZ[a])});
  build.m_fPad = 1e-7f * std::max(size.m_fXYZ[0], std::max(size.m_fXYZ[1], size.m_fXYZ[2]));
  build.m_bFailed = false;
  // The walk starts at node 0: a root that collapses to a wide node (node 1)
  // is copied there, one that is a leaf gets a node of its own.
  build.m_Nodes.resize(1);
  CZBox3D box;
  uint32_t nChild = 0, nCount = 0;
  // The root kd leaf holds every face the tree keeps.
  const SZNode& root = Node(8);
  if (!(root.m_nWord0 & kLeafBit)) return false;
  uint32_t nItems;
  const uint32_t* pItems = LeafItems(root, nItems);
  bool bAny = nItems > 0;
  if (bAny) {
    build.m_Nodes.reserve(size_t(nItems) / 16 + 2);  // about five leaves of four a node
    build.m_Items.assign(pItems, pItems + nItems);
    std::vector<float>& bounds = build.m_Faces.m_TopBounds;
    bounds.resize(size_t(8) * nItems);
    for (uint32_t i = 0; i < nItems; ++i) {
      const CZBox3D& b = buffers.m_pBoxes[pItems[i]];
      float* pB = bounds.data() + 8 * size_t(i);
      for (int a = 0; a < 3; ++a) {
        pB[a] = b.m_Min.m_fXYZ[a];
        pB[4 + a] = b.m_Max.m_fXYZ[a];
      }
      pB[3] = pB[7] = 0.0f;
    }
    BoxTopFaces(0, nItems, m_ClipBox, 1, build, box, nChild, nCount);
  }
  if (build.m_bFailed || build.m_Nodes.size() > UINT32_MAX / 2) return false;
  if (bAny && nCount == 0) {
    build.m_Nodes[0] = build.m_Nodes[nChild];
    for (tagSZKdTreeWideScratch::SZLeaf& leaf : build.m_Leaves)
      if (leaf.m_nNode == nChild) leaf.m_nNode = 0;
  } else {
    CZBox3D boxes[1] = {box};
    uint32_t nChildren[1] = {nChild}, nCounts[1] = {nCount};
    FillWideNode(0, bAny ? 1 : 0, boxes, nChildren, nCounts, build, box);
    build.m_nLevels = std::max(build.m_nLevels, 2u);
  }
  uint32_t nNodes = static_cast<uint32_t>(build.m_Nodes.size());
  if (m_nWideCapacity < nNodes || m_nWideCapacity / 2 > nNodes) {
    FreeWideNodes();
    CZAllocator heap;
    const CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &heap;
    m_pWideNodes = static_cast<SZWideNode*>(pAllocator->Allocate(sizeof(SZWideNode) * size_t(nNodes)));
    if (!m_pWideNodes) return false;
    if (sizeof(SZWideNode) * size_t(nNodes) >= kZKdLargeBlock)
      ZAdviseRandomAccess(m_pWideNodes, sizeof(SZWideNode) * size_t(nNodes));
    m_nWideCapacity = nNodes;
  }
  std::memcpy(m_pWideNodes, build.m_Nodes.data(), sizeof(SZWideNode) * size_t(nNodes));
  m_nWideNodes = nNodes;
  return true;
}

namespace {

// The box test of a wide node's children for one ray: which children the ray
// enters before fLimit, and where. Boxes are taken grown by fPad on every side
// (as origins moved by fPad toward the entry and away from the exit plane): a
// face test may accept a ray that passes the face's bounds by a rounding
// error, which grows with the ray's distance from the coordinate origin. An
// unordered product (0 x infinity on a box face) narrows nothing: it goes
// first into max and min, which then answer the other operand. The exit gets
// slack on its magnitude, exit + |exit| (slack - 1).
struct SZWideBoxesPlain {
  int m_nNearRow[3];
  float m_fNearOrigin[3], m_fFarOrigin[3], m_fRecip[3], m_fTMin;
  SZWideBoxesPlain(const SZRay& ray, float fPad) {
    for (int a = 0; a < 3; ++a) {
      bool bForward = ray.m_Reciprocal.m_fXYZ[a] >= 0.0f;
      m_nNearRow[a] = bForward ? 0 : 1;
      m_fNearOrigin[a] = ray.m_Origin.m_fXYZ[a] + (bForward ? fPad : -fPad);
      m_fFarOrigin[a] = ray.m_Origin.m_fXYZ[a] - (bForward ? fPad : -fPad);
      m_fRecip[a] = ray.m_Reciprocal.m_fXYZ[a];
    }
    m_fTMin = ray.m_fTMin;
  }
  QV_KD_INLINE int Test(const SZKdWideNode& node, float fLimit, float* pEnter) const {
    int nMask = 0;
    for (int k = 0; k < kZKdWideWidth; ++k) {
      float fNear = m_fTMin, fFar = fLimit;
      for (int a = 0; a < 3; ++a) {
        const float* pMin = node.m_fMin[a];
        const float* pMax = node.m_fMax[a];
        float e0 = ((m_nNearRow[a] ? pMax : pMin)[k] - m_fNearOrigin[a]) * m_fRecip[a];
        float e1 = ((m_nNearRow[a] ? pMin : pMax)[k] - m_fFarOrigin[a]) * m_fRecip[a];
        fNear = e0 > fNear ? e0 : fNear;
        fFar = e1 < fFar ? e1 : fFar;
      }
      fFar += std::fabs(fFar) * (kWideSlack - 1.0f);
      pEnter[k] = fNear;
      if (fNear <= fFar) nMask |= 1 << k;
    }
    return nMask & static_cast<int>(node.m_nUsed);
  }
};

#if QV_KD_SSE2
struct SZWideBoxesSse {
  size_t m_nNear[3], m_nFar[3];  // float offsets of the rows a ray enters and leaves by
  __m128 m_ON[3], m_OF[3], m_I[3], m_TMin;
  SZWideBoxesSse(const SZRay& ray, float fPad) {
    constexpr size_t W = kZKdWideWidth;
    for (int a = 0; a < 3; ++a) {
      bool bForward = ray.m_Reciprocal.m_fXYZ[a] >= 0.0f;
      m_nNear[a] = (bForward ? 0 : 3 * W) + a * W;
      m_nFar[a] = (bForward ? 3 * W : 0) + a * W;
      m_ON[a] = _mm_set1_ps(ray.m_Origin.m_fXYZ[a] + (bForward ? fPad : -fPad));
      m_OF[a] = _mm_set1_ps(ray.m_Origin.m_fXYZ[a] - (bForward ? fPad : -fPad));
      m_I[a] = _mm_set1_ps(ray.m_Reciprocal.m_fXYZ[a]);
    }
    m_TMin = _mm_set1_ps(ray.m_fTMin);
  }
  QV_KD_INLINE int Test(const SZKdWideNode& node, float fLimit, float* pEnter) const {
    const __m128 limit = _mm_set1_ps(fLimit);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 slack = _mm_set1_ps(kWideSlack - 1.0f);
    int nMask = 0;
    for (int h = 0; h < kZKdWideWidth; h += 4) {
      const float* pRows = &node.m_fMin[0][0] + h;
      __m128 tx0 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pRows + m_nNear[0]), m_ON[0]), m_I[0]);
      __m128 ty0 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pRows + m_nNear[1]), m_ON[1]), m_I[1]);
      __m128 tz0 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pRows + m_nNear[2]), m_ON[2]), m_I[2]);
      __m128 tx1 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pRows + m_nFar[0]), m_OF[0]), m_I[0]);
      __m128 ty1 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pRows + m_nFar[1]), m_OF[1]), m_I[1]);
      __m128 tz1 = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pRows + m_nFar[2]), m_OF[2]), m_I[2]);
      __m128 enter = _mm_max_ps(tz0, _mm_max_ps(ty0, _mm_max_ps(tx0, m_TMin)));
      __m128 exit = _mm_min_ps(tz1, _mm_min_ps(ty1, _mm_min_ps(tx1, limit)));
      exit = _mm_add_ps(exit, _mm_mul_ps(_mm_and_ps(exit, absMask), slack));
      nMask |= _mm_movemask_ps(_mm_cmple_ps(enter, exit)) << h;
      _mm_store_ps(pEnter + h, enter);
    }
    return nMask & static_cast<int>(node.m_nUsed);
  }
};
#endif

#if QV_KD_AVX
// The test eight lanes at once, where the processor has AVX and FMA: each
// plane's distance as one fused product, b / d - o / d, and the exit's slack
// folded into the far planes' reciprocals. Their rounding stays within the
// boxes' growth. Rays that start behind their origin (whose exits may be
// negative, which the folded slack would shrink) and rays with a reciprocal
// too large for the fused form (a direction along an axis, whose b / d and
// o / d would be infinities of opposite signs) take the plain SSE test.
struct SZWideBoxesAvx {
  size_t m_nNear[3], m_nFar[3];
  __m256 m_NOI[3], m_FOI[3], m_I[3], m_IF[3], m_TMin;
  static bool Takes(const SZRay& ray) {
    if (!(ray.m_fTMin >= 0.0f)) return false;
    for (int a = 0; a < 3; ++a)
      if (!(std::fabs(ray.m_Reciprocal.m_fXYZ[a]) <= kWideFusedMaxRecip)) return false;
    return true;
  }
  QV_KD_AVX_FN SZWideBoxesAvx(const SZRay& ray, float fPad) {
    constexpr size_t W = kZKdWideWidth;
    for (int a = 0; a < 3; ++a) {
      bool bForward = ray.m_Reciprocal.m_fXYZ[a] >= 0.0f;
      m_nNear[a] = (bForward ? 0 : 3 * W) + a * W;
      m_nFar[a] = (bForward ? 3 * W : 0) + a * W;
      float i = ray.m_Reciprocal.m_fXYZ[a], iF = i * kWideSlack;
      m_NOI[a] = _mm256_set1_ps(-(ray.m_Origin.m_fXYZ[a] + (bForward ? fPad : -fPad)) * i);
      m_FOI[a] = _mm256_set1_ps(-(ray.m_Origin.m_fXYZ[a] - (bForward ? fPad : -fPad)) * iF);
      m_I[a] = _mm256_set1_ps(i);
      m_IF[a] = _mm256_set1_ps(iF);
    }
    m_TMin = _mm256_set1_ps(ray.m_fTMin);
  }
  QV_KD_AVX_FN int Test(const SZKdWideNode& node, float fLimit, float* pEnter) const {
    static_assert(kZKdWideWidth == 8, "one AVX register a row");
    const float* pRows = &node.m_fMin[0][0];
    __m256 tx0 = _mm256_fmadd_ps(_mm256_loadu_ps(pRows + m_nNear[0]), m_I[0], m_NOI[0]);
    __m256 ty0 = _mm256_fmadd_ps(_mm256_loadu_ps(pRows + m_nNear[1]), m_I[1], m_NOI[1]);
    __m256 tz0 = _mm256_fmadd_ps(_mm256_loadu_ps(pRows + m_nNear[2]), m_I[2], m_NOI[2]);
    __m256 tx1 = _mm256_fmadd_ps(_mm256_loadu_ps(pRows + m_nFar[0]), m_IF[0], m_FOI[0]);
    __m256 ty1 = _mm256_fmadd_ps(_mm256_loadu_ps(pRows + m_nFar[1]), m_IF[1], m_FOI[1]);
    __m256 tz1 = _mm256_fmadd_ps(_mm256_loadu_ps(pRows + m_nFar[2]), m_IF[2], m_FOI[2]);
    __m256 enter = _mm256_max_ps(_mm256_max_ps(tz0, ty0), _mm256_max_ps(tx0, m_TMin));
    __m256 exit =
        _mm256_min_ps(_mm256_min_ps(tz1, ty1), _mm256_min_ps(tx1, _mm256_set1_ps(fLimit * kWideSlack)));
    _mm256_storeu_ps(pEnter, enter);
    return _mm256_movemask_ps(_mm256_cmp_ps(enter, exit, _CMP_LE_OQ)) & static_cast<int>(node.m_nUsed);
  }
};

bool HasAvx() {
  static const bool s_bAvx = __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
  return s_bAvx;
}

bool HasAvx512() {
  static const bool s_bAvx512 =
      HasAvx() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return s_bAvx512;
}
#endif

}  // namespace

// How far a ray's boxes are grown: a few rounding steps of the larger of the
// ray's and the tree's coordinates.
float CZKdTree::WideRayPad(const SZRay& ray) const {
  float fMagnitude = m_fWideMagnitude;
  for (int a = 0; a < 3; ++a) fMagnitude = std::max(fMagnitude, std::fabs(ray.m_Origin.m_fXYZ[a]));
  return kWideRayPad * fMagnitude;
}

// Single rays through the wide nodes: children nearest first, each leaf a
// face group tested whole. Every face a ray can hit lies in a child box the
// ray enters, so the answers are those of the kd walk.
int CZKdTree::TraverseWide(SZRay& ray, bool bNearest, SZRayHit* pHit) const {
  // A ray with no finite origin or direction hits no face.
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(ray.m_Origin.m_fXYZ[a]) || !std::isfinite(ray.m_Direction.m_fXYZ[a])) return 0;
#if QV_KD_AVX
  if (HasAvx() && SZWideBoxesAvx::Takes(ray))
    return HasAvx512() ? TraverseWideAvx512(ray, bNearest, pHit) : TraverseWideAvx(ray, bNearest, pHit);
#endif
#if QV_KD_SSE2
  SZWideBoxesSse boxes(ray, WideRayPad(ray));
#else
  SZWideBoxesPlain boxes(ray, WideRayPad(ray));
#endif
  return WalkWide(boxes, ray, bNearest, pHit);
}

#if QV_KD_AVX
QV_KD_AVX_FN __attribute__((flatten)) int CZKdTree::TraverseWideAvx(SZRay& ray, bool bNearest,
                                                                    SZRayHit* pHit) const {
  SZWideBoxesAvx boxes(ray, WideRayPad(ray));
  return WalkWide(boxes, ray, bNearest, pHit);
}

QV_KD_AVX512_FN __attribute__((flatten)) int CZKdTree::TraverseWideAvx512(SZRay& ray, bool bNearest,
                                                                          SZRayHit* pHit) const {
  SZWideBoxesAvx boxes(ray, WideRayPad(ray));
  return WalkWide(boxes, ray, bNearest, pHit);
}
#endif

template <class TBoxes>
QV_KD_INLINE int CZKdTree::WalkWide(const TBoxes& boxes, SZRay& ray, bool bNearest, SZRayHit* pHit) const {
  SZWideEntry stack[kWideStackSize];
  const SZLeafRay lanes(ray, !m_bTwoSided && m_pGroupNormals);
  uint32_t nDepth = 0;
  uint32_t nChild = 0, nCount = 0;
  bool bHit = false;
  // The nearest distance a hit may still have, kept here: it changes only on a hit.
  float fLimit = std::min(ray.m_fTMax, ray.m_fNearest);
  float fReach = ray.m_fNearest + std::fabs(ray.m_fNearest) * (kWideSlack - 1.0f);
  for (;;) {
    if (nCount == 0) {
      const SZWideNode& node = m_pWideNodes[nChild];
      alignas(32) float fEnter[kZKdWideWidth];
      int nMask = boxes.Test(node, fLimit, fEnter);
      if (nMask) {
        // Children nearest first: the nearest is taken now, the others wait
        // on the stack, the farthest deepest. One or two children are the
        // common cases.
        int k0 = LowestBit(nMask);
        nMask &= nMask - 1;
        if (nMask == 0) {
          nChild = node.m_nChild[k0];
          nCount = node.m_nCount[k0];
          continue;
        }
        int k1 = LowestBit(nMask);
        nMask &= nMask - 1;
        if (nMask == 0) {
          if (fEnter[k1] < fEnter[k0]) std::swap(k0, k1);
          stack[nDepth++] = {node.m_nChild[k1], node.m_nCount[k1], fEnter[k1]};
          nChild = node.m_nChild[k0];
          nCount = node.m_nCount[k0];
          continue;
        }
        // More: sorted farthest first.
        int nOrder[kZKdWideWidth] = {k0, k1}, nHits = 2;
        if (fEnter[k0] < fEnter[k1]) std::swap(nOrder[0], nOrder[1]);
        while (nMask) {
          int k = LowestBit(nMask);
          nMask &= nMask - 1;
          int j = nHits++;
          while (j > 0 && fEnter[nOrder[j - 1]] < fEnter[k]) {
            nOrder[j] = nOrder[j - 1];
            --j;
          }
          nOrder[j] = k;
        }
        for (int j = 0; j + 1 < nHits; ++j) {
          int k = nOrder[j];
          stack[nDepth++] = {node.m_nChild[k], node.m_nCount[k], fEnter[k]};
        }
        int k = nOrder[nHits - 1];
        nChild = node.m_nChild[k];
        nCount = node.m_nCount[k];
        continue;
      }
    } else if (TestLeafFaces(lanes, nChild, nCount, ray, pHit, !bNearest)) {
      if (!bNearest) return 1;
      bHit = true;
      fLimit = std::min(ray.m_fTMax, ray.m_fNearest);
      fReach = ray.m_fNearest + std::fabs(ray.m_fNearest) * (kWideSlack - 1.0f);
    }
    // The next waiting child that the ray can still reach before its nearest hit.
    for (;;) {
      if (nDepth == 0) return bHit ? 1 : 0;
      const SZWideEntry& e = stack[--nDepth];
      if (bNearest && e.m_fEnter > fReach) continue;
      nChild = e.m_nChild;
      nCount = e.m_nCount;
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Queries.

inline const uint32_t* CZKdTree::LeafItems(const SZNode& node, uint32_t& nCount) const {
  nCount = node.m_nWord0 & ~static_cast<uint32_t>(kLeafBit);
  if (nCount == 0) return nullptr;
  if (nCount == 1) return &node.m_nPayload;
  return m_pLeafPool + node.m_nPayload;
}

// 1 hit, 0 none; on a stack overflow -2 (hit so far) or -1 (none so far).
template <class TTest>
int CZKdTree::Traverse(SZRay& ray, SZKdTreeMailbox& mailbox, SZKdTreeStack& stack, bool bNearest, bool bFirst,
                       TTest& test) const {
  if (IsEmpty()) return 0;
  float fEnter, fExit;
  if (!m_ClipBox.ClipRay(ray.m_Origin, ray.m_Reciprocal, ray.m_fTMin, ray.m_fTMax, fEnter, fExit)) return 0;
  mailbox.m_nCursor = 0;
  mailbox.m_nCount = 0;
  stack.m_nDepth = 0;
  uint32_t nNode = 8;
  bool bHit = false;
  for (;;) {
    if (bNearest && fEnter > ray.m_fNearest) break;
    const SZNode& node = Node(nNode);
    if (!(node.m_nWord0 & kLeafBit)) {
      int a = static_cast<int>(node.m_nWord0 & 3u);
      uint32_t nLeft = node.m_nWord0 & ~3u;
      float fSplit = node.m_fSplit, fOrigin = ray.m_Origin.m_fXYZ[a];
      float t = (fSplit - fOrigin) * ray.m_Reciprocal.m_fXYZ[a];
      bool bLeftNear = fSplit > fOrigin || (fSplit == fOrigin && ray.m_Direction.m_fXYZ[a] > 0.0f);
      uint32_t nNear = bLeftNear ? nLeft : nLeft + 8, nFar = bLeftNear ? nLeft + 8 : nLeft;
      if (t > fExit || t < 0.0f) {
        nNode = nNear;
      } else if (fEnter > t) {
        nNode = nFar;
      } else {
        // A stack too small for the tree: the caller finishes with a plain walk.
        if (stack.m_nDepth >= stack.m_nCapacity || !stack.m_pEntries) return bHit ? -2 : -1;
        stack.m_pEntries[stack.m_nDepth++] = {nFar, t, fExit};
        fExit = t;
        nNode = nNear;
      }
      continue;
    }
    uint32_t nCount;
    const uint32_t* pItems = LeafItems(node, nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
      uint32_t nIndex = pItems[i];
      if (test.Skip(nIndex)) continue;
      uint32_t nId = test.Id(nIndex);
      if (mailbox.Contains(nId)) continue;
      mailbox.Insert(nId);
      if (test.Test(nIndex)) {
        if (bFirst) return 1;
        bHit = true;
      }
    }
    if (stack.m_nDepth == 0) break;
    const SZKdTreeStackEntry& entry = stack.m_pEntries[--stack.m_nDepth];
    nNode = entry.m_nNode;
    fEnter = entry.m_fEnter;
    fExit = entry.m_fExit;
  }
  return bHit ? 1 : 0;
}

bool CZKdTree::TestFace(const SZKdTreeFaces& faces, uint32_t nCode, SZRay& ray, SZRayHit* pHit,
                        uint64_t* pTests) {
  if (static_cast<int32_t>(nCode) == ray.m_nLeaveFace) return false;
  const CZVector3 *p0, *p1, *p2, *normal;
  if (!faces.GetFace(nCode, p0, p1, p2, normal)) return false;
  if (ray.m_nCullMode != kZCullNone && !faces.m_bTwoSided) {
    float d = ray.m_Direction.Dot(*normal);
    if (ray.m_nCullMode == kZCullBack ? !(d > 0.0f) : !(d < 0.0f)) return false;
  }
  if (pTests) ++*pTests;
  if (!ZIntersectRayTriangle(ray, *p0, *p1, *p2, pHit)) return false;
  if (pHit) {
    pHit->m_nFace = nCode;
    pHit->m_nObject &= ~kZKdOccluderBit;
    pHit->m_nExtra[0] = -1;
    pHit->m_nExtra[1] = -1;
  }
  return true;
}

namespace {

struct SZFaceTest {
  const SZKdTreeFaces& m_Faces;
  const uint32_t* m_pCodes;
  SZRay& m_Ray;
  SZRayHit* m_pHit;
  bool Skip(uint32_t) const { return false; }
  uint32_t Id(uint32_t nIndex) const { return m_pCodes[nIndex]; }
  bool Test(uint32_t nIndex) { return CZKdTree::TestFace(m_Faces, m_pCodes[nIndex], m_Ray, m_pHit); }
};

}  // namespace

bool CZKdTree::FaceQuery(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit, bool bNearest) const {
  if (!m_bMeshTree) return false;
  // The nearest query shortens the ray, which needs a record to write to.
  SZRayHit scratch;
  if (bNearest && !pHit) {
    scratch.m_nObject = 0;
    pHit = &scratch;
  }
  // Leaves are tested whole, so that no face is skipped as already seen: a
  // second test of one face changes no answer.
  traversal.m_FaceMailbox.m_nCursor = 0;
  traversal.m_FaceMailbox.m_nCount = 0;
  int nResult = m_nWideNodes ? TraverseWide(ray, bNearest, pHit)
                             : TraverseFaces(ray, traversal.m_FaceStack, bNearest, pHit);
  if (nResult >= 0) return nResult == 1;
  bool bHit = nResult == -2;
  SZFaceTest test = {m_Faces, static_cast<const uint32_t*>(m_pItems), ray, pHit};
  for (uint32_t i = 0; i < m_nItemCount; ++i) {
    if (test.Test(i)) {
      if (!bNearest) return true;
      bHit = true;
    }
  }
  return bHit;
}

int CZKdTree::IntersectNearestFaces4(SZRay pRays[4], SZKdTreeTraversal& traversal, SZRayHit pHits[4]) const {
  // Single rays through the wide nodes outrun a walk of the binary nodes by
  // four rays at once (measured), so the four are answered one by one.
  int nMask = 0;
  for (int k = 0; k < 4; ++k)
    if (IntersectNearestFace(pRays[k], traversal, &pHits[k])) nMask |= 1 << k;
  return nMask;
}

bool CZKdTree::IntersectFirstFace(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit) const {
  return FaceQuery(ray, traversal, pHit, false);
}

bool CZKdTree::IntersectNearestFace(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit) const {
  return FaceQuery(ray, traversal, pHit, true);
}

namespace {

enum { kItemNearest = 0, kItemNearestOccluders = 1, kItemAny = 2 };

}  // namespace

bool CZKdTree::TestItem(uint32_t nIndex, SZRay& ray, int nMode, int32_t nLightObject,
                        SZKdTreeTraversal& traversal, SZRayHit* pHit) const {
  const SZKdTreeItem& item = static_cast<const SZKdTreeItem*>(m_pItems)[nIndex];
  if (!item.m_pObject) return false;
  int32_t nId = static_cast<int32_t>(item.m_nId & ~kZKdOccluderBit);
  SZRay local = ray;
  if (nId != ray.m_nLeaveObject) {
    local.m_nLeaveObject = -1;
    local.m_nLeaveFace = -1;
  }
  bool bNearest = nMode != kItemAny;
  if (!bNearest) local.m_nCullMode = nId == nLightObject ? kZCullBack : kZCullNone;
  if (!m_pHost->IntersectItem(item.m_pObject, local, bNearest, traversal, pHit)) return false;
  if (pHit) {
    pHit->m_nObject = static_cast<uint32_t>(nId);
    ray.m_fNearest = local.m_fNearest;
  }
  return true;
}

namespace {

struct SZItemTest {
  const CZKdTree& m_Tree;
  const SZKdTreeItem* m_pItems;
  SZRay& m_Ray;
  int m_nMode;
  int32_t m_nLight;
  SZKdTreeTraversal& m_Traversal;
  SZRayHit* m_pHit;
  bool (CZKdTree::*m_pTest)(uint32_t, SZRay&, int, int32_t, SZKdTreeTraversal&, SZRayHit*) const;
  bool Skip(uint32_t nIndex) const {
    return m_nMode != kItemNearest && !(m_pItems[nIndex].m_nId & kZKdOccluderBit);
  }
  uint32_t Id(uint32_t nIndex) const { return m_pItems[nIndex].m_nId & ~kZKdOccluderBit; }
  bool Test(uint32_t nIndex) {
    return (m_Tree.*m_pTest)(nIndex, m_Ray, m_nMode, m_nLight, m_Traversal, m_pHit);
  }
};

}  // namespace

bool CZKdTree::ItemQuery(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit, int nMode,
                         int32_t nLightObject) const {
  if (m_bMeshTree || !m_pHost || !m_pItems) return false;
  SZItemTest test = {*this,        static_cast<const SZKdTreeItem*>(m_pItems),
                     ray,          nMode,
                     nLightObject, traversal,
                     pHit,         &CZKdTree::TestItem};
  bool bNearest = nMode != kItemAny;
  int nResult = Traverse(ray, traversal.m_ItemMailbox, traversal.m_ItemStack, bNearest, !bNearest, test);
  if (nResult >= 0) return nResult == 1;
  bool bHit = nResult == -2;
  for (uint32_t i = 0; i < m_nItemCount; ++i) {
    if (test.Skip(i) || !test.Test(i)) continue;
    if (!bNearest) return true;
    bHit = true;
  }
  return bHit;
}

bool CZKdTree::IntersectNearestItem(SZRay& ray, bool bOccludersOnly, SZKdTreeTraversal& traversal,
                                    SZRayHit* pHit) const {
  if (!pHit) return false;  // the nearest item is known only through its record
  return ItemQuery(ray, traversal, pHit, bOccludersOnly ? kItemNearestOccluders : kItemNearest, -1);
}

bool CZKdTree::IntersectNearest(SZRay& ray, bool bOccludersOnly, SZKdTreeTraversal& traversal,
                                SZRayHit* pHit) const {
  if (m_bMeshTree) return IntersectNearestFace(ray, traversal, pHit);
  return IntersectNearestItem(ray, bOccludersOnly, traversal, pHit);
}

bool CZKdTree::IntersectAny(SZRay& ray, int32_t nLightObject, SZKdTreeTraversal& traversal,
                            SZRayHit* pHit) const {
  return ItemQuery(ray, traversal, pHit, kItemAny, nLightObject);
}
