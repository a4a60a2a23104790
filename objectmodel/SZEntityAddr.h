// The link from one scene element to one parameter (or one element of an
// indexed parameter) of another entity. While linked, the record is listed in
// the target's address list; the target never owns it.
#pragma once

#include <cstdint>

class CZEntity;
class CZIStream;
class CZOStream;
class IZUniverseMgr;

struct SZEntityAddr {
  // The empty record {null, -1, 0}.
  SZEntityAddr() : m_pEntity(nullptr), m_nParamID(-1), m_nIndex(0) {}
  // The owner unlinks a linked record before it is destroyed.
  ~SZEntityAddr() {}
  // A copy would be listed nowhere while pointing at its target: use CopyFrom.
  SZEntityAddr(const SZEntityAddr&) = delete;
  SZEntityAddr& operator=(const SZEntityAddr&) = delete;

  void InitForEntity(CZEntity* pEntity);
  bool IsLinked() const { return m_pEntity != nullptr; }
  void Unlink();
  void Link(CZEntity* pEntity, int32_t nParamID, int32_t nIndex);
  // As Link, keeping the index the record has after the Unlink.
  void LinkParam(CZEntity* pEntity, int32_t nParamID);
  void SetEntity(CZEntity* pEntity);
  void CopyFrom(const SZEntityAddr& other);
  bool Equals(const SZEntityAddr& other) const {
    return m_pEntity == other.m_pEntity && m_nParamID == other.m_nParamID && m_nIndex == other.m_nIndex;
  }

  int Write(CZOStream& stream, IZUniverseMgr* pUniverseMgr) const;
  int Read(CZIStream& stream, IZUniverseMgr* pUniverseMgr);
  // Old streams named particle-system parameters by the ids of their simulator.
  static void RemapLegacyParticleParam(CZIStream& stream, SZEntityAddr& addr, int32_t& nParamID);

  CZEntity* m_pEntity;
  int32_t m_nParamID;
  int32_t m_nIndex;
};
