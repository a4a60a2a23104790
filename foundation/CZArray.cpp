/*
 * A flat array of cells whose buffer holds exactly the counted elements after an insertion.
 * Insertions go through InsertGap, which builds a larger buffer, copies the old cells around the
 * new space and swaps buffers; the caller then fills the space. Removal only shifts cells down and
 * lowers the count.
 */
#include "CZArray.h"

#include <cstdint>
#include <cstring>

void CZArray::Free() {
  if (!m_pElems) return;
  delete[] m_pElems;
  m_pElems = nullptr;
  m_nNbElems = 0;
}

int CZArray::FindPtr(const void* p) const {
  for (int i = 0; i < m_nNbElems; ++i)
    if (m_pElems[i].m_pPtr == p) return i;
  return -1;
}

int CZArray::FindInt(int32_t n) const {
  for (int i = 0; i < m_nNbElems; ++i)
    if (m_pElems[i].m_nInt == n) return i;
  return -1;
}

// Returns the count after the call, which is unchanged for an index out of range. The buffer keeps
// its size until the next insertion replaces it.
int CZArray::RemoveAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_nNbElems) return m_nNbElems;
  std::memmove(m_pElems + nIndex, m_pElems + nIndex + 1,
               static_cast<size_t>(m_nNbElems - nIndex - 1) * sizeof(SZUArrayElem));
  return --m_nNbElems;
}

// Gives the new cells no value. With 3 elements, InsertGap(2, 1) keeps cell 0 and moves cells 1
// and 2 to 3 and 4.
void CZArray::InsertGap(int n, int nIndex) {
  if (n <= 0 || nIndex < 0 || nIndex > m_nNbElems) return;
  // A total past the 32-bit count does not fit: ignored, as out-of-range arguments are.
  if (static_cast<int64_t>(m_nNbElems) + n > INT32_MAX) return;
  SZUArrayElem* pNew = new SZUArrayElem[m_nNbElems + n];
  if (nIndex > 0) std::memcpy(pNew, m_pElems, static_cast<size_t>(nIndex) * sizeof(SZUArrayElem));
  if (m_nNbElems > nIndex)
    std::memcpy(pNew + nIndex + n, m_pElems + nIndex,
                static_cast<size_t>(m_nNbElems - nIndex) * sizeof(SZUArrayElem));
  delete[] m_pElems;
  m_pElems = pNew;
  m_nNbElems += n;
}

// Linear scan that relies on ascending order. Without bUnique, an equal value goes in after the
// existing ones.
void CZArray::InsertSortedInt(int32_t nValue, bool bUnique, int* pOutIndex) {
  int i = 0;
  for (; i < m_nNbElems; ++i) {
    int32_t n = m_pElems[i].m_nInt;
    if (bUnique && n == nValue) {
      if (pOutIndex) *pOutIndex = -1;
      return;
    }
    if (n > nValue) break;
  }
  InsertGap(1, i);
  m_pElems[i].m_pPtr = nullptr;
  m_pElems[i].m_nInt = nValue;
  if (pOutIndex) *pOutIndex = i;
}

void CZArray::Append(SZUArrayElem value, int* pOutIndex) {
  // Taken before InsertGap raises the count, so it is the new element's index.
  if (pOutIndex) *pOutIndex = m_nNbElems;
  InsertGap(1, m_nNbElems);
  m_pElems[m_nNbElems - 1] = value;
}

void CZArray::AppendPtr(void* p, int* pOutIndex) {
  SZUArrayElem e;
  e.m_pPtr = p;
  Append(e, pOutIndex);
}

void CZArray::AppendInt(int32_t n, int* pOutIndex) {
  SZUArrayElem e;
  e.m_pPtr = nullptr;
  e.m_nInt = n;
  Append(e, pOutIndex);
}
