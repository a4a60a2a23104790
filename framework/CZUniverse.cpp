/*
 * Files worlds and entities by index and routes each add or remove call to the world concerned.
 * The index an entity carries is the key: it names a place in the world list, or marks the entity
 * as belonging to the universe itself. World indices therefore have to match list positions, which
 * adding and removing worlds maintains. The clock record is written and read by a matching pair of
 * methods that frame the clock's own data with check values.
 */
#include "CZUniverse.h"

#include "CZAction.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZDataMap.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "CZWorld.h"

CZUniverse::CZUniverse() : m_nCurrentWorld(kNoWorld), m_pClock(nullptr) {}

CZUniverse::~CZUniverse() {
  m_Worlds.Free();
  m_UniverseEntities.FreeBuffer();
}

// The list position doubles as the world's index. Null gives kZFail, and the current world changes
// only when there was none.
int CZUniverse::AddWorld(CZWorld* pWorld) {
  if (!pWorld) return kZFail;
  int nIndex = 0;
  m_Worlds.Append(pWorld, &nIndex);
  pWorld->SetWorldIndex(nIndex);
  if (m_nCurrentWorld == kNoWorld) m_nCurrentWorld = nIndex;
  return nIndex;
}

// The world is taken off the list but not deleted. With four worlds and world 2 current, removing
// world 1 renumbers worlds 2 and 3 to 1 and 2, and the current index becomes 1. Removing world 2
// instead makes world 0 current.
int CZUniverse::RemoveWorld(CZWorld* pWorld) {
  int nIndex = m_Worlds.Find(pWorld);
  if (nIndex < 0) return kZFail;
  m_Worlds.RemoveAt(nIndex);
  pWorld->SetWorldIndex(kZWorldNone);
  // The later worlds moved down one place: they and their entities take their
  // new indices, so that every later removal finds its world.
  for (int i = nIndex; i < m_Worlds.GetCount(); ++i) m_Worlds.GetAt(i)->Renumber(i);
  if (nIndex == m_nCurrentWorld) {
    m_nCurrentWorld = m_Worlds.GetCount() > 0 ? 0 : kNoWorld;
  } else if (nIndex < m_nCurrentWorld && m_nCurrentWorld != kNoWorld) {
    // The current world moved down one place in the list: keep naming it.
    --m_nCurrentWorld;
  }
  return kZOk;
}

// Answers null for an index outside the list, and the add, remove and find methods below rely on
// that instead of testing the index themselves.
CZWorld* CZUniverse::GetWorld(int32_t nIndex) const {
  return (nIndex >= 0 && nIndex < m_Worlds.GetCount()) ? m_Worlds.GetAt(nIndex) : nullptr;
}

// Adding an entity twice lists it once, but its index is set again each time.
void CZUniverse::AddUniverseEntity(CZEntity* pEntity) {
  if (!pEntity) return;
  if (!m_UniverseEntities.Contains(pEntity)) m_UniverseEntities.Append(pEntity);
  pEntity->SetWorldIndex(kZWorldUniverse);
}

int CZUniverse::RemoveUniverseEntity(CZEntity* pEntity) {
  if (!pEntity || !m_UniverseEntities.Remove(pEntity)) return kZFail;
  pEntity->SetWorldIndex(kZWorldNone);
  return kZOk;
}

// Matches the exact class ID, so an entity of a derived class is not found; the first match in
// list order wins.
CZEntity* CZUniverse::FindUniverseEntity(int32_t nClassID) const {
  for (int i = 0; i < m_UniverseEntities.GetCount(); ++i) {
    CZEntity* pEntity = m_UniverseEntities.GetAt(i);
    if (pEntity->GetClassID() == nClassID) return pEntity;
  }
  return nullptr;
}

// Judged by the index the entity carries, not by searching the list.
bool CZUniverse::IsUniverseEntity(const CZEntity* pEntity) const {
  return pEntity && pEntity->GetWorldIndex() == kZWorldUniverse;
}

CZWorld* CZUniverse::WorldOf(const CZEntity* pEntity) const {
  return pEntity ? GetWorld(pEntity->GetWorldIndex()) : nullptr;
}

// This and the add methods below silently do nothing when the world does not exist.
void CZUniverse::AddBehavior(CZBehavior* pBehavior, int32_t nWorld) {
  if (CZWorld* pWorld = GetWorld(nWorld)) pWorld->AddBehavior(pBehavior);
}
void CZUniverse::AddSensor(CZSensor* pSensor, int32_t nWorld) {
  if (CZWorld* pWorld = GetWorld(nWorld)) pWorld->AddSensor(pSensor);
}
void CZUniverse::AddAction(CZAction* pAction, int32_t nWorld) {
  if (CZWorld* pWorld = GetWorld(nWorld)) pWorld->AddAction(pAction);
}
void CZUniverse::AddProcessor(CZProcessor* pProcessor, int32_t nWorld) {
  if (CZWorld* pWorld = GetWorld(nWorld)) pWorld->AddProcessor(pProcessor);
}
void CZUniverse::AddObject(CZObject* pObject, int32_t nWorld) {
  if (CZWorld* pWorld = GetWorld(nWorld)) pWorld->AddObject(pObject);
}
void CZUniverse::AddProperty(CZProperty* pProperty, int32_t nWorld) {
  if (CZWorld* pWorld = GetWorld(nWorld)) pWorld->AddProperty(pProperty);
}
void CZUniverse::AddDataMap(CZDataMap* pDataMap, int32_t nWorld) {
  if (CZWorld* pWorld = GetWorld(nWorld)) pWorld->AddDataMap(pDataMap);
}

// In this and the remove methods below, the universe test comes first because the universe index
// names no place in the world list. A null pointer, or an entity whose index names no world, ends
// in kZFail.
int CZUniverse::RemoveBehavior(CZBehavior* pBehavior) {
  if (IsUniverseEntity(pBehavior)) return RemoveUniverseEntity(pBehavior);
  CZWorld* pWorld = WorldOf(pBehavior);
  return pWorld ? pWorld->RemoveBehavior(pBehavior) : kZFail;
}
int CZUniverse::RemoveSensor(CZSensor* pSensor) {
  if (IsUniverseEntity(pSensor)) return RemoveUniverseEntity(pSensor);
  CZWorld* pWorld = WorldOf(pSensor);
  return pWorld ? pWorld->RemoveSensor(pSensor) : kZFail;
}
int CZUniverse::RemoveAction(CZAction* pAction) {
  if (IsUniverseEntity(pAction)) return RemoveUniverseEntity(pAction);
  CZWorld* pWorld = WorldOf(pAction);
  return pWorld ? pWorld->RemoveAction(pAction) : kZFail;
}
int CZUniverse::RemoveProcessor(CZProcessor* pProcessor) {
  if (IsUniverseEntity(pProcessor)) return RemoveUniverseEntity(pProcessor);
  CZWorld* pWorld = WorldOf(pProcessor);
  return pWorld ? pWorld->RemoveProcessor(pProcessor) : kZFail;
}
int CZUniverse::RemoveObject(CZObject* pObject) {
  if (IsUniverseEntity(pObject)) return RemoveUniverseEntity(pObject);
  CZWorld* pWorld = WorldOf(pObject);
  return pWorld ? pWorld->RemoveObject(pObject) : kZFail;
}
int CZUniverse::RemoveProperty(CZProperty* pProperty) {
  if (IsUniverseEntity(pProperty)) return RemoveUniverseEntity(pProperty);
  CZWorld* pWorld = WorldOf(pProperty);
  return pWorld ? pWorld->RemoveProperty(pProperty) : kZFail;
}
int CZUniverse::RemoveDataMap(CZDataMap* pDataMap) {
  if (IsUniverseEntity(pDataMap)) return RemoveUniverseEntity(pDataMap);
  CZWorld* pWorld = WorldOf(pDataMap);
  return pWorld ? pWorld->RemoveDataMap(pDataMap) : kZFail;
}

CZProcessor* CZUniverse::FindProcessorByClass(int32_t nClassID, int32_t nWorld) const {
  CZWorld* pWorld = GetWorld(nWorld);
  return pWorld ? pWorld->FindProcessorByClass(nClassID) : nullptr;
}

// Points at the world's own list, so it must not be used after that world is gone. Null means no
// such world.
const CZObjectPtrFArray* CZUniverse::GetMacroObjects(int32_t nWorld) const {
  CZWorld* pWorld = GetWorld(nWorld);
  return pWorld ? &pWorld->GetMacroObjects() : nullptr;
}

// Writes the head value, then a block with the clock's data. ReadClock takes the parts in the same
// order, so the two must change together. Without a clock both fail before touching the stream.
int CZUniverse::WriteClock(CZOStream& stream) {
  if (!m_pClock) return kZFail;
  stream.SetCheckValues(kClockHeadValue, kClockTailValue);
  int nResult = stream.WriteHeadValue();
  if (nResult < 0) return nResult;
  nResult = stream.BeginBlock();
  if (nResult < 0) return nResult;
  // The address is set before the data is written, so that the clock already carries it during
  // WriteData.
  m_pClock->SetStreamAddress(kClockAddress);
  nResult = m_pClock->WriteData(stream);
  if (nResult < 0) return nResult;
  // The clock's own records may have used the check values meanwhile.
  stream.SetCheckValues(kClockHeadValue, kClockTailValue);
  return stream.EndBlock();
}

int CZUniverse::ReadClock(CZIStream& stream, bool bMerge) {
  if (!m_pClock) return kZFail;
  stream.SetCheckValues(kClockHeadValue, kClockTailValue);
  int nResult = stream.CheckHeadValue();
  if (nResult < 0) return nResult;
  nResult = stream.BeginBlock();
  if (nResult < 0) return nResult;
  nResult = m_pClock->ReadClockData(stream, bMerge);
  if (nResult < 0) return nResult;
  // Set again because reading the clock's data may have changed the check values, and the tail is
  // compared with them.
  stream.SetCheckValues(kClockHeadValue, kClockTailValue);
  return stream.CheckTailValue();
}
