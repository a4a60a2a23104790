// The framework's registered geometries, found by name, and the bookkeeping that
// keeps deformers and copy-geometry processors consistent while a geometry is
// animated.
#pragma once

#include "CZArray.h"

class CZDataMap;
class CZEntity;
class CZIOEntity;
class CZProcessor;
class IZUniverseMgr;

class CZGeomModelingMgr {
 public:
  CZGeomModelingMgr() : m_pFramework(nullptr) {}
  virtual ~CZGeomModelingMgr() {}
  CZGeomModelingMgr(const CZGeomModelingMgr&) = delete;
  CZGeomModelingMgr& operator=(const CZGeomModelingMgr&) = delete;

  void Bind(IZUniverseMgr* pFramework) { m_pFramework = pFramework; }
  void Unbind() { m_pFramework = nullptr; }
  void Clear() { m_Geometries.Free(); }

  void AddGeometry(CZDataMap* pGeometry) { m_Geometries.Append(pGeometry); }
  void RemoveGeometry(CZDataMap* pGeometry);
  // Null for a null or empty name; only geometries that keep their names in streams match.
  CZDataMap* FindGeometryByName(const char* szName) const;

  // Called when a processor is added enabled, enabled, disabled or removed.
  void RecordProcessor(CZProcessor* pProcessor);
  void ForgetProcessor(CZProcessor* pProcessor);
  // Every writer and reader processor of the entity must evaluate again.
  void FlagDependentsPending(CZEntity* pEntity);

  // The geometry whose switching the processor takes part in, or null.
  static CZIOEntity* GetSwitchTarget(CZProcessor* pProcessor);
  const CZPtrArray<CZDataMap>& GetGeometries() const { return m_Geometries; }
  // The page's switch for sharing geometries between shapes; kept for the page only.
  void SetGeometrySharing(bool bOn) { m_bGeometrySharing = bOn; }
  bool IsGeometrySharing() const { return m_bGeometrySharing; }

 private:
  IZUniverseMgr* m_pFramework;         // not owned
  CZPtrArray<CZDataMap> m_Geometries;  // class 22 and derived, not owned
  bool m_bGeometrySharing = false;
};
