// Keyed map of point lists, one point per vertex of the animated geometry:
// a key is applied to the geometry's vertex positions in index order, and
// between keys the positions morph.
#pragma once

#include "CZArray.h"
#include "CZKeyedAnimMap.h"

constexpr int32_t kZClassKeyedAnimMapGeom = 140;
constexpr int32_t kZClassGeometryEntity = 22;

// The geometry's parameters the map writes through: one vertex position
// (its element count is the vertex count) and the whole position list.
constexpr int32_t kZParamGeomVertexPosition = 10300002;
constexpr int32_t kZParamGeomVertexPositions = 10300006;

class CZKeyedAnimMap_Geom : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapGeom, CZKeyedAnimMap)
 public:
  CZKeyedAnimMap_Geom() {}
  ~CZKeyedAnimMap_Geom() override;

  void Reset() override;
  int GetChunkTag() const override { return 20102; }
  int GetChunkVersion() const override { return 20103; }
  uint32_t GetParamType(int32_t nParamID) override;
  void GetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3PtrArray& out) override;
  void SetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                      const CZVector3PtrArray& value) override;

  CZAnimKey* CreateKey() override { return new CZAnimKey_Geom(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }

  // Write into the geometry's vertex positions (added to them when relative);
  // nothing without keys or for a key that holds no points of its own.
  void ApplyAt(float fTime, int nKind, int nPreMode, int nPostMode, bool bRelative, CZEntity* pGeometry);
  void ApplyFirst(bool bRelative, CZEntity* pGeometry);
  void ApplyLast(bool bRelative, CZEntity* pGeometry);
  void ApplyKey(int nIndex, bool bRelative, CZEntity* pGeometry);
  void Morph(int nIndex, float w, bool bRelative, CZEntity* pGeometry);

  CZAnimKey_Geom* GetGeomKey(int nIndex) const { return static_cast<CZAnimKey_Geom*>(GetKey(nIndex)); }

 private:
  CZAnimKey_Geom* KeyAt(int i) const { return static_cast<CZAnimKey_Geom*>(m_aKeys.GetAt(i)); }
  // Sizes the reused position list to n entries.
  void SizeScratch(int32_t n);
  // Adds the geometry's current positions and writes the list.
  void Write(bool bRelative, CZEntity* pGeometry);

  CZVector3PtrArray m_Scratch;  // owned vectors, reused between samples
  CZVector3PtrArray m_Current;  // owned vectors: the positions a relative write adds to
};
