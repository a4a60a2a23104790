// Surface-area-heuristic kd-tree over triangles (a mesh tree) or over scene
// items with boxes (an item tree, whose leaves hand the ray to each item's own
// tree). One build per tree, then read-only concurrent queries, each thread
// with its own traversal record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CZAllocator.h"
#include "CZBox3D.h"
#include "CZFlexArray.h"
#include "CZVector3.h"
#include "SZRay.h"

class CZMeshSurface;
class CZObject;

typedef struct tagSZKdTreeBuildParams {
  uint32_t m_nMaxDepth;       // root = 1; 0 = automatic
  uint32_t m_nMinItems;       // a mesh gets a tree only from this many items on
  uint32_t m_nLeafItemLimit;  // this many items or fewer make a leaf
  uint32_t m_nMaxBadSplits;   // splits costlier than a leaf allowed on one path
  float m_fTraversalCost;
  float m_fIntersectionCost;
  float m_fEmptyBonus;

  void SetMeshDefaults();
  void SetItemDefaults(uint32_t nItems);
} SZKdTreeBuildParams;

enum { kZKdEventStart = 0, kZKdEventPlanar = 1, kZKdEventEnd = 2 };

typedef struct tagSZKdTreeEvent {
  float m_fPosition;
  int32_t m_nItem;
  int32_t m_nKind;
} SZKdTreeEvent;

// Position ascending; at one position end, then planar, then start. NaN
// positions sort last so that the order stays strict.
inline bool ZCompareKdTreeEvents(const SZKdTreeEvent& a, const SZKdTreeEvent& b) {
  if (a.m_fPosition < b.m_fPosition) return true;
  if (b.m_fPosition < a.m_fPosition) return false;
  bool bNanA = a.m_fPosition != a.m_fPosition, bNanB = b.m_fPosition != b.m_fPosition;
  if (bNanA != bNanB) return bNanB;
  return a.m_nKind > b.m_nKind;
}

// floor(1.3 (floor(log2 n) + 1)) for n >= 1; 0 for n = 0.
uint32_t ZKdTreeAutoDepth(uint32_t n);

struct tagSZKdTreeWideScratch;
struct SZKdWideNode;
struct SZKdLeafRef;

// Scratch memory of builds, reused between builds and between the meshes of a
// pass: the item boxes, and the sorted event lists of the nodes on the path
// being built, which grow as a build needs them.
typedef struct tagSZKdTreeBuildBuffers {
  uint32_t m_nCapacity;
  uint32_t m_nDepth;
  CZBox3D* m_pBoxes;
  uint64_t* m_pEvents;  // packed events, m_nEventCapacity of them
  size_t m_nEventCapacity;
  uint8_t* m_pSides;  // per item: which children of the node being split take it
  CZAllocator* m_pAllocator;
  tagSZKdTreeWideScratch* m_pWide;  // the wide nodes' lists, made on first use
  // Mesh trees walked by their kd splits, as when no wide nodes can be built
  // (for tests and comparisons).
  bool m_bKdSplitsOnly;

  tagSZKdTreeBuildBuffers();
  ~tagSZKdTreeBuildBuffers() { Free(); }
  tagSZKdTreeBuildBuffers(const tagSZKdTreeBuildBuffers&) = delete;
  tagSZKdTreeBuildBuffers& operator=(const tagSZKdTreeBuildBuffers&) = delete;

  // False when the memory could not be had (the buffers are then empty).
  bool Reserve(CZAllocator* pAllocator, uint32_t n, uint32_t nDepth);
  void Free();
  // Room for at least n packed events, keeping the first nKeep.
  bool ReserveEvents(size_t n, size_t nKeep);
} SZKdTreeBuildBuffers;

typedef struct tagSZKdTreeStackEntry {
  uint32_t m_nNode;  // byte offset
  float m_fEnter;
  float m_fExit;
} SZKdTreeStackEntry;

typedef struct tagSZKdTreeStack {
  uint32_t m_nCapacity;
  SZKdTreeStackEntry* m_pEntries;
  uint32_t m_nDepth;

  tagSZKdTreeStack() : m_nCapacity(0), m_pEntries(nullptr), m_nDepth(0) {}
  ~tagSZKdTreeStack() { Free(); }
  tagSZKdTreeStack(const tagSZKdTreeStack&) = delete;
  tagSZKdTreeStack& operator=(const tagSZKdTreeStack&) = delete;

  void Reserve(uint32_t n);
  void Free();
} SZKdTreeStack;

typedef struct tagSZKdTreeMailbox {
  uint32_t m_nIds[8];
  uint16_t m_nCursor;
  uint16_t m_nCount;

  bool Contains(uint32_t nId) const;
  void Insert(uint32_t nId);
} SZKdTreeMailbox;

// One per querying thread. The item half serves item-tree queries, the face half
// the mesh queries run from inside their leaves.
typedef struct tagSZKdTreeTraversal {
  SZKdTreeMailbox m_FaceMailbox;
  SZKdTreeStack m_FaceStack;
  SZKdTreeMailbox m_ItemMailbox;
  SZKdTreeStack m_ItemStack;
} SZKdTreeTraversal;

typedef struct tagSZKdTreeBuildStats {
  uint32_t m_nTrees;
  uint32_t m_nBuildMs;
  uint32_t m_nMemory;
  uint32_t m_nMaxDepth;
  float m_fMeanDepth;
  uint32_t m_nInteriorNodes;
  uint32_t m_nLeaves;
  uint32_t m_nCostlySplits;
  uint32_t m_nSplitsBelowCostly;
  float m_fMinFill;
  float m_fMaxFill;
  float m_fMeanFill;
  CZValueFArray<uint32_t> m_Histogram;  // leaves by items per leaf
  int32_t m_nLargestLeaf;
  float m_fMeanLeafSize;
  float m_fLeafSpread;
  float m_fSmallLeafSpread;
  float m_fNonEmptyLeafSpread;

  tagSZKdTreeBuildStats() { Reset(); }
  void Reset();
  void AddToHistogram(uint32_t nItems);
  void ComputeDerived();
  void Merge(const tagSZKdTreeBuildStats& other, bool bDerive);
} SZKdTreeBuildStats;

typedef struct tagSZKdTreeQueryStats {
  uint64_t m_nCounters[10];
  float m_fAverages[7];

  tagSZKdTreeQueryStats() { Reset(); }
  void Reset();
  void Add(const tagSZKdTreeQueryStats& other, bool bRecompute);
  void ComputeAverages();
} SZKdTreeQueryStats;

// The faces a mesh tree reads: positions and corner indices as byte-strided
// views into the owner's arrays, so that the tree needs no copy of them.
typedef struct tagSZKdTreeFaces {
  const uint8_t* m_pPositions;
  size_t m_nPositionStride;
  int32_t m_nVertices;
  int32_t m_nTriangles;
  const int32_t* m_pTriCorners;  // 3 per triangle
  const uint8_t* m_pTriNormals;
  size_t m_nTriNormalStride;
  int32_t m_nQuads;
  const int32_t* m_pQuadCorners;  // 4 per quad
  const uint8_t* m_pQuadNormals1;
  const uint8_t* m_pQuadNormals2;
  size_t m_nQuadNormalStride;
  bool m_bTwoSided;

  const CZVector3& Position(int32_t i) const {
    return *reinterpret_cast<const CZVector3*>(m_pPositions + static_cast<size_t>(i) * m_nPositionStride);
  }
  // The triangle of a face code: its corners and its stored normal. False for a
  // code or a corner outside the arrays.
  bool GetFace(uint32_t nCode, const CZVector3*& p0, const CZVector3*& p1, const CZVector3*& p2,
               const CZVector3*& normal) const;
  uint32_t GetItemCount() const {
    return static_cast<uint32_t>(m_nTriangles) + 2u * static_cast<uint32_t>(m_nQuads);
  }
} SZKdTreeFaces;

// One scene item of an item tree.
typedef struct tagSZKdTreeItem {
  CZObject* m_pObject;
  const CZBox3D* m_pBox;  // the object's box in its own frame
  uint32_t m_nId;         // position, bit 31 set for an occluder

  void Set(CZObject* pObject, const CZBox3D* pBox, uint32_t nPosition, bool bOccluder);
} SZKdTreeItem;

constexpr uint32_t kZKdOccluderBit = 0x80000000u;

// What an item tree needs of the scene: the objects' boxes, whether they cast
// shadows, and the lower-level query of one object's faces.
class IZKdTreeItemHost {
 public:
  virtual ~IZKdTreeItemHost() {}
  virtual const CZBox3D* GetItemBox(CZObject* pObject) = 0;
  virtual void GetItemWorldBox(CZObject* pObject, CZBox3D& out) = 0;
  virtual bool IsOccluder(CZObject* pObject) = 0;
  // The world ray carried into the object's frame (direction not normalised, so
  // distances stay comparable), tested against its faces: nearest or first hit.
  // On a hit the ray's nearest distance and the hit record are updated.
  virtual bool IntersectItem(CZObject* pObject, SZRay& ray, bool bNearest, SZKdTreeTraversal& traversal,
                             SZRayHit* pHit) = 0;
};

class CZKdTree {
 public:
  CZKdTree();
  ~CZKdTree();
  CZKdTree(const CZKdTree&) = delete;
  CZKdTree& operator=(const CZKdTree&) = delete;

  // Mesh tree over a face view; pMesh is the owner (may be null in tests).
  void InitForFaces(CZAllocator* pAllocator, const SZKdTreeFaces& faces, CZMeshSurface* pMesh);
  void InitForItems(CZAllocator* pAllocator, IZKdTreeItemHost* pHost);

  void BuildMeshTree(const SZKdTreeBuildParams& params, SZKdTreeBuildBuffers& buffers,
                     SZKdTreeBuildStats* pStats);
  void BuildItemTree(CZObject* const* pObjects, uint32_t nObjects, const SZKdTreeBuildParams& params,
                     SZKdTreeBuildBuffers& buffers, SZKdTreeBuildStats* pStats);
  void ResetNodes();
  void Release();
  void FreeStorage();

  bool IsEmpty() const { return m_nNodeBytesUsed <= 8; }
  bool IsMeshTree() const { return m_bMeshTree; }
  int32_t GetDepth() const { return m_nDepth; }
  const CZBox3D& GetBox() const { return m_Box; }
  const SZKdTreeFaces& GetFaces() const { return m_Faces; }
  CZMeshSurface* GetMesh() const { return m_pMesh; }
  uint32_t GetItemCount() const { return m_nItemCount; }
  // The item records of an item tree (null for a mesh tree).
  SZKdTreeItem* GetItemRecords() { return m_bMeshTree ? nullptr : static_cast<SZKdTreeItem*>(m_pItems); }

  bool IntersectFirstFace(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit) const;
  bool IntersectNearestFace(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit) const;
  // IntersectNearestFace for four rays (camera rays of one packet); the
  // answers are those of four single queries. Bit k of the result is set when
  // ray k hit.
  int IntersectNearestFaces4(SZRay pRays[4], SZKdTreeTraversal& traversal, SZRayHit pHits[4]) const;
  bool IntersectNearestItem(SZRay& ray, bool bOccludersOnly, SZKdTreeTraversal& traversal,
                            SZRayHit* pHit) const;
  bool IntersectNearest(SZRay& ray, bool bOccludersOnly, SZKdTreeTraversal& traversal, SZRayHit* pHit) const;
  bool IntersectAny(SZRay& ray, int32_t nLightObject, SZKdTreeTraversal& traversal, SZRayHit* pHit) const;
  void RefreshItemBoxes();

  // The face test shared with the mesh's walk over all faces. Culling mode 1 or
  // a two-sided mesh tests every face; mode 3 only back faces; others only front faces.
  static bool TestFace(const SZKdTreeFaces& faces, uint32_t nCode, SZRay& ray, SZRayHit* pHit,
                       uint64_t* pTests = nullptr);

 private:
  struct SZBuild;
  struct SZFaceGroup;
  typedef SZKdWideNode SZWideNode;
  typedef SZKdLeafRef SZLeafRef;
  struct SZWideBuild;
  struct SZNode {
    uint32_t m_nWord0;
    union {
      float m_fSplit;
      // One item's index, or the offset of a leaf list; in a built mesh tree
      // the leaf's first face group.
      uint32_t m_nPayload;
    };
  };
  enum : uint32_t {
    kLeafBit = 0x80000000u,
    // Mesh trees, interior nodes: the left or right child is an empty leaf.
    kLeftEmptyBit = 4u,
    kRightEmptyBit = 8u,
    kNodeFlagMask = 15u  // axis and empty-child bits below the children's offset
  };

  uint32_t ReserveItems(uint32_t n);
  void BuildFromBoxes(uint32_t n, SZBuild& build);
  // Room for nNodes more: a growth for a whole build, or just that (bExact).
  bool ReserveNodes(uint32_t nNodes, bool bExact = false);
  uint32_t AllocNode();
  uint32_t BuildNode(uint32_t nNode, const CZBox3D& box, size_t nBase, const uint32_t nEvents[3], uint32_t n,
                     size_t nTop, uint32_t nLevel, uint32_t nBad, SZBuild& build);
  uint32_t MakeLeafFromEvents(uint32_t nNode, size_t nBase, uint32_t nEvents, SZBuild& build);
  uint32_t MakeLeaf(uint32_t nNode, const uint32_t* pItems, uint32_t n, SZBuild& build);
  bool BuildFaceGroups(uint32_t n, SZKdTreeBuildBuffers& buffers, const SZLeafRef* pLeaves, size_t nLeaves);
  void FreeFaceGroups();
  bool BuildWideNodes(const SZKdTreeBuildBuffers& buffers, SZWideBuild& build);
  bool BoxTopFaces(uint32_t nFirst, uint32_t n, const CZBox3D& cell, uint32_t nLevel, SZWideBuild& build,
                   CZBox3D& outBox, uint32_t& nOutChild, uint32_t& nOutCount);
  bool BoxParts(uint32_t nFirst, uint32_t n, const CZBox3D& cell, uint32_t nLevel, bool bTop,
                SZWideBuild& build, CZBox3D& outBox, uint32_t& nOutChild, uint32_t& nOutCount);
  bool BoxFaces(uint32_t nFirst, uint32_t n, const CZBox3D& cell, uint32_t nLevel, SZWideBuild& build,
                CZBox3D& outBox, uint32_t& nOutChild, uint32_t& nOutCount);
  void FillWideNode(uint32_t nIndex, int nFilled, const CZBox3D* pBoxes, const uint32_t* pChild,
                    const uint32_t* pCount, SZWideBuild& build, CZBox3D& outBox);
  void RecordTreeStats(SZKdTreeBuildStats& stats, uint32_t nDepth, double dFill) const;
  void RecordWideStats(const SZWideBuild& build, SZKdTreeBuildStats* pStats) const;
  void FreeWideNodes();
  int TraverseWide(SZRay& ray, bool bNearest, SZRayHit* pHit) const;
  int TraverseWideAvx(SZRay& ray, bool bNearest, SZRayHit* pHit) const;
  int TraverseWideAvx512(SZRay& ray, bool bNearest, SZRayHit* pHit) const;
  float WideRayPad(const SZRay& ray) const;
  template <class TBoxes>
  int WalkWide(const TBoxes& boxes, SZRay& ray, bool bNearest, SZRayHit* pHit) const;
  struct SZLeafRay;
  bool TestLeafFaces(uint32_t nGroup, uint32_t nCount, SZRay& ray, SZRayHit* pHit, bool bFirst) const;
  bool TestLeafFaces(const SZLeafRay& lanes, uint32_t nGroup, uint32_t nCount, SZRay& ray, SZRayHit* pHit,
                     bool bFirst) const;
  int TraverseFaces(SZRay& ray, SZKdTreeStack& stack, bool bNearest, SZRayHit* pHit) const;
  uint32_t MakeItemList(const uint32_t* pItems, uint32_t n);
  SZNode& Node(uint32_t nOffset) const {
    return *reinterpret_cast<SZNode*>(reinterpret_cast<uint8_t*>(m_pNodes) + nOffset);
  }
  const uint32_t* LeafItems(const SZNode& node, uint32_t& nCount) const;

  template <class TTest>
  int Traverse(SZRay& ray, SZKdTreeMailbox& mailbox, SZKdTreeStack& stack, bool bNearest, bool bFirst,
               TTest& test) const;
  bool TestItem(uint32_t nIndex, SZRay& ray, int nMode, int32_t nLightObject, SZKdTreeTraversal& traversal,
                SZRayHit* pHit) const;
  bool FaceQuery(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit, bool bNearest) const;
  bool ItemQuery(SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit, int nMode,
                 int32_t nLightObject) const;

  CZAllocator* m_pAllocator;
  void* m_pItems;
  uint32_t m_nItemCapacity;
  int32_t m_nItemSize;
  SZNode* m_pNodes;
  int32_t m_nNodeCapacity;
  uint32_t m_nNodeBytesUsed;  // 8 = no tree; offset 8 is the root
  uint32_t* m_pLeafPool;      // leaf item lists, as indices into the item array
  uint32_t m_nLeafPoolCapacity;
  uint32_t m_nLeafPoolUsed;
  int32_t m_nDepth;
  CZBox3D m_Box;
  CZBox3D m_ClipBox;
  CZMeshSurface* m_pMesh;
  bool m_bTwoSided;
  bool m_bMeshTree;
  uint32_t m_nItemCount;  // items of the last build
  SZKdTreeFaces m_Faces;
  IZKdTreeItemHost* m_pHost;
  // Mesh trees: each leaf's faces (corner, edges, scale, code) in groups of
  // four, leaf after leaf, read by the leaf test a group at a time; for a
  // one-sided mesh the groups' normals follow in the same block.
  SZFaceGroup* m_pFaceGroups;
  float* m_pGroupNormals;
  size_t m_nFaceGroupBytes;
  // Mesh trees: nodes of up to eight children over the faces, each child with
  // the box of what it holds, which single-ray queries walk; none when they
  // cannot be built (the kd splits are walked then).
  SZWideNode* m_pWideNodes;
  uint32_t m_nWideNodes;
  uint32_t m_nWideCapacity;
  // The largest magnitude of the tree's coordinates, which a ray's box growth
  // takes into account.
  float m_fWideMagnitude;
};
