// Growable arrays of cells with a capacity, an optional allocation strategy and
// a virtual element comparison. They grow by exactly what is asked, never by doubling.
#pragma once

#include <cstdint>

class CZAllocator;

// One array cell: a pointer, a signed 32-bit integer or a 32-bit float.
// Pointer-sized so that it can hold a pointer on 64-bit builds.
union tagSZUArrayElem {
  void* m_pPtr;
  int32_t m_nInt;
  float m_fFloat;
};
typedef tagSZUArrayElem SZUArrayElem;

class CZFlexArray {
 public:
  CZFlexArray() : m_pElems(nullptr), m_nNbElems(0), m_nCapacity(0), m_pAllocator(nullptr) {}
  explicit CZFlexArray(CZAllocator* pAllocator)
      : m_pElems(nullptr), m_nNbElems(0), m_nCapacity(0), m_pAllocator(pAllocator) {}
  ~CZFlexArray() { FreeBuffer(); }
  CZFlexArray(const CZFlexArray&) = delete;
  CZFlexArray& operator=(const CZFlexArray&) = delete;

  // -1, 0 or 1. The base compares the cells as signed 32-bit integers.
  virtual int Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const;

  int FindPtr(const void* p) const;
  int FindInt(int32_t n) const;
  // Sorts the cells nFirst..nLast (inclusive) by Compare; not stable.
  void QuickSort(int nFirst, int nLast);
  void Sort() { QuickSort(0, m_nNbElems - 1); }
  // Removes the cell at a valid index; returns the new count. The buffer is kept.
  int RemoveAt(int nIndex);
  // Makes room for n more cells.
  void Reserve(int n);
  // Opens n uninitialised cells at nIndex (0 <= nIndex <= count); ignored otherwise.
  void InsertGap(int n, int nIndex);
  void InsertSortedFloat(float fValue, bool bUnique, int* pOutIndex = nullptr);
  // Appends unless present; the out index is then -1.
  void AppendPtrUnique(void* p, int* pOutIndex = nullptr);

  void AppendPtr(void* p);
  void AppendInt(int32_t n);
  void AppendFloat(float f);
  // Empties the array, keeping its buffer.
  void RemoveAll() { m_nNbElems = 0; }
  // Frees the buffer and zeroes every field, as destruction does: owners use it
  // to empty a member array in place; the array stays usable (without allocator).
  void FreeBuffer();

  int GetCount() const { return m_nNbElems; }
  int GetCapacity() const { return m_nCapacity; }
  bool IsEmpty() const { return m_nNbElems == 0; }
  SZUArrayElem* GetElems() { return m_pElems; }
  const SZUArrayElem* GetElems() const { return m_pElems; }
  SZUArrayElem& operator[](int i) { return m_pElems[i]; }
  const SZUArrayElem& operator[](int i) const { return m_pElems[i]; }
  // Points the emptied array at nCapacity cells of someone else's block (a block
  // shared by many small lists, which must outlive the array while it points there):
  // the array frees nothing of it and moves to cells of its own when it must grow.
  void BorrowCells(SZUArrayElem* pCells, int nCapacity);
  bool IsBorrowingCells() const;
  void SetAllocator(CZAllocator* pAllocator) { m_pAllocator = pAllocator; }
  CZAllocator* GetAllocator() const { return m_pAllocator; }

 protected:
  SZUArrayElem* m_pElems;
  int32_t m_nNbElems;
  int32_t m_nCapacity;
  CZAllocator* m_pAllocator;

 private:
  SZUArrayElem* AllocCells(int n);
  void FreeCells(SZUArrayElem* p, int nCapacity);
};

// Array of pointers to T; the array never owns what its cells point to.
template <class T>
class CZPtrFArray : public CZFlexArray {
 public:
  CZPtrFArray() {}
  explicit CZPtrFArray(CZAllocator* pAllocator) : CZFlexArray(pAllocator) {}

  T* GetAt(int i) const { return static_cast<T*>(m_pElems[i].m_pPtr); }
  void SetAt(int i, T* p) { m_pElems[i].m_pPtr = p; }
  void Append(T* p) { AppendPtr(p); }
  void Insert(int nIndex, T* p) {
    InsertGap(1, nIndex);
    if (nIndex >= 0 && nIndex < m_nNbElems) m_pElems[nIndex].m_pPtr = p;
  }
  int Find(const T* p) const { return FindPtr(p); }
  bool Contains(const T* p) const { return FindPtr(p) >= 0; }
  bool Remove(const T* p) {
    int i = FindPtr(p);
    if (i < 0) return false;
    RemoveAt(i);
    return true;
  }
  T* GetLast() const { return m_nNbElems > 0 ? GetAt(m_nNbElems - 1) : nullptr; }
};

// Array of 32-bit values of type T (int32_t, uint32_t, float or bool).
template <class T>
class CZValueFArray : public CZFlexArray {
 public:
  CZValueFArray() {}
  explicit CZValueFArray(CZAllocator* pAllocator) : CZFlexArray(pAllocator) {}

  T GetAt(int i) const { return Get(m_pElems[i]); }
  void SetAt(int i, T v) { Put(m_pElems[i], v); }
  void Append(T v) {
    // Within the capacity the cell is written in place: lists sized first
    // (Reserve) and then filled one by one pay no call per value.
    if (m_nNbElems < m_nCapacity) {
      Put(m_pElems[m_nNbElems++], v);
      return;
    }
    InsertGap(1, m_nNbElems);
    Put(m_pElems[m_nNbElems - 1], v);
  }
  void Insert(int nIndex, T v) {
    InsertGap(1, nIndex);
    if (nIndex >= 0 && nIndex < m_nNbElems) Put(m_pElems[nIndex], v);
  }
  int Find(T v) const {
    for (int i = 0; i < m_nNbElems; ++i)
      if (Get(m_pElems[i]) == v) return i;
    return -1;
  }

 private:
  static T Get(const SZUArrayElem& e);
  static void Put(SZUArrayElem& e, T v);
};

template <>
inline int32_t CZValueFArray<int32_t>::Get(const SZUArrayElem& e) {
  return e.m_nInt;
}
template <>
inline void CZValueFArray<int32_t>::Put(SZUArrayElem& e, int32_t v) {
  e.m_pPtr = nullptr;
  e.m_nInt = v;
}
template <>
inline uint32_t CZValueFArray<uint32_t>::Get(const SZUArrayElem& e) {
  return static_cast<uint32_t>(e.m_nInt);
}
template <>
inline void CZValueFArray<uint32_t>::Put(SZUArrayElem& e, uint32_t v) {
  e.m_pPtr = nullptr;
  e.m_nInt = static_cast<int32_t>(v);
}
template <>
inline float CZValueFArray<float>::Get(const SZUArrayElem& e) {
  return e.m_fFloat;
}
template <>
inline void CZValueFArray<float>::Put(SZUArrayElem& e, float v) {
  e.m_pPtr = nullptr;
  e.m_fFloat = v;
}
template <>
inline bool CZValueFArray<bool>::Get(const SZUArrayElem& e) {
  return e.m_nInt != 0;
}
template <>
inline void CZValueFArray<bool>::Put(SZUArrayElem& e, bool v) {
  e.m_pPtr = nullptr;
  e.m_nInt = v ? 1 : 0;
}

// Arrays of values, named after the value they hold.
typedef CZValueFArray<int32_t> CZIntFArray;
typedef CZValueFArray<int32_t> CZLongFArray;
typedef CZValueFArray<uint32_t> CZULongFArray;
typedef CZValueFArray<bool> CZBoolFArray;
typedef CZValueFArray<float> CZFloatFArray;
typedef CZValueFArray<float> CZTimeFArray;
typedef CZValueFArray<int32_t> CZParamIDFArray;
typedef CZValueFArray<int32_t> CZKeyboardKeyIDFArray;
typedef CZValueFArray<uint32_t> CZGeometryAccessFArray;

// Arrays of pointers, named after the pointed-to type. The types belong to
// later subsystems; only their names are needed here.
class CZActionItem;
class CZAction;
class CZBehavior;
class CZBox3D;
class CZCompositeObject;
class CZConstraint;
class CZCtrlPntBucket;
class CZCurveCnsedObjInfo;
class CZCustomParamInfo;
class CZDataMap;
class CZDownloadRequest;
class CZDownloadRequester;
struct SZEntityAddr;
class CZEntity;
class CZGeometry;
class CZIOEntity;
class CZIndexAngle;
class CZKSManipRecord;
class CZFullKS;
class CZKeyDownInfo;
class CZLinkedCamera;
class CZMouseSensor;
class CZOBBNode;
class CZPDGNode;
class CZProcessor;
class CZProperty;
class CZQuat;
class CZRTLight;
class CZRTMaterial;
class CZRTMesh;
class CZRTShape;
class CZRTTexture;
class CZSensor;
class CZShader;
class CZShape;
class CZTriggerInfo;
class CZUniverseEventInfo;
class CZVector3;
class IZRealTimeTimerTarget;

typedef CZPtrFArray<CZActionItem> CZActionItemPtrFArray;
typedef CZPtrFArray<CZAction> CZActionPtrFArray;
typedef CZPtrFArray<CZBehavior> CZBehaviorPtrFArray;
typedef CZPtrFArray<CZBox3D> CZBox3DPtrFArray;
typedef CZPtrFArray<char> CZCharPtrFArray;
typedef CZPtrFArray<CZCompositeObject> CZCompositePtrFArray;
typedef CZPtrFArray<CZConstraint> CZConstraintPtrFArray;
typedef CZPtrFArray<CZCtrlPntBucket> CZCtrlPntBucketPtrFArray;
typedef CZPtrFArray<CZCurveCnsedObjInfo> CZCurveCnsedObjInfoPtrFArray;
typedef CZPtrFArray<CZCustomParamInfo> CZCustomParamInfoPtrFArray;
typedef CZPtrFArray<CZDataMap> CZDataMapPtrFArray;
typedef CZPtrFArray<CZDownloadRequest> CZDownloadRequestPtrFArray;
typedef CZPtrFArray<CZDownloadRequester> CZDownloadRequesterPtrFArray;
typedef CZPtrFArray<SZEntityAddr> CZEntityAddrPtrFArray;
typedef CZPtrFArray<CZEntity> CZEntityPtrFArray;
typedef CZPtrFArray<CZGeometry> CZGeometryPtrFArray;
typedef CZPtrFArray<CZIOEntity> CZIOEntityPtrFArray;
typedef CZPtrFArray<CZIndexAngle> CZIndexAnglePtrFArray;
typedef CZPtrFArray<CZKSManipRecord> CZKSManipRecordPtrFArray;
typedef CZPtrFArray<CZFullKS> CZKSPtrFArray;
typedef CZPtrFArray<CZKeyDownInfo> CZKeyDownInfoPtrFArray;
typedef CZPtrFArray<CZLinkedCamera> CZLinkedCameraPtrFArray;
typedef CZPtrFArray<CZMouseSensor> CZMouseSensorPtrFArray;
typedef CZPtrFArray<CZOBBNode> CZOBBNodePtrFArray;
typedef CZPtrFArray<CZPDGNode> CZPDGNodePtrFArray;
typedef CZPtrFArray<CZProcessor> CZProcessorPtrFArray;
typedef CZPtrFArray<CZProperty> CZPropertyPtrFArray;
typedef CZPtrFArray<CZQuat> CZQuatPtrFArray;
typedef CZPtrFArray<CZRTLight> CZRTLightPtrFArray;
typedef CZPtrFArray<CZRTMaterial> CZRTMaterialPtrFArray;
typedef CZPtrFArray<CZRTMesh> CZRTMeshPtrFArray;
typedef CZPtrFArray<CZRTShape> CZRTShapePtrFArray;
typedef CZPtrFArray<CZRTTexture> CZRTTexturePtrFArray;
typedef CZPtrFArray<CZSensor> CZSensorPtrFArray;
typedef CZPtrFArray<CZShader> CZShaderPtrFArray;
typedef CZPtrFArray<CZShape> CZShapePtrFArray;
typedef CZPtrFArray<CZTriggerInfo> CZTriggerInfoPtrFArray;
typedef CZPtrFArray<CZUniverseEventInfo> CZUniverseEventInfoPtrFArray;
typedef CZPtrFArray<CZVector3> CZVector3PtrFArray;
typedef CZPtrFArray<IZRealTimeTimerTarget> CZTimerTargetFArray;
