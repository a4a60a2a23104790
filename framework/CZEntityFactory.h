// Builds entities by class id. The classes register their constructors here;
// the stream-tag tables come with the reader.
#pragma once

#include <cstdint>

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

  // Null for an id that names no class, or a class of another family.
  CZEntity* CreateEntity(int32_t nClassID);
  CZObject* CreateObject(int32_t nClassID);
  CZProcessor* CreateProcessor(int32_t nClassID);
  CZProperty* CreateProperty(int32_t nClassID);
  CZDataMap* CreateDataMap(int32_t nClassID);
  CZSensor* CreateSensor(int32_t nClassID);
  // Destroys an entity it made; null is ignored.
  void FreeEntity(CZEntity* pEntity);
};
