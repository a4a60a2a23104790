// The framework's lists of keyed animation maps and animation drivers.
#pragma once

#include "CZArray.h"

class CZDataMap;
class CZProcessor;

class CZAnimationMgr {
 public:
  CZAnimationMgr() {}
  virtual ~CZAnimationMgr() {}
  CZAnimationMgr(const CZAnimationMgr&) = delete;
  CZAnimationMgr& operator=(const CZAnimationMgr&) = delete;

  void AddKeyedMap(CZDataMap* pMap) { m_KeyedMaps.Append(pMap); }
  void RemoveKeyedMap(CZDataMap* pMap) { RemoveFirst(m_KeyedMaps, pMap); }
  void AddAnimProcessor(CZProcessor* pDriver) { m_AnimProcessors.Append(pDriver); }
  void RemoveAnimProcessor(CZProcessor* pDriver) { RemoveFirst(m_AnimProcessors, pDriver); }

  const CZPtrArray<CZDataMap>& GetKeyedMaps() const { return m_KeyedMaps; }
  const CZPtrArray<CZProcessor>& GetAnimProcessors() const { return m_AnimProcessors; }

 private:
  template <class T>
  static void RemoveFirst(CZPtrArray<T>& list, T* p) {
    int i = list.Find(p);
    if (i >= 0) list.RemoveAt(i);
  }

  CZPtrArray<CZDataMap> m_KeyedMaps;         // class 131 and derived, not owned
  CZPtrArray<CZProcessor> m_AnimProcessors;  // class 82 and derived, not owned
};
