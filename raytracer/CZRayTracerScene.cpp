// The ray tracer's scene: the shape list kept in step with the world, the
// meshes, the scene tree over the shapes, the camera and ray frames and the
// rays traced from them.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "CZCamera.h"
#include "CZClipBox.h"
#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZRTMaterial.h"
#include "CZRTTexture.h"
#include "CZRayTracer.h"
#include "CZShape.h"
#include "CZWorld.h"
#include "IZViewerMgr.h"
#include "ZMeshQueries.h"
#include "ZRayTraceClassify.h"

// Turns the world's traceable objects into an indexed shape list, groups the shapes by mesh,
// builds a tree per mesh and one over the shapes, and sends camera rays through them. The position
// in m_Shapes ties it together: tree items carry it plus one as a fake pointer, and tile records
// store it, so a change to the list must remap the records and drop the meshes and scene tree.
// BuildMeshes has to precede BuildMeshTrees, and UpdateCameraFrame has to precede ComputeRayFrame,
// whose spans MakeCameraRay reads. TraceRay maps a hit back through m_SceneItemShapes to a shape
// index.
CZShape* CZRTSceneHost::ShapeOf(CZObject* pItem) const {
  uintptr_t nIndex = reinterpret_cast<uintptr_t>(pItem);
  if (nIndex == 0 || nIndex > m_pShapes->size()) return nullptr;
  return (*m_pShapes)[nIndex - 1]->GetShape();
}

// Never returns null: an item without a shape or box gets the shared empty box. The box is in the
// shape's local space; GetItemWorldBox applies the kinematic state.
const CZBox3D* CZRTSceneHost::GetItemBox(CZObject* pItem) {
  CZShape* pShape = ShapeOf(pItem);
  const CZBox3D* pBox = pShape ? pShape->GetBBox() : nullptr;
  return pBox ? pBox : &m_Empty;
}

void CZRTSceneHost::GetItemWorldBox(CZObject* pItem, CZBox3D& out) {
  out.SetEmpty();
  CZShape* pShape = ShapeOf(pItem);
  const CZBox3D* pBox = GetItemBox(pItem);
  if (!pShape || pBox->IsEmpty()) return;
  CZKinematicStateBase* pState = pShape->GetKinematicState();
  // All eight corners are transformed, because after a rotation the images of the minimum and
  // maximum alone no longer bound the box. The bits of i pick the sides: i = 5 (binary 101) takes
  // maximum x, minimum y and maximum z.
  for (int i = 0; i < 8; ++i) {
    CZVector3 corner((i & 1) ? pBox->m_Max[0] : pBox->m_Min[0], (i & 2) ? pBox->m_Max[1] : pBox->m_Min[1],
                     (i & 4) ? pBox->m_Max[2] : pBox->m_Min[2]);
    if (pState) pState->LocalToGlobalPointInPlace(corner);
    if (i == 0)
      out.SetFromPoints(corner, corner);
    else
      out.ExtendToPoint(corner);
  }
}

bool CZRTSceneHost::IsOccluder(CZObject* pItem) {
  CZShape* pShape = ShapeOf(pItem);
  return pShape && pShape->HasFlag(kZObjFlagCastShadows);
}

// Intersects in the mesh's local space on a copy of the ray, so the caller's origin and direction
// stay in world space. Geometry that is not a mesh surface counts as a miss.
bool CZRTSceneHost::IntersectItem(CZObject* pItem, SZRay& ray, bool bNearest, SZKdTreeTraversal& traversal,
                                  SZRayHit* pHit) {
  CZShape* pShape = ShapeOf(pItem);
  CZGeometry* pGeometry = pShape ? pShape->GetGeometry() : nullptr;
  if (!pGeometry || !pGeometry->IsKindOf(kZClassMeshSurface)) return false;
  CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(pGeometry);
  SZRay local = ray;
  if (CZKinematicStateBase* pState = pShape->GetKinematicState()) pState->GlobalToLocalRay(ray, local);
  bool bHit = bNearest ? pMesh->IntersectRay(local, traversal, pHit)
                       : pMesh->IntersectRayFirst(local, traversal, pHit);
  // Only the nearest distance travels back, and only on a hit; this lets the caller's search
  // discard items that lie farther away.
  if (bHit) ray.m_fNearest = local.m_fNearest;
  return bHit;
}

CZMaterial* CZRayTracer::GetDefaultMaterial() const {
  return m_pViewerMgr ? m_pViewerMgr->GetDefaultMaterial() : nullptr;
}

// ---------------------------------------------------------------- shape list

void CZRayTracer::FreeShapes() {
  // The mesh groups hold pointers to the shapes, so they go before the shapes are deleted.
  FreeMeshes();
  m_SceneTree.ResetNodes();
  m_SceneItemShapes.clear();
  for (CZRTShape* pShape : m_Shapes) delete pShape;
  m_Shapes.clear();
}

void CZRayTracer::FreeMeshes() {
  // Access must end while m_Meshes still lists the meshes that were opened; after the deletes
  // nothing could find them.
  CloseMeshes();
  for (CZRTMesh* pMesh : m_Meshes) delete pMesh;
  m_Meshes.clear();
  m_nMeshCount = 0;
}

void CZRayTracer::BuildShapeList() {
  FreeShapes();
  CZWorld* pWorld = GetWorld();
  if (pWorld) {
    CZObjectPtrFArray& objects = pWorld->GetObjects();
    int nObjects = objects.GetCount();
    // Reserves a third of the object count but at least 100: 3000 objects reserve 1000 slots, 302
    // reserve 100. It is only a starting size, and push_back grows past it.
    m_Shapes.reserve(nObjects < 303 ? 100 : static_cast<size_t>(nObjects / 3));
    CZMaterial* pDefault = GetDefaultMaterial();
    for (int i = 0; i < objects.GetCount(); ++i) {
      CZObject* pObject = objects.GetAt(i);
      if (!pObject) continue;
      bool bShown = ZClassifyForRayTracing(pObject, pDefault);
      // Both marks are written for every object that is not null, whether set or cleared, so no
      // mark from an earlier pass remains. UpdateShapeList later reads the traced mark instead of
      // classifying again.
      pObject->SetRTMark(kZRTMarkShown, bShown);
      bool bTraced = ZIsRayTraceable(pObject, pDefault, bShown);
      pObject->SetRTMark(kZRTMarkTraced, bTraced);
      if (bTraced)
        m_Shapes.push_back(new CZRTShape(*this, static_cast<CZShape*>(pObject),
                                         static_cast<int32_t>(m_Shapes.size()), pDefault));
    }
  }
  ReleaseUnusedMaterials();
}

// Brings the list in step with the traced marks without rebuilding it: drops shapes, closes the
// gaps, remaps the tile records, then appends new shapes. The marks must be current before the
// call. If pRemap is given it receives the map from old to new indices, with -1 for a removed
// shape.
void CZRayTracer::UpdateShapeList(std::vector<int32_t>* pRemap) {
  FreeMeshes();
  m_SceneTree.ResetNodes();
  m_SceneItemShapes.clear();
  std::vector<int32_t> map(m_Shapes.size(), -1);
  size_t nKept = 0;
  for (size_t i = 0; i < m_Shapes.size(); ++i) {
    CZRTShape* pShape = m_Shapes[i];
    CZShape* pScene = pShape->GetShape();
    if (pScene && pScene->HasRTMark(kZRTMarkTraced)) {
      // Survivors slide down in order. With three shapes and the middle one removed, the map
      // becomes 0, -1, 1 and the last shape moves from slot 2 to slot 1.
      map[i] = static_cast<int32_t>(nKept);
      pShape->SetIndex(static_cast<int32_t>(nKept));
      m_Shapes[nKept++] = pShape;
    } else {
      delete pShape;
    }
  }
  m_Shapes.resize(nKept);
  // Indices change only when something was removed. The remap runs before the new shapes are
  // appended, as the map covers old indices only.
  if (nKept < map.size()) RemapTileRecords(map);
  if (CZWorld* pWorld = GetWorld()) {
    CZObjectPtrFArray& objects = pWorld->GetObjects();
    CZMaterial* pDefault = GetDefaultMaterial();
    for (int i = 0; i < objects.GetCount(); ++i) {
      CZObject* pObject = objects.GetAt(i);
      if (!pObject || !pObject->IsShape() || !pObject->HasRTMark(kZRTMarkTraced)) continue;
      CZShape* pScene = static_cast<CZShape*>(pObject);
      int32_t nIndex = pScene->GetRTIndex();
      // The index stored in a scene shape may be out of date, so it counts only if that slot
      // points back to the same shape. Otherwise the shape is taken as new and appended.
      if (nIndex >= 0 && static_cast<size_t>(nIndex) < m_Shapes.size() &&
          m_Shapes[nIndex]->GetShape() == pScene)
        continue;
      m_Shapes.push_back(new CZRTShape(*this, pScene, static_cast<int32_t>(m_Shapes.size()), pDefault));
      FlagShapeTiles(pScene);
    }
  }
  if (m_Shapes.empty()) {
    Mark(kZRTRedoStatesUnrecorded);
    Mark(kZRTRedoStampsUnrecorded);
  }
  ReleaseUnusedMaterials();
  if (pRemap) pRemap->swap(map);
}

namespace {

// The new index of a recorded shape, -1 for a removed one. An index the map
// does not know counts as removed, so nothing stale survives.
bool RemapIndex(const std::vector<int32_t>& map, int32_t& nShape) {
  // A negative index means no shape was recorded there, so there is nothing to remap and the
  // record stays valid.
  if (nShape < 0) return true;
  if (static_cast<size_t>(nShape) >= map.size() || map[static_cast<size_t>(nShape)] < 0) return false;
  nShape = map[static_cast<size_t>(nShape)];
  return true;
}

// Remaps the three shape indices of a record; false when one names a removed shape.
bool RemapHit(const std::vector<int32_t>& map, SZRTPixelHit& hit) {
  bool bKept = RemapIndex(map, hit.m_nShape);
  // The call stands before the && so that each index is remapped even after an earlier one failed.
  // A half-remapped record does not last, since RemapTileRecords clears the whole tile on false.
  bKept = RemapIndex(map, hit.m_nReflectionShape) && bKept;
  return RemapIndex(map, hit.m_nTransmissionShape) && bKept;
}

}  // namespace

void CZRayTracer::RemapTileRecords(const std::vector<int32_t>& map) {
  for (size_t t = 0; t < m_TileRecords.size() && t < m_TileFlags.size(); ++t) {
    SZRTTileRecord& record = m_TileRecords[t];
    bool bKept = true;
    for (SZRTPixelHit& hit : record.m_Pixels) bKept = RemapHit(map, hit) && bKept;
    // The sample array is read only below both the count and the capacity, whichever is smaller.
    for (uint16_t i = 0; i < record.m_nSampleCount && i < record.m_nSampleCapacity; ++i)
      bKept = RemapHit(map, record.m_pSamples[i]) && bKept;
    if (bKept) continue;
    // A tile that saw a removed shape is traced again from nothing.
    for (SZRTPixelHit& hit : record.m_Pixels) hit.Clear();
    record.m_nSampleCount = 0;
    record.m_nMarked = 0;
    m_TileFlags[t] |= kZRTTileRetrace | kZRTTileAntialias;
  }
}

// Sets nBits on each tile with a record that names a shape flagged in the vector, which is indexed
// by shape index; indices past its end count as not flagged. The antialiasing samples are searched
// only if bSamples is set and the pixels gave no match. The result counts matching tiles,
// including those that already had the bits.
int32_t CZRayTracer::FlagTilesSeeing(const std::vector<bool>& shapes, bool bSamples, uint8_t nBits) {
  auto sees = [&](int32_t nShape) {
    return nShape >= 0 && static_cast<size_t>(nShape) < shapes.size() && shapes[static_cast<size_t>(nShape)];
  };
  auto seesHit = [&](const SZRTPixelHit& hit) {
    return sees(hit.m_nShape) || sees(hit.m_nReflectionShape) || sees(hit.m_nTransmissionShape);
  };
  int32_t nFlagged = 0;
  for (size_t t = 0; t < m_TileRecords.size() && t < m_TileFlags.size(); ++t) {
    const SZRTTileRecord& record = m_TileRecords[t];
    bool bSees = std::any_of(std::begin(record.m_Pixels), std::end(record.m_Pixels), seesHit);
    for (uint16_t i = 0; !bSees && bSamples && i < record.m_nSampleCount && i < record.m_nSampleCapacity; ++i)
      bSees = seesHit(record.m_pSamples[i]);
    if (!bSees) continue;
    m_TileFlags[t] |= nBits;
    ++nFlagged;
  }
  return nFlagged;
}

void CZRayTracer::FlagShapeTiles(CZShape* pShape) {
  // Retrace and antialias again every tile the shape's projected box touches.
  const CZBox3D* pBox = pShape->GetBBox();
  if (!pBox || pBox->IsEmpty() || m_nTilesX <= 0 || m_nTilesY <= 0 || m_nViewport[2] <= 0 ||
      m_nViewport[3] <= 0)
    return;
  SZViewportRect viewport = {m_nViewport[0], m_nViewport[1], m_nViewport[2], m_nViewport[3]};
  int32_t nMin[2], nMax[2];
  if (!ZProjectBoxRect(*pBox, pShape->GetKinematicState(), viewport, m_ViewProjection, nMin, nMax)) return;
  // A box wholly outside the render rectangle must be rejected here, because the clamping below
  // would otherwise move it onto the edge tiles and flag them. The rectangle's bounds are
  // inclusive.
  if (nMax[0] < m_nRenderRect[0] || nMin[0] > m_nRenderRect[1] || nMax[1] < m_nRenderRect[2] ||
      nMin[1] > m_nRenderRect[3])
    return;
  // Maps a pixel to a tile counted from the rectangle's first pixel: nFirst + kTileSize falls in
  // tile 1. Pixels beyond either edge clamp to the first or last tile, so a partly visible box
  // flags just the part inside.
  auto tile = [&](int32_t nPixel, int32_t nFirst, int32_t nTiles) {
    return std::max(0, std::min(nTiles - 1, (nPixel - nFirst) / kTileSize));
  };
  int32_t tx0 = tile(nMin[0], m_nRenderRect[0], m_nTilesX), tx1 = tile(nMax[0], m_nRenderRect[0], m_nTilesX);
  int32_t ty0 = tile(nMin[1], m_nRenderRect[2], m_nTilesY), ty1 = tile(nMax[1], m_nRenderRect[2], m_nTilesY);
  for (int32_t ty = ty0; ty <= ty1; ++ty)
    for (int32_t tx = tx0; tx <= tx1; ++tx) {
      size_t nTile = static_cast<size_t>(ty) * m_nTilesX + tx;
      if (nTile < m_TileFlags.size()) m_TileFlags[nTile] |= kZRTTileRetrace | kZRTTileAntialias;
    }
}

void CZRayTracer::BuildMeshes() {
  FreeMeshes();
  for (CZRTShape* pShape : m_Shapes) {
    CZMeshSurface* pMesh = pShape->GetMesh();
    if (!pMesh) continue;
    CZRTMesh* pFound = nullptr;
    // A mesh with a single owner cannot be in the list already, so the linear search is spared. If
    // shapes 0 and 2 share mesh A and shape 1 uses B, the groups are A with 0 and 2, and B with 1.
    if (pMesh->GetOwnerCount() > 1) {
      for (size_t i = m_Meshes.size(); i-- > 0;) {
        if (m_Meshes[i]->m_pMesh == pMesh) {
          pFound = m_Meshes[i];
          break;
        }
      }
    }
    if (!pFound) {
      pFound = new CZRTMesh(pMesh);
      m_Meshes.push_back(pFound);
    }
    pFound->m_Shapes.push_back(pShape);
  }
  m_nMeshCount = static_cast<int32_t>(m_Meshes.size());
}

void CZRayTracer::RecordShapeStates() {
  for (CZRTShape* pShape : m_Shapes) {
    CZKinematicStateBase* pState = pShape->GetState();
    pShape->m_nStateCount = pState ? pState->GetChangeCounter() : 0;
  }
  m_bRedo[kZRTRedoStatesUnrecorded] = false;
}

// ---------------------------------------------------------------- materials of the shapes

void CZRayTracer::RebindMaterials(bool bNoCreate) {
  // While a shape rebuild is pending nothing is done and the materials flag stays as it is, so the
  // rebinding is still due afterwards.
  if (m_bRedo[kZRTRedoShapes]) return;
  for (CZRTMaterial* pEntry : m_Materials) pEntry->m_bRebind = true;
  CZMaterial* pDefault = GetDefaultMaterial();
  for (CZRTShape* pShape : m_Shapes) {
    CZShape* pScene = pShape->GetShape();
    if (!pScene) continue;
    CZMaterial* pMaterial = pScene->GetShapeMaterial();
    if (!pMaterial) pMaterial = pDefault;
    if (!pShape->m_pMaterial || pShape->m_pMaterial->GetSceneMaterial() != pMaterial) {
      pShape->SetMaterial(GetMaterial(pMaterial));
      // The stamp -1 voids what was recorded for the former material; ClassifyShapes writes the
      // current one.
      pShape->m_nMaterialStamp = -1;
    }
    CZRTMaterial* pEntry = pShape->m_pMaterial;
    if (pEntry && pEntry->m_bRebind && pEntry->GetSceneMaterial()) {
      bool bHadTexture = pEntry->GetTexture() != nullptr;
      pEntry->BindTexture(*this, bNoCreate);
      // Losing a texture changes how the shape is classified even though its material is the same,
      // so the stamp is voided here as well.
      if (bHadTexture && !pEntry->GetTexture()) pShape->m_nMaterialStamp = -1;
    }
  }
  // Released only after the loop, when every shape has its final entry; earlier, an entry could
  // still be in use by a shape not yet visited.
  ReleaseUnusedMaterials();
  if (!bNoCreate) ReleaseUnusedTextures();
  m_bRedo[kZRTRedoMaterials] = false;
}

void CZRayTracer::ClassifyShapes() {
  for (CZRTShape* pShape : m_Shapes) {
    CZRTMaterial* pEntry = pShape->m_pMaterial;
    CZMaterial* pMaterial = pEntry ? pEntry->GetSceneMaterial() : nullptr;
    const CZRTTexture* pTexture = pEntry ? pEntry->GetTexture() : nullptr;
    // The old value is saved before the next line overwrites it, so m_bWasTextured tells what the
    // previous classification found.
    pShape->m_bWasTextured = pShape->m_bTextured;
    pShape->m_bTextured = pTexture && pTexture->IsImageBased() && pTexture->HasPixels();
    // Image textures are looked up through the hit's texture coordinates.
    pShape->m_bNeedsDerivatives = pShape->m_bTextured;
    pShape->m_bClassified = true;
    pShape->m_nMaterialStamp = pMaterial ? pMaterial->GetChangeStamp() : -1;
  }
}

// ---------------------------------------------------------------- meshes and trees

void CZRayTracer::OpenMeshes() {
  // The flag pairs each BeginAccess with one EndAccess: a second open is ignored, and CloseMeshes
  // does nothing unless an open came first.
  if (m_bMeshesOpen) return;
  for (CZRTMesh* pMesh : m_Meshes) {
    // A geometry that left its shapes since the grouping is not touched.
    if (pMesh->m_pMesh && (pMesh->m_Shapes.empty() || pMesh->m_Shapes[0]->GetMesh() != pMesh->m_pMesh))
      pMesh->m_pMesh = nullptr;
    if (pMesh->m_pMesh) pMesh->m_pMesh->BeginAccess(pMesh->GetAccessWord());
  }
  m_bMeshesOpen = true;
}

void CZRayTracer::CloseMeshes() {
  if (!m_bMeshesOpen) return;
  for (CZRTMesh* pMesh : m_Meshes)
    if (pMesh->m_pMesh) pMesh->m_pMesh->EndAccess();
  m_bMeshesOpen = false;
}

// Builds the trees of all meshes still attached to their first shape, in parallel if there are
// per-thread data sets and otherwise in one pass over the single task data. Both ways run the same
// lambda; the statistics are merged once the work is done.
void CZRayTracer::BuildMeshTrees() {
  m_MeshTreeParams.SetMeshDefaults();
  m_MeshBuildStats.Reset();
  std::vector<CZMeshSurface*> meshes;
  meshes.reserve(m_Meshes.size());
  for (CZRTMesh* pMesh : m_Meshes) {
    if (pMesh->m_pMesh && !pMesh->m_Shapes.empty() && pMesh->m_Shapes[0]->GetMesh() == pMesh->m_pMesh)
      meshes.push_back(pMesh->m_pMesh);
  }
  const SZKdTreeBuildParams params = m_MeshTreeParams;
  auto build = [&](CZRTTaskData_UpdateMeshKdTrees& data, long nBegin, long nEnd) {
    uint32_t nLargest = 0;
    for (long i = nBegin; i < nEnd; ++i)
      nLargest = std::max(nLargest, static_cast<uint32_t>(ZMeshItemCount(*meshes[i])));
    // The buffers are sized once for the largest mesh of the range: meshes of 200, 5000 and 70
    // items reserve for 5000. If that fails, the shared flag is raised and the range's meshes are
    // left without a build.
    if (data.m_BuildBuffers.m_nCapacity < nLargest &&
        !data.m_BuildBuffers.Reserve(nullptr, nLargest, ZKdTreeAutoDepth(nLargest))) {
      m_bTaskFailed.store(true, std::memory_order_relaxed);
      return;
    }
    for (long i = nBegin; i < nEnd; ++i)
      meshes[i]->SetKdTreeParams(true, &params, &data.m_BuildBuffers, &data.m_BuildStats);
  };
  long nMeshes = static_cast<long>(meshes.size());
  if (m_pTaskDataSets) {
    CZRTTaskDataSet_UpdateMeshKdTrees& set = m_pTaskDataSets->m_UpdateMeshKdTrees;
    for (CZRTTaskData_UpdateMeshKdTrees& data : set) data.m_BuildStats.Reset();
    if (nMeshes > 0) {
      m_pArena->execute([&] {
        tbb::task_group_context context;
        tbb::parallel_for(
            tbb::blocked_range<long>(0, nMeshes, 1),
            [&](const tbb::blocked_range<long>& range) { build(set.local(), range.begin(), range.end()); },
            tbb::auto_partitioner(), context);
      });
    }
    for (CZRTTaskData_UpdateMeshKdTrees& data : set) m_MeshBuildStats.Merge(data.m_BuildStats, false);
    // The build buffers are large; the next build makes its own.
    set.clear();
  } else if (m_pSingleTaskData) {
    CZRTTaskData_UpdateMeshKdTrees& data = m_pSingleTaskData->m_UpdateMeshKdTrees;
    data.m_BuildStats.Reset();
    build(data, 0, nMeshes);
    m_MeshBuildStats.Merge(data.m_BuildStats, false);
    data.m_BuildBuffers.Free();
  }
  // Derived figures need the complete totals, so this follows the last merge.
  m_MeshBuildStats.ComputeDerived();
  m_nMaxMeshTreeDepth = 0;
  for (CZMeshSurface* pMesh : meshes) {
    if (const CZKdTree* pTree = pMesh->GetKdTree().GetCurrentTree(*pMesh))
      m_nMaxMeshTreeDepth = std::max(m_nMaxMeshTreeDepth, pTree->GetDepth());
  }
}

void CZRayTracer::BuildSceneTree() {
  if (!m_pSceneHost) {
    // The host keeps a pointer to m_Shapes itself, so it is made once and follows later changes to
    // the list.
    m_pSceneHost.reset(new CZRTSceneHost(&m_Shapes));
    m_SceneTree.InitForItems(nullptr, m_pSceneHost.get());
  }
  std::vector<CZObject*> objects;
  objects.reserve(m_Shapes.size());
  m_SceneItemShapes.clear();
  for (size_t i = 0; i < m_Shapes.size(); ++i) {
    if (!m_Shapes[i]->GetShape() || !m_Shapes[i]->GetMesh()) continue;
    objects.push_back(CZRTSceneHost::ItemOf(i));
    // Kept parallel to objects, since shapes without a mesh are skipped. If shape 1 of four has
    // none, the list is 0, 2, 3, and a hit on item 1 means shape 2.
    m_SceneItemShapes.push_back(static_cast<int32_t>(i));
  }
  uint32_t n = static_cast<uint32_t>(objects.size());
  m_SceneTreeParams.SetItemDefaults(n);
  m_SceneTree.ResetNodes();
  m_SceneBuildStats.Reset();
  if (n > 0) {
    SZKdTreeBuildBuffers buffers;
    // If the buffers cannot be reserved the tree stays reset, and TraceRay then reports a miss for
    // every ray.
    if (buffers.Reserve(nullptr, n, m_SceneTreeParams.m_nMaxDepth))
      m_SceneTree.BuildItemTree(objects.data(), n, m_SceneTreeParams, buffers, &m_SceneBuildStats);
  }
  m_nSceneTreeDepth = m_SceneTree.GetDepth();
}

void CZRayTracer::ComputeSceneMeasures() {
  if (m_SceneTree.IsEmpty()) return;
  CZVector3 size;
  m_SceneTree.GetBox().GetSize(size);
  float fLargest = std::max(size[0], std::max(size[1], size[2]));
  // Written as a negated comparison so that NaN is refused too; the previous measures then stay in
  // force. A largest side of 200 gives 0.0002, 0.02 and a span of 400.
  if (!(fLargest > 0.0f) || !std::isfinite(fLargest)) return;
  m_fEpsilon = 1e-6f * fLargest;
  m_fEpsilon4 = 1e-4f * fLargest;
  m_fSceneSpan = 2.0f * fLargest;
}

// ---------------------------------------------------------------- camera and rays

void CZRayTracer::UpdateCameraFrame() {
  if (!m_pCamera) return;
  if (m_nViewport[2] > 0 && m_nViewport[3] > 0) {
    SZViewportRect viewport = {m_nViewport[0], m_nViewport[1], m_nViewport[2], m_nViewport[3]};
    m_ViewProjection = m_pCamera->GetViewProjection(viewport);
    m_InverseViewProjection = m_pCamera->GetInverseViewProjectionInViewport(viewport);
  }
  CZKinematicStateBase* pState = m_pCamera->GetKinematicState();
  m_vEye = pState ? pState->GetPosition() : CZVector3(0.0f, 0.0f, 0.0f);
  int32_t nOld[4] = {m_nRenderRect[0], m_nRenderRect[1], m_nRenderRect[2], m_nRenderRect[3]};
  // The old rectangle is copied first because this call overwrites it, and the comparison decides
  // whether the tile grid must be rebuilt.
  ComputeRenderRect();
  // A rectangle that moved needs tiles of its own, traced from nothing.
  if (std::equal(nOld, nOld + 4, m_nRenderRect)) return;
  BuildTileGrid();
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  Mark(kZRTRedoToneData);
  ClearPartialFlags();
}

void CZRayTracer::ComputeRenderRect() {
  // Bounds are inclusive, so 0 to -1 is the empty rectangle, and each early return leaves it that
  // way with a pixel count of zero.
  m_nRenderRect[0] = m_nRenderRect[2] = 0;
  m_nRenderRect[1] = m_nRenderRect[3] = -1;
  m_Stats.m_nRenderPixels = 0;
  if (!m_pImage || m_nWidth <= 0 || m_nHeight <= 0) return;
  int32_t x0 = 0, x1 = m_nWidth - 1, y0 = 0, y1 = m_nHeight - 1;
  if (CZClipBox* pClipBox = m_pCamera ? m_pCamera->GetClipBox() : nullptr) {
    // Only what the clip box covers is traced; a box that projects to
    // nothing leaves nothing.
    SZViewportRect viewport = {m_nViewport[0], m_nViewport[1], m_nViewport[2], m_nViewport[3]};
    pClipBox->ComputeClipRect(viewport, m_pCamera);
    int32_t c[4];
    if (!pClipBox->GetClipRect(c[0], c[1], c[2], c[3])) return;
    x0 = std::max(x0, c[0]);
    x1 = std::min(x1, c[1]);
    y0 = std::max(y0, c[2]);
    y1 = std::min(y1, c[3]);
    if (x0 > x1 || y0 > y1) return;
  }
  m_nRenderRect[0] = x0;
  m_nRenderRect[1] = x1;
  m_nRenderRect[2] = y0;
  m_nRenderRect[3] = y1;
  // The cast widens the product before it can overflow. Columns 100 to 299 and rows 50 to 149 give
  // 200 * 100 = 20000 pixels.
  m_Stats.m_nRenderPixels = static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1);
}

// Unprojects three image corners into two spans and a corner offset from the eye. Ray row 0
// corresponds to window row h - 1, and the y span runs towards window row 0. The inverse matrix
// and the eye must be current.
void CZRayTracer::ComputeRayFrame() {
  if (m_nWidth <= 0 || m_nHeight <= 0) return;
  SZViewportRect viewport = {m_nViewport[0], m_nViewport[1], m_nViewport[2], m_nViewport[3]};
  float w = static_cast<float>(m_nWidth), h = static_cast<float>(m_nHeight);
  CZVector3 A, B, C;
  ZUnprojectWindowPoint(0.0f, h - 1.0f, viewport, m_InverseViewProjection, A);
  ZUnprojectWindowPoint(w - 1.0f, h - 1.0f, viewport, m_InverseViewProjection, B);
  ZUnprojectWindowPoint(0.0f, 0.0f, viewport, m_InverseViewProjection, C);
  m_vSpanX = B - A;
  m_vSpanY = C - A;
  m_vCorner = A - m_vEye;
  // An orthographic view has no common ray origin: every ray starts on the
  // near plane under its pixel and looks along the view axis (y up cross x
  // right, away from the viewer).
  m_bOrthographicRays = m_pCamera && m_pCamera->IsOrthographic();
  m_vViewAxis.SetCross(m_vSpanY, m_vSpanX);
  float fAxis = m_vViewAxis.Length();
  // An axis of zero length cannot be normalised, as in an image one pixel wide, where A and B
  // coincide and the x span vanishes. Rays then start at the eye.
  if (fAxis > 0.0f && std::isfinite(fAxis))
    m_vViewAxis = m_vViewAxis / fAxis;
  else
    m_bOrthographicRays = false;
}

void CZRayTracer::MakeCameraRay(float x, float y, float ox, float oy, SZRay& ray) const {
  float w = static_cast<float>(std::max(m_nWidth, 1)), h = static_cast<float>(std::max(m_nHeight, 1));
  // Offsets within the pixel are added before scaling: x = 49 with ox = 0.5 in an image 100 wide
  // goes 0.495 along the x span.
  CZVector3 d = m_vCorner + m_vSpanX * ((x + ox) / w) + m_vSpanY * ((y + oy) / h);
  if (m_bOrthographicRays) {
    // The corner had the eye subtracted, so adding it back gives the unprojected point under the
    // pixel.
    ray.m_Origin = m_vEye + d;
    ray.SetDirection(m_vViewAxis, true);
  } else {
    ray.m_Origin = m_vEye;
    ray.SetDirection(d, true);
  }
  ray.m_fTMin = 0.0f;
  ray.m_fTMax = FLT_MAX;
  ray.m_fNearest = FLT_MAX;
  ray.m_nLeaveObject = -1;
  ray.m_nLeaveFace = -1;
  ray.m_nCullMode = kZCullFront;
}

void CZRayTracer::ComputeRayDifferentialRays(const SZRay& ray, CZVector3& originX, CZVector3& directionX,
                                             CZVector3& originY, CZVector3& directionY) const {
  const CZVector3& d = ray.m_Direction;
  float L = ray.m_fLength > 0.0f ? ray.m_fLength : 1.0f;
  float w = static_cast<float>(std::max(m_nWidth, 1)), h = static_cast<float>(std::max(m_nHeight, 1));
  if (m_bOrthographicRays) {
    // Parallel rays one pixel over.
    originX = ray.m_Origin + m_vSpanX / w;
    originY = ray.m_Origin + m_vSpanY / h;
    directionX = directionY = d;
    return;
  }
  originX = originY = ray.m_Origin;
  // First-order change of a normalised direction: the part of the span along d is removed, and the
  // rest is divided by the image width and the unnormalised length. With d = (0, 0, -1), a span of
  // (2, 0, 0), w = 100 and L = 1, x shifts by 0.02.
  directionX = d + (m_vSpanX - d * m_vSpanX.Dot(d)) / (w * L);
  directionY = d + (m_vSpanY - d * m_vSpanY.Dot(d)) / (h * L);
}

void CZRayTracer::ComputeSurface(int32_t nShape, const SZRayHit& hit, const SZRay& ray, bool bCameraRay,
                                 SZRTSurface& out) const {
  out = SZRTSurface();
  if (nShape < 0 || static_cast<size_t>(nShape) >= m_Shapes.size()) return;
  const CZRTShape* pShape = m_Shapes[nShape];
  CZMeshSurface* pMesh = pShape->GetMesh();
  if (!pMesh) return;
  // Set by ClassifyShapes, which must therefore run before surfaces are computed, or textured
  // shapes get no derivatives.
  bool bDerivatives = pShape->m_bNeedsDerivatives;
  SZSurfacePoint point;
  pMesh->ComputeHitSurface(hit, ray, bDerivatives, bDerivatives, pShape->GetState(), point);
  out.m_Position = point.m_Position;
  out.m_ShadingNormal = point.m_ShadingNormal;
  out.m_GeometricNormal = point.m_GeometricNormal;
  out.m_fU = point.m_TexCoord.m_fXY[0];
  out.m_fV = point.m_TexCoord.m_fXY[1];
  out.m_dPdu = point.m_dPdu;
  out.m_dPdv = point.m_dPdv;
  out.m_bNoDifferentials = true;
  // The neighbouring rays are derived from the camera's pixel spans, so they make sense only for a
  // ray that came from the camera.
  if (bDerivatives && bCameraRay) {
    CZVector3 ox, dx, oy, dy;
    ComputeRayDifferentialRays(ray, ox, dx, oy, dy);
    ZComputeRayDifferentials(out, ox, dx, oy, dy, true);
  }
}

// Finds the nearest hit and names its shape; nShape is -1 whenever the result is false. The method
// is const and keeps its working state in the caller's traversal data. With an empty tree, hit is
// left untouched.
bool CZRayTracer::TraceRay(SZRay& ray, CZRTTaskData_Traversal& traversal, SZRayHit& hit, int32_t& nShape,
                           SZRTSurface* pSurface, bool bCameraRay) const {
  nShape = -1;
  if (m_SceneTree.IsEmpty()) return false;
  hit = SZRayHit();
  if (!m_SceneTree.IntersectNearest(ray, false, traversal.m_Query, &hit)) return false;
  if (hit.m_nObject >= m_SceneItemShapes.size()) return false;
  nShape = m_SceneItemShapes[hit.m_nObject];
  if (pSurface) ComputeSurface(nShape, hit, ray, bCameraRay, *pSurface);
  return true;
}
