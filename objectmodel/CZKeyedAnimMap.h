// The type-independent keyed animation map: keys sorted by strictly
// increasing time, a cached segment search, moving a key in time (with the
// links to key elements re-indexed), the tension and the order in which the
// automatic handles are refreshed after an edit.
//
// Sampling reads the map's head and one block the map owns: the key times,
// then (in a typed map) the values and the handles, each from a cache line of
// its own, so that a sample at a random time reads the head, one line of
// times and the line of its values. The key objects are the editing
// view; every edit through the map (appending, moving in time, new values,
// handle refresh, reading, reset) keeps the block in step with them. A caller
// that changes a held key's fields directly calls SyncKeyArrays
// (UpdateAllTangents does too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "CZAnimKey.h"
#include "CZAnimMap.h"
#include "CZArray.h"

constexpr int32_t kZClassKeyedAnimMap = 133;

constexpr int32_t kZParamMapSetting = 10100000;
constexpr int32_t kZParamKey = 10100001;
constexpr int32_t kZParamKeyTime = 10100002;
constexpr int32_t kZParamKeyValue = 10100003;
constexpr int32_t kZParamTension = 10100004;

// Interpolation kinds.
constexpr int kZInterpHold = 0;
constexpr int kZInterpLinear = 1;
constexpr int kZInterpBezier = 2;
constexpr int kZInterpEased = 3;
constexpr int kZInterpLinear2 = 4;

// Extrapolation modes.
constexpr int kZExtrapConstant = 0;
constexpr int kZExtrapCycle = 2;
constexpr int kZExtrapPlayOnce = 5;

// Neighbour rules of the automatic handles.
constexpr int kZNeighbourClamped = 0;
constexpr int kZNeighbourCyclic = 1;

class CZKeyedAnimMap : public CZAnimMap {
 public:
  static constexpr int32_t kClassID = kZClassKeyedAnimMap;
  // A typed map's bytes per key of its value and of its handles (0: times only).
  explicit CZKeyedAnimMap(int nValueBytes = 0, int nHandleBytes = 0);
  ~CZKeyedAnimMap() override;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassKeyedAnimMap || CZAnimMap::IsKindOf(nClassID);
  }

  // Entity operations.
  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t /*nParamID*/) override { return false; }
  int GetParamElemCount(int32_t nParamID) override;
  float GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) override;
  void SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) override;
  void SetParamChanged(int32_t nParamID, int32_t nIndex) override;
  void ClearParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool IsParamChanged(int32_t nParamID, int32_t nIndex) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Time range of the keys.
  float GetStartTime() override;
  float GetEndTime() override;
  float GetDuration() override;

  virtual bool IsKeyParam(int32_t nParamID, int32_t nIndex);
  virtual CZAnimKey* CreateKey() = 0;
  virtual void DeleteKey(CZAnimKey* pKey) = 0;
  virtual void UpdateKeyTangents(int /*nIndex*/) {}
  virtual void UpdateCycleStartTangent() {}
  virtual void UpdateCycleEndTangent() {}

  int GetKeyCount() const { return m_aKeys.GetCount(); }
  // The key times, in key order (GetKeyCount of them).
  const float* GetKeyTimes() const { return reinterpret_cast<const float*>(m_Head.m_pBlock); }
  // Copies every key's time and value into the arrays sampling reads.
  void SyncKeyArrays();
  CZAnimKey* GetKey(int nIndex) const {
    return nIndex >= 0 && nIndex < m_aKeys.GetCount() ? m_aKeys.GetAt(nIndex) : nullptr;
  }
  bool IsKeyIndexValid(int nIndex) const { return nIndex >= 0 && nIndex < m_aKeys.GetCount(); }
  // 0 for an index outside the keys.
  float GetKeyTime(int nIndex) const;
  // The last key whose time is <= t; -1 without keys, before the first key or for NaN.
  int FindSegment(float fTime);
  // 1 when done, 0 when refused (a time taken by another key, or a bad index).
  int SetKeyTime(int nIndex, float fTime, bool bRound);
  void SetTension(float fTension);
  float GetTension() const { return m_fTension; }
  int32_t GetMapSetting() const { return m_nMapSetting; }
  int GetPrevKeyIndex(int nIndex, int nRule) const;
  int GetNextKeyIndex(int nIndex, int nRule) const;

  // Handle refresh after an edit.
  void OnKeyValueChanged(int nIndex);
  void OnKeyInserted(int nIndex);
  void OnKeyRemoved(int nIndex);
  void OnKeyMoved(int nFrom, int nTo);
  void UpdateAllTangents();
  void DeleteAllKeys();

  // The eased parameter for kind 3, the plain one otherwise.
  static float ApplyEasing(float u, int nKind);

  // Appends a key built by CreateKey (tests, builders): keeps the time order
  // only when the caller appends in increasing time; no handle refresh.
  void AppendKey(CZAnimKey* pKey);

 protected:
  // The segment at t (FindSegment) and, in u, the parameter between that key
  // and the next one; u is -1 when t falls on the key, past the last key, or
  // the span is empty (equal times from a stream): the key's own value holds.
  int LocateSegment(float fTime, float& u);

  // Stores keys read from a stream after those already held, in time order.
  void TakeReadKeys(std::vector<CZAnimKey*>& keys);

  // A typed map's values and handles (the block holds them and moves them with
  // their keys): the last key's written once it is appended, all rewritten from
  // the key objects.
  virtual void OnKeyRowAppended() {}
  virtual void RebuildKeyRows() {}
  // The first value and the first pair of handles; nullptr without keys. A
  // linear sample reads only values, a Bezier one the handles too.
  void* GetKeyValues() const { return m_Head.m_pBlock ? m_Head.m_pBlock + ValuesOffset() : nullptr; }
  void* GetKeyHandles() const { return m_Head.m_pBlock ? m_Head.m_pBlock + HandlesOffset() : nullptr; }
  // The number of keys, as sampling reads it (the head, not the key list).
  int GetSampledKeyCount() const { return m_Head.m_nCount; }

 private:
  // Keys per group of times: one cache line of them.
  static constexpr int kKeyGroup = 16;
  static constexpr int kFenceCount = 3;
  // What a sample reads first, together at the head: the block of key times,
  // values and handles, the key count, the segment last found with its key's
  // time and the next one's (a sample near the last one needs nothing else of
  // the times), and the times of keys 16, 32 and 48, which name the one cache
  // line of times a search reads.
  struct SZSampleHead {
    unsigned char* m_pBlock = nullptr;  // m_nCapacity times on a cache line, then as many values and handles
    int32_t m_nCount = 0;
    int32_t m_nCachedSegment = -1;
    float m_fCachedStart = std::numeric_limits<float>::quiet_NaN();
    float m_fCachedEnd = std::numeric_limits<float>::quiet_NaN();  // infinity past the last key
    int32_t m_nCapacity = 0;
    float m_aFences[kFenceCount] = {};
  };
  // The values start on a cache line of their own after the times, the handles after the values.
  static std::size_t LineRounded(std::size_t n) { return (n + 63) & ~std::size_t{63}; }
  std::size_t ValuesOffset() const {
    return LineRounded(static_cast<std::size_t>(m_Head.m_nCapacity) * sizeof(float));
  }
  std::size_t HandlesOffset() const {
    return ValuesOffset() + LineRounded(static_cast<std::size_t>(m_Head.m_nCapacity) *
                                        static_cast<std::size_t>(m_nValueBytes));
  }
  // Room for nCount keys, what is held kept; geometric when bGrow.
  void ReserveKeyBlock(int nCount, bool bGrow);
  void FreeKeyBlock();
  // After any change of the times.
  void UpdateFences();
  // Notes the segment found (-1: none) with its times; returns it.
  int CacheSegment(int nIndex);
  float* Times() { return reinterpret_cast<float*>(m_Head.m_pBlock); }

  SZSampleHead m_Head;
  void* m_pRawBlock;  // what was allocated for the block
  int32_t m_nValueBytes;
  int32_t m_nHandleBytes;

 protected:
  CZPtrArray<CZAnimKey> m_aKeys;  // owned
  int32_t m_nMapSetting;
  float m_fTension;
};
