// The face tree of one mesh surface and the mesh's ray queries. The tree is
// built from a copy of the ray tracer's parameters, either when asked or on
// demand by a query on the mesh's own thread; it is dropped as soon as the
// mesh's vertex or topology counters move past those it was built from, and a
// query that finds no usable tree tests every face.
#pragma once

#include <cstdint>
#include <thread>

#include "CZAllocator.h"
#include "CZKdTree.h"

class CZMeshSurface;

// The tree's view of a mesh's arrays.
void ZGetMeshKdTreeFaces(const CZMeshSurface& mesh, SZKdTreeFaces& faces);
// Whether two views name the same arrays, counts and sidedness.
bool ZSameKdTreeFaces(const SZKdTreeFaces& a, const SZKdTreeFaces& b);
// Triangles plus two halves per quad.
uint64_t ZMeshItemCount(const CZMeshSurface& mesh);
// Every face in order: triangles, then both halves of each quad. Adds the
// ray-triangle tests made to pTests when given.
bool ZMeshIntersectAllFaces(CZMeshSurface& mesh, SZRay& ray, bool bNearest, SZRayHit* pHit, uint64_t* pTests);
// The face the hit names, with the ray's culling; writes nothing.
bool ZMeshIntersectFace(CZMeshSurface& mesh, const SZRay& ray, const SZRayHit& hit);

class CZMeshKdTree {
 public:
  CZMeshKdTree();
  ~CZMeshKdTree();
  CZMeshKdTree(const CZMeshKdTree&) = delete;
  CZMeshKdTree& operator=(const CZMeshKdTree&) = delete;

  // Keeps a copy of the parameters when the mesh has generated faces or enough
  // items; with bBuildNow also builds, on the calling thread, unless a tree of
  // the mesh as it is now exists already.
  void SetParams(CZMeshSurface& mesh, bool bBuildNow, const SZKdTreeBuildParams* pParams,
                 SZKdTreeBuildBuffers* pBuffers, SZKdTreeBuildStats* pStats);
  // On the owning thread brings the mesh's normals up to date first; on any
  // other thread reads the mesh as it stands, touching none of its state.
  void Build(CZMeshSurface& mesh, SZKdTreeBuildBuffers& buffers, SZKdTreeBuildStats* pStats);
  void Free();
  // Frees the tree and forgets the parameters.
  void Forget();

  bool HasParams() const { return m_bHasParams; }
  const SZKdTreeBuildParams& GetParams() const { return m_Params; }
  bool HasTree() const { return m_pTree != nullptr; }
  // The tree when it is not empty and was built from the mesh as it is now:
  // the same vertex and topology counters, arrays, counts and sidedness.
  const CZKdTree* GetCurrentTree(const CZMeshSurface& mesh) const;
  // The thread that created the tree record: the only one that builds on demand.
  bool IsOwnerThread() const { return std::this_thread::get_id() == m_Owner; }

  bool IntersectRay(CZMeshSurface& mesh, SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit);
  bool IntersectRayFirst(CZMeshSurface& mesh, SZRay& ray, SZKdTreeTraversal& traversal, SZRayHit* pHit);

 private:
  const CZKdTree* Prepare(CZMeshSurface& mesh);
  bool IsBuiltFrom(const CZMeshSurface& mesh) const;

  CZKdTree* m_pTree;
  SZKdTreeBuildParams m_Params;
  bool m_bHasParams;
  bool m_bBuildFailed;  // for the counters below: an on-demand build gave no tree
  int32_t m_nVertexStamp;
  int32_t m_nTopologyStamp;
  SZKdTreeFaces m_Faces;    // the view the last build (or failed build) saw
  std::thread::id m_Owner;  // the only thread that builds on demand
  CZAllocator m_Allocator;
};
