// Builds entities by class id, and by stream chunk tag. The classes register
// their constructors and tags here.
#pragma once

#include <cstdint>

class CZAction;
class CZDataMap;
class CZEntity;
class CZObject;
class CZProcessor;
class CZProperty;
class CZSensor;

typedef CZEntity* (*ZEntityCreator)();

class CZEntityFactory {
 public:
  // Process-wide: the creator of a class id (null unregisters).
  static void RegisterClass(int32_t nClassID, ZEntityCreator pfnCreate);
  static ZEntityCreator FindCreator(int32_t nClassID);
  // Process-wide: the class id a chunk tag names. Class id 0 marks a tag that
  // is accepted without creating anything; a negative id unregisters.
  static void RegisterChunkTag(uint16_t nTag, int32_t nClassID);
  // The class id of a tag, -1 for a tag outside the table.
  static int32_t FindClassForTag(uint16_t nTag);

  // Null for an id that names no class, or a class of another family.
  CZEntity* CreateEntity(int32_t nClassID);
  CZObject* CreateObject(int32_t nClassID);
  CZProcessor* CreateProcessor(int32_t nClassID);
  CZProperty* CreateProperty(int32_t nClassID);
  CZDataMap* CreateDataMap(int32_t nClassID);
  CZSensor* CreateSensor(int32_t nClassID);
  CZAction* CreateAction(int32_t nClassID);

  // By tag: 7 with the new entity (null for a tag accepted without one, the out
  // parameter then untouched); -81 with null for an unknown tag or a class of
  // another family.
  int CreateObjectByTag(uint16_t nTag, CZObject** ppOut);
  int CreatePropertyByTag(uint16_t nTag, CZProperty** ppOut);
  int CreateDataMapByTag(uint16_t nTag, CZDataMap** ppOut);
  int CreateProcessorByTag(uint16_t nTag, CZProcessor** ppOut);
  int CreateActionByTag(uint16_t nTag, CZAction** ppOut);
  int CreateSensorByTag(uint16_t nTag, CZSensor** ppOut);

  // Destroys an entity it made; null is ignored.
  void FreeEntity(CZEntity* pEntity);
};
