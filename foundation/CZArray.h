// A minimal array reallocated to its exact size on every insertion: no
// capacity, no allocator, no virtual table.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"

class CZArray {
 public:
  CZArray() : m_pElems(nullptr), m_nNbElems(0) {}
  ~CZArray() { Free(); }
  CZArray(const CZArray&) = delete;
  CZArray& operator=(const CZArray&) = delete;

  // Deletes the buffer and sets the count to 0.
  void Free();
  int FindPtr(const void* p) const;
  int FindInt(int32_t n) const;
  int RemoveAt(int nIndex);
  void InsertGap(int n, int nIndex);
  void InsertSortedInt(int32_t nValue, bool bUnique, int* pOutIndex = nullptr);
  void SetAt(int nIndex, SZUArrayElem value) { m_pElems[nIndex] = value; }
  void Append(SZUArrayElem value, int* pOutIndex = nullptr);
  void AppendPtr(void* p, int* pOutIndex = nullptr);
  void AppendInt(int32_t n, int* pOutIndex = nullptr);

  int GetCount() const { return m_nNbElems; }
  SZUArrayElem& operator[](int i) { return m_pElems[i]; }
  const SZUArrayElem& operator[](int i) const { return m_pElems[i]; }

 protected:
  SZUArrayElem* m_pElems;
  int32_t m_nNbElems;
};

// CZArray of pointers to single objects of type T; DeleteAllAndFree deletes them.
template <class T>
class CZPtrArray : public CZArray {
 public:
  T* GetAt(int i) const { return static_cast<T*>(m_pElems[i].m_pPtr); }
  void SetAt(int i, T* p) { m_pElems[i].m_pPtr = p; }
  void Append(T* p, int* pOutIndex = nullptr) { AppendPtr(p, pOutIndex); }
  int Find(const T* p) const { return FindPtr(p); }
  void DeleteAllAndFree() {
    for (int i = 0; i < m_nNbElems; ++i) delete GetAt(i);
    Free();
  }
};

class CZDownloaderZWS;
typedef CZPtrArray<CZDownloaderZWS> CZDownloaderPtrArray;
typedef CZPtrArray<CZVector3> CZVector3PtrArray;
