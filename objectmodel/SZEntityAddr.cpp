/*
 * Keeps a record's pointer and its entry in the target entity's address list in step. Linking
 * first unlinks, then registers the record with the new entity and only then stores the pointer,
 * so a non-null m_pEntity means the target lists this record. Read departs from this briefly: it
 * sets the pointer unregistered so that the legacy remap can redirect it, then registers with the
 * final entity.
 */
#include "SZEntityAddr.h"

#include "CZDataMap.h"
#include "CZEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZProperty.h"
#include "IZUniverseMgr.h"

namespace {
constexpr int32_t kZClassParticleSystem = 41;
constexpr int32_t kZClassShape = 12;
constexpr int32_t kZParamLegacyParticleColor = 40301003;
constexpr int32_t kZParamMaterialMainColor = 20001005;
constexpr int32_t kZParamLegacyParticleEnabled = 40000001;
constexpr int32_t kZParamParticleEnabled = 40301015;
}  // namespace

void SZEntityAddr::InitForEntity(CZEntity* pEntity) {
  Unlink();
  // Unlink returns early for an unlinked record, which may still hold ids from a stream, so both
  // are reset here as well.
  m_nParamID = -1;
  m_nIndex = 0;
  SetEntity(pEntity);
}

void SZEntityAddr::Unlink() {
  if (!m_pEntity) return;
  int nIndex = m_pEntity->FindEntityAddrFromEnd(this);
  // A record missing from the list is tolerated; the fields are cleared either way.
  if (nIndex >= 0) m_pEntity->RemoveEntityAddrAt(nIndex);
  m_pEntity = nullptr;
  m_nParamID = -1;
  m_nIndex = 0;
}

void SZEntityAddr::Link(CZEntity* pEntity, int32_t nParamID, int32_t nIndex) {
  Unlink();
  if (!pEntity) return;
  pEntity->AddEntityAddr(this);
  m_pEntity = pEntity;
  m_nParamID = nParamID;
  m_nIndex = nIndex;
}

void SZEntityAddr::LinkParam(CZEntity* pEntity, int32_t nParamID) {
  Unlink();
  if (!pEntity) return;
  pEntity->AddEntityAddr(this);
  m_pEntity = pEntity;
  m_nParamID = nParamID;
}

void SZEntityAddr::SetEntity(CZEntity* pEntity) {
  Unlink();
  if (!pEntity) return;
  pEntity->AddEntityAddr(this);
  m_pEntity = pEntity;
}

void SZEntityAddr::CopyFrom(const SZEntityAddr& other) {
  // Copying a record onto itself must stop here, because Unlink would wipe the source before it is
  // read.
  if (&other == this) return;
  Unlink();
  if (!other.m_pEntity) return;
  other.m_pEntity->AddEntityAddr(this);
  m_pEntity = other.m_pEntity;
  m_nParamID = other.m_nParamID;
  m_nIndex = other.m_nIndex;
}

// The order is entity reference, parameter id, index, and Read relies on it. The first negative
// result ends the writing.
int SZEntityAddr::Write(CZOStream& stream, IZUniverseMgr* pUniverseMgr) const {
  if (!pUniverseMgr) return kZWriteError;
  int nResult = pUniverseMgr->WriteEntityReference(stream, m_pEntity);
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(m_nParamID);
  if (nResult < 0) return nResult;
  return stream.WriteLong(m_nIndex);
}

int SZEntityAddr::Read(CZIStream& stream, IZUniverseMgr* pUniverseMgr) {
  Unlink();
  if (!pUniverseMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  int nResult = pUniverseMgr->ReadEntityReference(stream, kZClassEntity, &pEntity);
  if (nResult == kZReadError) {
    // An unresolved reference in the middle of a stream leaves the record unlinked.
    if (stream.GetBytesLeft() == 0) return kZReadError;
    // With bytes left, reading goes on without an entity, so the id and index are still consumed
    // and the stream stays in position for what follows.
    pEntity = nullptr;
  } else if (nResult < 0) {
    return nResult;
  }
  int32_t nParamID = -1;
  int32_t nIndex = 0;
  nResult = stream.ReadLong(nParamID);
  if (nResult < 0) return nResult;
  nResult = stream.ReadLong(nIndex);
  // The ids are stored even when no entity was resolved, leaving an unlinked record that still
  // carries them.
  m_nParamID = nParamID;
  m_nIndex = nIndex;
  if (nResult < 0) return nResult;
  if (!pEntity) return nResult;
  // The record is not registered yet: the remap may change its entity.
  m_pEntity = pEntity;
  // Passing m_nParamID by reference lets the remap rewrite the id in the record itself.
  RemapLegacyParticleParam(stream, *this, m_nParamID);
  CZEntity* pTarget = m_pEntity;
  // The pointer is taken out again until the final entity has listed the record.
  m_pEntity = nullptr;
  if (!pTarget) return nResult;
  pTarget->AddEntityAddr(this);
  m_pEntity = pTarget;
  return nResult;
}

// Changes entity and id without touching address lists, so it must run before registration. In
// streams older than 1.0.836, {system, 40301003} becomes {material of the owning shape, 20001005},
// while {system, 40000001} keeps its entity and gets 40301015. The index is unchanged.
void SZEntityAddr::RemapLegacyParticleParam(CZIStream& stream, SZEntityAddr& addr, int32_t& nParamID) {
  if (!stream.IsVersionOlderThan(1, 0, 836)) return;
  if (!addr.m_pEntity || !addr.m_pEntity->IsKindOf(kZClassParticleSystem)) return;
  if (nParamID == kZParamLegacyParticleColor) {
    CZDataMap* pSystem = ZKindCast<CZDataMap>(addr.m_pEntity);
    // The colour moves only if the first owner is a shape with a material; otherwise the record
    // stays as read.
    if (!pSystem || pSystem->GetOwnerCount() < 1) return;
    CZEntity* pOwner = pSystem->GetOwnerAt(0);
    if (!pOwner || !pOwner->IsKindOf(kZClassShape)) return;
    CZObject* pShape = ZKindCast<CZObject>(pOwner);
    CZProperty* pMaterial = pShape ? pShape->GetMaterial() : nullptr;
    if (!pMaterial) return;
    addr.m_pEntity = pMaterial;
    nParamID = kZParamMaterialMainColor;
  } else if (nParamID == kZParamLegacyParticleEnabled) {
    nParamID = kZParamParticleEnabled;
  }
}
