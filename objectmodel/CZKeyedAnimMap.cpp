/*
 * Keeps a list of key objects in time order and, beside it, one memory block with the times,
 * values and handles that sampling reads. Edits change both, then call UpdateFences so that the
 * head used by the search agrees with the new times. Sampling goes through LocateSegment, which
 * relies on FindSegment and the segment it remembers. After a key is moved or changed, the handles
 * around it are refreshed through virtual methods that a typed map overrides, and a successful
 * read ends with a refresh of them all.
 */
#include "CZKeyedAnimMap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZResult.h"
#include "ZScalarHelpers.h"

namespace {

constexpr float kZMostNegativeFloat = -3.4028235e38f;
constexpr float kZLargestFloat = 3.4028235e38f;
constexpr uint32_t kZMapSettingCount = 10;
// The smallest stored key: time and mode.
constexpr int64_t kZMinKeyBytes = 8;

// The range test relies on the three key IDs being consecutive, with the map setting below them
// and the tension above.
bool IsKeyID(int32_t nParamID) {
  return nParamID >= kZParamKey && nParamID <= kZParamKeyValue;
}

}  // namespace

CZKeyedAnimMap::CZKeyedAnimMap(int nValueBytes, int nHandleBytes)
    : m_pRawBlock(nullptr),
      m_nValueBytes(nValueBytes > 0 ? nValueBytes : 0),
      m_nHandleBytes(nHandleBytes > 0 ? nHandleBytes : 0),
      m_nMapSetting(0),
      m_fTension(0.25f) {}

// DeleteKey is pure virtual here and the derived part is already gone, so the keys are deleted
// directly.
CZKeyedAnimMap::~CZKeyedAnimMap() {
  // Keys are deleted by the reset that precedes deletion; any left are freed here.
  for (int i = 0; i < m_aKeys.GetCount(); ++i) delete m_aKeys.GetAt(i);
  m_aKeys.Free();
  FreeKeyBlock();
}

void CZKeyedAnimMap::FreeKeyBlock() {
  ::operator delete(m_pRawBlock);
  m_pRawBlock = nullptr;
  // The fresh head counts no keys, and its NaN bounds match no time, so a later search cannot be
  // answered from the freed block.
  m_Head = SZSampleHead();
}

// Keys added one at a time grow the room to 4, 8, 16 and so on; without bGrow the room is just
// nCount. It never shrinks here.
void CZKeyedAnimMap::ReserveKeyBlock(int nCount, bool bGrow) {
  const int nOld = m_Head.m_nCapacity;
  if (nCount <= nOld) return;
  int nCapacity = nCount;
  // Keys appended one by one double the room rather than copy it per key.
  if (bGrow && nOld <= INT_MAX / 2) nCapacity = std::max(nCount, std::max(4, nOld * 2));
  const size_t nValue = static_cast<size_t>(m_nValueBytes), nHandle = static_cast<size_t>(m_nHandleBytes);
  const size_t nCap = static_cast<size_t>(nCapacity);
  // For example, room for 20 keys with 12 value bytes each takes 80 bytes of times, rounded to
  // 128, then 240 of values, rounded to 256, so the handles start at 384.
  const size_t nValuesAt = LineRounded(nCap * sizeof(float)),
               nHandlesAt = nValuesAt + LineRounded(nCap * nValue);
  const size_t nBytes = nHandlesAt + nCap * nHandle;
  // The times start on a cache line, so that a group of them is one line.
  void* pRaw = ::operator new(nBytes + 63);
  // Rounds up to a multiple of 64, for which the 63 spare bytes leave room. The unrounded pointer
  // is kept too, since operator delete needs the one that operator new returned.
  auto* pBlock =
      reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(pRaw) + 63) & ~std::uintptr_t{63});
  const size_t nHeld = static_cast<size_t>(m_Head.m_nCount);
  // The old offsets are computed from m_nCapacity, so it must keep its old value until these
  // copies are done.
  if (m_Head.m_pBlock) {
    std::memcpy(pBlock, m_Head.m_pBlock, nHeld * sizeof(float));
    std::memcpy(pBlock + nValuesAt, m_Head.m_pBlock + ValuesOffset(), nHeld * nValue);
    std::memcpy(pBlock + nHandlesAt, m_Head.m_pBlock + HandlesOffset(), nHeld * nHandle);
  }
  ::operator delete(m_pRawBlock);
  m_pRawBlock = pRaw;
  m_Head.m_pBlock = pBlock;
  m_Head.m_nCapacity = nCapacity;
}

void CZKeyedAnimMap::UpdateFences() {
  const float* t = Times();
  for (int j = 0; j < kFenceCount; ++j) {
    const int i = (j + 1) * kKeyGroup;
    // The fences are the times of keys 16, 32 and 48. An unused one is set to 0, and FindSegment
    // leaves it out by its own count.
    m_Head.m_aFences[j] = i < m_Head.m_nCount ? t[i] : 0.0f;
  }
  // An edit can make the remembered bounds stale: a key appended after the last one, for instance,
  // replaces the infinite end of that segment. An index beyond the keys is forgotten.
  const int nCached = m_Head.m_nCachedSegment;
  CacheSegment(nCached >= 0 && nCached < m_Head.m_nCount ? nCached : -1);
}

int CZKeyedAnimMap::CacheSegment(int nIndex) {
  m_Head.m_nCachedSegment = nIndex;
  if (nIndex < 0) {
    // NaN fails both comparisons at the start of FindSegment, so an empty cache needs no test of
    // its own.
    m_Head.m_fCachedStart = m_Head.m_fCachedEnd = std::numeric_limits<float>::quiet_NaN();
    return nIndex;
  }
  const float* t = Times();
  m_Head.m_fCachedStart = t[nIndex];
  m_Head.m_fCachedEnd = nIndex + 1 < m_Head.m_nCount ? t[nIndex + 1] : std::numeric_limits<float>::infinity();
  return nIndex;
}

// The map owns the key from here on. The count is raised before UpdateFences and OnKeyRowAppended,
// so that both see the new key.
void CZKeyedAnimMap::AppendKey(CZAnimKey* pKey) {
  m_aKeys.Append(pKey);
  ReserveKeyBlock(m_Head.m_nCount + 1, true);
  Times()[m_Head.m_nCount++] = pKey->m_fTime;
  UpdateFences();
  OnKeyRowAppended();
}

void CZKeyedAnimMap::DeleteAllKeys() {
  for (int i = 0; i < m_aKeys.GetCount(); ++i) {
    CZAnimKey* pKey = m_aKeys.GetAt(i);
    // The slot is cleared first, so the list does not point at a key while it is being deleted.
    m_aKeys.SetAt(i, nullptr);
    if (!pKey) continue;
    pKey->ClearValueMode();
    DeleteKey(pKey);
  }
  m_aKeys.Free();
  FreeKeyBlock();
  RebuildKeyRows();
  // Sent once the keys and the block are gone, so that whoever is told finds an empty map.
  OnParamRemoved(kZParamKey);
  OnParamRemoved(kZParamKeyTime);
  OnParamRemoved(kZParamKeyValue);
}

void CZKeyedAnimMap::Reset() {
  DeleteAllKeys();
  CZAnimMap::Reset();
}

uint32_t CZKeyedAnimMap::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamMapSetting:
      return kZValueLong;
    case kZParamKeyTime:
    case kZParamTension:
      return kZValueFloat;
    default:
      return CZAnimMap::GetParamType(nParamID);
  }
}

int CZKeyedAnimMap::GetParamElemCount(int32_t nParamID) {
  return IsKeyID(nParamID) ? m_aKeys.GetCount() : 1;
}

bool CZKeyedAnimMap::IsKeyParam(int32_t nParamID, int32_t nIndex) {
  return IsKeyID(nParamID) && IsKeyIndexValid(nIndex);
}

float CZKeyedAnimMap::GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  if (nParamID == kZParamKeyTime) return GetKeyTime(nIndex);
  if (nParamID == kZParamTension) return m_fTension;
  return CZAnimMap::GetParamFloatAt(nParamID, nIndex, nSpace);
}

void CZKeyedAnimMap::SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) {
  if (nParamID == kZParamKeyTime) {
    // The result is dropped: a refused time leaves the key where it was, without a sign to the
    // caller.
    SetKeyTime(nIndex, fValue, true);
    return;
  }
  if (nParamID == kZParamTension) {
    SetTension(fValue);
    return;
  }
  CZAnimMap::SetParamFloatAt(nParamID, nIndex, nSpace, fValue);
}

void CZKeyedAnimMap::SetParamChanged(int32_t nParamID, int32_t nIndex) {
  if (!IsKeyID(nParamID)) {
    CZAnimMap::SetParamChanged(nParamID, nIndex);
    return;
  }
  // The three key IDs share one flag per key. An index outside the keys gives null and is ignored.
  if (CZAnimKey* pKey = GetKey(nIndex)) pKey->m_bChanged = true;
}

void CZKeyedAnimMap::ClearParamChanged(int32_t nParamID, int32_t nIndex) {
  if (!IsKeyID(nParamID)) {
    CZAnimMap::ClearParamChanged(nParamID, nIndex);
    return;
  }
  if (CZAnimKey* pKey = GetKey(nIndex)) pKey->m_bChanged = false;
}

bool CZKeyedAnimMap::IsParamChanged(int32_t nParamID, int32_t nIndex) {
  if (!IsKeyID(nParamID)) return CZAnimMap::IsParamChanged(nParamID, nIndex);
  CZAnimKey* pKey = GetKey(nIndex);
  return pKey && pKey->m_bChanged;
}

float CZKeyedAnimMap::GetStartTime() {
  // The count is tested first, because a map without keys may have no block to read from.
  return m_Head.m_nCount == 0 ? 0.0f : Times()[0];
}

float CZKeyedAnimMap::GetEndTime() {
  return m_Head.m_nCount == 0 ? 0.0f : Times()[m_Head.m_nCount - 1];
}

float CZKeyedAnimMap::GetDuration() {
  return m_Head.m_nCount == 0 ? 0.0f : Times()[m_Head.m_nCount - 1] - Times()[0];
}

float CZKeyedAnimMap::GetKeyTime(int nIndex) const {
  return IsKeyIndexValid(nIndex) ? GetKeyTimes()[nIndex] : 0.0f;
}

void CZKeyedAnimMap::SyncKeyArrays() {
  const int n = m_aKeys.GetCount();
  // Reserving comes before the new count is set, because it copies as many rows as the head says
  // are held.
  ReserveKeyBlock(n, false);
  m_Head.m_nCount = n;
  float* t = Times();
  for (int i = 0; i < n; ++i) t[i] = m_aKeys.GetAt(i)->m_fTime;
  UpdateFences();
  RebuildKeyRows();
}

int CZKeyedAnimMap::FindSegment(float fTime) {
  const int n = m_Head.m_nCount;
  if (n == 0) return -1;
  // A time in the segment last found: the head alone answers (false for NaN).
  if (m_Head.m_fCachedStart <= fTime && fTime < m_Head.m_fCachedEnd) return m_Head.m_nCachedSegment;
  if (std::isnan(fTime)) return CacheSegment(-1);
  // The group of keys the time falls in, from the head alone: its times are
  // the one line of times read below (t[nLo] <= t past group 0).
  const int nFences = std::min(kFenceCount, (n - 1) / kKeyGroup);
  const float* f = m_Head.m_aFences;
  const int nGroup =
      (nFences > 0 && f[0] <= fTime) + (nFences > 1 && f[1] <= fTime) + (nFences > 2 && f[2] <= fTime);
  const int nLo = nGroup * kKeyGroup;
  const int nHi = nGroup < nFences ? nLo + kKeyGroup : n;
  const float* t = Times();
  // A later group has its first key at or before the time, so this test is needed for group 0
  // alone. The remembered segment stays as it was.
  if (nGroup == 0 && fTime < t[0]) return -1;
  // A clock that moves on lands in the next segment, in the same line.
  const int i = m_Head.m_nCachedSegment + 1;
  // The test for the last key comes before the read of t[i + 1], which would otherwise lie past
  // the keys.
  if (i > 0 && i >= nLo && i < nHi && fTime >= t[i] && (i == n - 1 || fTime < t[i + 1]))
    return CacheSegment(i);
  // Farther jumps: the last key of the group whose time is <= t, by a
  // bisection without branches on the times (t[nLo] <= t holds here).
  int nBase = nLo;
  // For times 0, 1, 2, 3, 4 and fTime 2.5, the first half is 2 and t[2] fits, so nBase becomes 2;
  // then t[3] is tried twice and fails, and 2 is the answer.
  for (int nLength = nHi - nLo; nLength > 1;) {
    const int nHalf = nLength / 2;
    nBase = t[nBase + nHalf] <= fTime ? nBase + nHalf : nBase;
    nLength -= nHalf;
  }
  return CacheSegment(nBase);
}

// With keys at 2 and 6, a time of 3 gives the first key and u = 0.25, while a time of 2 gives u =
// -1.
int CZKeyedAnimMap::LocateSegment(float fTime, float& u) {
  u = -1.0f;
  int i = FindSegment(fTime);
  if (i < 0 || i + 1 >= m_Head.m_nCount) return i;
  // The segment found is the cached one: its times are in the head.
  float t0 = m_Head.m_fCachedStart;
  if (fTime == t0) return i;
  float fSpan = m_Head.m_fCachedEnd - t0;
  if (!(fSpan > 0.0f)) return i;
  u = (fTime - t0) / fSpan;
  return i;
}

float CZKeyedAnimMap::ApplyEasing(float u, int nKind) {
  return nKind == kZInterpEased ? ZEaseCurve(u) : u;
}

int CZKeyedAnimMap::SetKeyTime(int nIndex, float fTime, bool bRound) {
  // Indices also come from the page through the parameter setters.
  if (!IsKeyIndexValid(nIndex) || std::isnan(fTime)) return 0;
  // Negative times, negative infinity among them, become 0 and are not refused.
  if (fTime < 0.0f) fTime = 0.0f;
  if (bRound) fTime = ZRoundToTenth(fTime);
  // Key times stay finite, as the reader keeps them.
  if (!std::isfinite(fTime)) return 0;
  const int n = m_aKeys.GetCount();
  CZAnimKey* pKey = m_aKeys.GetAt(nIndex);
  float* t = Times();
  float fLo = nIndex > 0 ? t[nIndex - 1] : kZMostNegativeFloat;
  float fHi = nIndex < n - 1 ? t[nIndex + 1] : kZLargestFloat;
  // The new time fits strictly between the neighbours, so the index stays and no row has to move.
  // An equal time fails here, which keeps the times strictly increasing.
  if (fLo < fTime && fTime < fHi) {
    pKey->m_fTime = fTime;
    t[nIndex] = fTime;
    UpdateFences();
    return 1;
  }
  // The time lies at or beyond a neighbour. If another key already has it, fBelow equals fTime and
  // the move is refused with the keys untouched.
  int j = FindSegment(fTime);
  float fBelow = j >= 0 ? t[j] : kZMostNegativeFloat;
  float fAbove = j + 1 < n ? t[j + 1] : kZLargestFloat;
  if (!(fBelow < fTime && fTime < fAbove)) return 0;
  pKey->m_fTime = fTime;
  m_aKeys.InsertGap(1, j + 1);
  m_aKeys.SetAt(j + 1, pKey);
  int nNew;
  // With times 0, 1, 2, 3, moving key 0 to 2.5 finds j = 2: the gap opens at 3, the old slot 0
  // goes and the key ends at 2. Moving key 3 to 0.5 finds j = 0: the gap at 1 pushes the old slot
  // to 4, and the key ends at 1.
  if (nIndex < j + 1) {
    m_aKeys.RemoveAt(nIndex);
    nNew = j;
  } else {
    m_aKeys.RemoveAt(nIndex + 1);
    nNew = j + 1;
  }
  // The block follows the key: its time, value and handles move from nIndex to nNew, those between
  // shift by one.
  const size_t a = static_cast<size_t>(nIndex), b = static_cast<size_t>(nNew);
  auto move = [&](unsigned char* p, size_t nRow) {
    if (!nRow) return;
    // Rotating by one row carries the key's row to its new place and shifts those between by one,
    // without a second buffer. The direction depends on which way the key moved.
    if (nNew > nIndex)
      std::rotate(p + a * nRow, p + (a + 1) * nRow, p + (b + 1) * nRow);
    else if (nNew < nIndex)
      std::rotate(p + b * nRow, p + a * nRow, p + (a + 1) * nRow);
  };
  move(reinterpret_cast<unsigned char*>(t), sizeof(float));
  move(static_cast<unsigned char*>(GetKeyValues()), static_cast<size_t>(m_nValueBytes));
  move(static_cast<unsigned char*>(GetKeyHandles()), static_cast<size_t>(m_nHandleBytes));
  // The rotation carried the old time along, so the new one is written afterwards, before the
  // fences are taken from it.
  t[nNew] = fTime;
  UpdateFences();
  if (nNew != nIndex) OnKeyMoved(nIndex, nNew);
  return 1;
}

void CZKeyedAnimMap::SetTension(float fTension) {
  if (std::isnan(fTension)) return;
  if (fTension < 0.0f) fTension = 0.0f;
  if (fTension > 1.0f) fTension = 1.0f;
  // An unchanged tension skips the refresh of all handles.
  if (fTension == m_fTension) return;
  m_fTension = fTension;
  UpdateAllTangents();
}

int CZKeyedAnimMap::GetPrevKeyIndex(int nIndex, int nRule) const {
  const int n = m_aKeys.GetCount();
  if (nIndex > 0) return nIndex - 1;
  // In a cycle the first and last keys count as the same point, so the neighbour lies one further
  // in: with five keys, 3 comes before key 0 and 1 comes after key 4.
  if (nRule == kZNeighbourCyclic) return n >= 2 ? n - 2 : 0;
  return 0;
}

int CZKeyedAnimMap::GetNextKeyIndex(int nIndex, int nRule) const {
  const int n = m_aKeys.GetCount();
  if (nIndex < n - 1) return nIndex + 1;
  if (nRule == kZNeighbourCyclic) return n >= 2 ? 1 : 0;
  return n > 0 ? n - 1 : 0;
}

void CZKeyedAnimMap::OnKeyValueChanged(int a) {
  const int n = m_aKeys.GetCount();
  if (a < 0 || a >= n) return;
  UpdateKeyTangents(a);
  if (a > 0) UpdateKeyTangents(a - 1);
  if (a < n - 1) UpdateKeyTangents(a + 1);
  // With ten keys, a change to key 1 or 8 refreshes both cycle ends, key 0 just the start, key 9
  // just the end, and keys 2 to 7 neither.
  if (a == 1 || a >= n - 2) UpdateCycleEndTangent();
  if (a <= 1 || a == n - 2) UpdateCycleStartTangent();
}

void CZKeyedAnimMap::OnKeyInserted(int a) {
  const int n = m_aKeys.GetCount();
  if (a < 0 || a >= n) return;
  UpdateKeyTangents(a);
  if (a > 0) UpdateKeyTangents(a - 1);
  if (a < n - 1) UpdateKeyTangents(a + 1);
  // With ten keys after the insertion, the cycle ends are left alone for keys 2 to 7. With three
  // keys or fewer they are refreshed in any case.
  if (!(1 < a && a < n - 2 && n > 3)) {
    UpdateCycleEndTangent();
    UpdateCycleStartTangent();
  }
}

// Called after the removal: keys a - 1 and a have become neighbours. An index equal to the count
// is valid and means that the last key went.
void CZKeyedAnimMap::OnKeyRemoved(int a) {
  const int n = m_aKeys.GetCount();
  if (a < 0 || a > n) return;
  if (a > 0) UpdateKeyTangents(a - 1);
  if (a < n) UpdateKeyTangents(a);
  if (!(1 < a && a < n - 1 && n > 2)) {
    UpdateCycleEndTangent();
    UpdateCycleStartTangent();
  }
}

void CZKeyedAnimMap::OnKeyMoved(int a, int b) {
  for (int32_t nID = kZParamKey; nID <= kZParamKeyValue; ++nID) OnParamElementMoved(nID, a, b);
  // The list is already in its new order. After a move to the front the keys between have shifted
  // up, so the place left behind lies between a and a + 1; otherwise it lies between a - 1 and a.
  OnKeyRemoved(b < a ? a + 1 : a);
  OnKeyInserted(b);
}

void CZKeyedAnimMap::UpdateAllTangents() {
  // The block is brought up to date first, so that the handle refresh works on current times and
  // values.
  SyncKeyArrays();
  for (int i = 0; i < m_aKeys.GetCount(); ++i) UpdateKeyTangents(i);
  UpdateCycleEndTangent();
  UpdateCycleStartTangent();
}

int CZKeyedAnimMap::WriteData(CZOStream& stream) {
  int nResult = CZAnimMap::WriteData(stream);
  if (nResult < 0) return nResult;
  // A setting outside the ten choices is written as 0, because ReadData refuses an index out of
  // range. The order of the fields here must match the reader.
  uint32_t nSetting = m_nMapSetting >= 0 && m_nMapSetting < 10 ? static_cast<uint32_t>(m_nMapSetting) : 0;
  nResult = stream.WriteIndex(kZMapSettingCount, nSetting);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFloat(m_fTension);
  if (nResult < 0) return nResult;
  nResult = stream.WriteInt32(m_aKeys.GetCount());
  for (int i = 0; nResult >= 0 && i < m_aKeys.GetCount(); ++i) nResult = m_aKeys.GetAt(i)->Write(stream);
  return nResult;
}

void CZKeyedAnimMap::TakeReadKeys(std::vector<CZAnimKey*>& keys) {
  if (keys.empty()) return;
  const int nOld = m_aKeys.GetCount();
  std::vector<CZAnimKey*> held;
  held.reserve(static_cast<size_t>(nOld));
  for (int i = 0; i < nOld; ++i) held.push_back(m_aKeys.GetAt(i));
  // Held keys go in front, so with the stable sort a held key stays ahead of a read one with the
  // same time.
  keys.insert(keys.begin(), held.begin(), held.end());
  // Out of order keys are put back in time order; stable, so a valid stream is unchanged.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const CZAnimKey* a, const CZAnimKey* b) { return a->m_fTime < b->m_fTime; });
  // This drops the list but not the keys, which the vector still holds.
  m_aKeys.Free();
  // One exact allocation for the whole list.
  m_aKeys.InsertGap(static_cast<int>(keys.size()), 0);
  for (size_t i = 0; i < keys.size(); ++i) m_aKeys.SetAt(static_cast<int>(i), keys[i]);
  // SyncKeyArrays keeps a remembered index that is in range and takes its bounds anew, so the
  // first segment is ready for the next search.
  m_Head.m_nCachedSegment = 0;
  SyncKeyArrays();
}

int CZKeyedAnimMap::ReadData(CZIStream& stream) {
  int nResult = CZAnimMap::ReadData(stream);
  if (nResult < 0) return nResult;
  uint32_t nSetting = 0;
  nResult = stream.ReadIndex(kZMapSettingCount, nSetting);
  if (nResult < 0) return nResult;
  if (nSetting >= kZMapSettingCount) return kZReadError;
  m_nMapSetting = static_cast<int32_t>(nSetting);
  float fTension = 0.0f;
  nResult = stream.ReadFloat(fTension);
  if (nResult < 0) return nResult;
  // Kept in [0, 1] as the setter keeps it.
  if (std::isnan(fTension)) fTension = 0.25f;
  m_fTension = fTension < 0.0f ? 0.0f : (fTension > 1.0f ? 1.0f : fTension);
  int32_t nCount = 0;
  nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // Checked before anything is reserved, so a wrong count cannot ask for huge memory: with 100
  // bytes left, 12 keys pass and 13 are refused. The product is taken in 64 bits so that it cannot
  // overflow.
  if (nCount < 0 || static_cast<int64_t>(nCount) * kZMinKeyBytes > stream.GetBytesLeft()) return kZReadError;
  std::vector<CZAnimKey*> keys;
  keys.reserve(static_cast<size_t>(nCount));
  for (int32_t k = 0; k < nCount && nResult >= 0; ++k) {
    CZAnimKey* pKey = CreateKey();
    nResult = pKey->Read(stream);
    // Key times order the curve: a time that is not a finite number is malformed.
    if (nResult >= 0 && !std::isfinite(pKey->m_fTime)) nResult = kZReadError;
    // A key that failed to read never enters the vector, so it is deleted here, and the loop ends.
    if (nResult < 0) {
      pKey->ClearValueMode();
      DeleteKey(pKey);
    } else {
      keys.push_back(pKey);
    }
  }
  // Runs after a failure too: the keys read so far pass to the map, which then owns and later
  // deletes them.
  TakeReadKeys(keys);
  if (nResult < 0) return nResult;
  m_Head.m_nCachedSegment = 0;
  UpdateAllTangents();
  return kZOk;
}
