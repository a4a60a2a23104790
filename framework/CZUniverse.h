// The root of one player's content: the ordered worlds with one current world,
// the universe clock and the entities that belong to no world.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZFlexArray.h"
#include "CZIdentifiedClass.h"
#include "CZObject.h"

class CZAction;
class CZBehavior;
class CZClock;
class CZDataMap;
class CZEntity;
class CZIStream;
class CZObject;
class CZOStream;
class CZProcessor;
class CZProperty;
class CZSensor;
class CZWorld;

constexpr int32_t kZClassUniverse = 3;

class CZUniverse : public CZIdentifiedClass {
  ZDECLARE_CLASS_ID(kZClassUniverse, CZIdentifiedClass)

 public:
  static constexpr int32_t kNoWorld = 4095;
  // The clock record's check values and stream address.
  static constexpr uint16_t kClockHeadValue = 100;
  static constexpr uint16_t kClockTailValue = 101;
  static constexpr int32_t kClockAddress = static_cast<int32_t>(0xFFD20000u);

  CZUniverse();
  // Releases only the lists: the framework owns the worlds and the clock.
  ~CZUniverse() override;
  CZUniverse(const CZUniverse&) = delete;
  CZUniverse& operator=(const CZUniverse&) = delete;

  // Appends the world, gives it its index and makes it current when none is; answers the index.
  int AddWorld(CZWorld* pWorld);
  // The current index becomes 0 when worlds remain, else 4095; later worlds and
  // their entities are renumbered to their new places.
  int RemoveWorld(CZWorld* pWorld);
  int GetWorldCount() const { return m_Worlds.GetCount(); }
  CZWorld* GetWorld(int32_t nIndex) const;
  int32_t GetCurrentWorldIndex() const { return m_nCurrentWorld; }
  void SetCurrentWorldIndex(int32_t nIndex) { m_nCurrentWorld = nIndex; }
  CZWorld* GetCurrentWorld() const { return GetWorld(m_nCurrentWorld); }

  // Universe-level entities carry the world index 4094.
  void AddUniverseEntity(CZEntity* pEntity);
  int RemoveUniverseEntity(CZEntity* pEntity);
  CZEntity* FindUniverseEntity(int32_t nClassID) const;
  int GetUniverseEntityCount() const { return m_UniverseEntities.GetCount(); }

  // Filing into world n; removal uses the world index the entity carries (a
  // universe-level entity leaves the universe's list).
  void AddBehavior(CZBehavior* pBehavior, int32_t nWorld);
  void AddSensor(CZSensor* pSensor, int32_t nWorld);
  void AddAction(CZAction* pAction, int32_t nWorld);
  void AddProcessor(CZProcessor* pProcessor, int32_t nWorld);
  void AddObject(CZObject* pObject, int32_t nWorld);
  void AddProperty(CZProperty* pProperty, int32_t nWorld);
  void AddDataMap(CZDataMap* pDataMap, int32_t nWorld);
  int RemoveBehavior(CZBehavior* pBehavior);
  int RemoveSensor(CZSensor* pSensor);
  int RemoveAction(CZAction* pAction);
  int RemoveProcessor(CZProcessor* pProcessor);
  int RemoveObject(CZObject* pObject);
  int RemoveProperty(CZProperty* pProperty);
  int RemoveDataMap(CZDataMap* pDataMap);
  CZProcessor* FindProcessorByClass(int32_t nClassID, int32_t nWorld) const;
  const CZObjectPtrFArray* GetMacroObjects(int32_t nWorld) const;

  void SetClock(CZClock* pClock) { m_pClock = pClock; }
  void ClearClock() { m_pClock = nullptr; }
  CZClock* GetClock() const { return m_pClock; }
  int WriteClock(CZOStream& stream);
  int ReadClock(CZIStream& stream, bool bMerge);

 private:
  CZWorld* WorldOf(const CZEntity* pEntity) const;
  bool IsUniverseEntity(const CZEntity* pEntity) const;

  CZPtrArray<CZWorld> m_Worlds;  // owned by the framework
  int32_t m_nCurrentWorld;
  CZClock* m_pClock;                     // not owned
  CZEntityPtrFArray m_UniverseEntities;  // not owned
};
