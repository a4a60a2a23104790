// Turns a class id, or the chunk tag found in a stream, into a new entity, and
// destroys entities again. The tables below name every class of each family;
// the constructors come from the libraries that own the classes, which register
// them at start-up (ZRegisterGeometryClasses and its siblings), so that this
// layer never includes their headers. A row whose class has not registered
// answers as an unknown class (null by id, -81 by tag).
#pragma once

#include <cstdint>

class CZBehavior;
class CZDataMap;
class CZEntity;
class CZIStream;
class CZObject;
class CZProcessor;
class CZProperty;
class CZSensor;
class CZAction;

typedef CZEntity* (*ZEntityCreator)();
typedef void (*ZEntityClassRegistrar)(int32_t nClassID, ZEntityCreator pfnCreate);

// One row of a family's table. A tag of 0 means the class is created by id only.
struct tagSZFactoryRow {
  int32_t m_nClassID;
  uint16_t m_nTag;
  int32_t m_nGroupKind;  // a composite object's kind set after creation by tag; 0 none
  const char* m_szClassName;
};
typedef tagSZFactoryRow SZFactoryRow;

class CZEntityFactory {
 public:
  enum EZFamily {
    kFamilyObject,
    kFamilyProperty,
    kFamilyDataMap,
    kFamilyProcessor,
    kFamilyAction,
    kFamilySensor,
    kFamilyBehavior,
    kFamilyCount
  };

  CZEntityFactory();
  virtual ~CZEntityFactory();

  // Process-wide: the creator of a class id (null unregisters).
  static void RegisterClass(int32_t nClassID, ZEntityCreator pfnCreate);
  static ZEntityCreator FindCreator(int32_t nClassID);
  // Process-wide: a chunk tag outside the tables (a class of a later library, or a
  // test's stand-in) and the class it names; class id 0 accepts the tag without
  // an entity, a negative id unregisters. The tables are asked first.
  static void RegisterChunkTag(uint16_t nTag, int32_t nClassID);
  // The class id an extra tag names, -1 when none is registered.
  static int32_t FindClassForTag(uint16_t nTag);
  // The object model's own classes (and the world); called by the constructor.
  static void RegisterObjectModelClasses();

  // A family's table, in the order of its rows.
  static const SZFactoryRow* GetRows(EZFamily eFamily, int* pCount);
  // The row of a tag (compared as unsigned 16-bit), or null.
  static const SZFactoryRow* FindRowByTag(EZFamily eFamily, uint16_t nTag);
  // The first row of a class id, or null.
  static const SZFactoryRow* FindRowByID(EZFamily eFamily, int32_t nClassID);
  // True for the tags that are accepted without an entity (100 among objects,
  // 20202 among data maps).
  static bool IsEmptyTag(EZFamily eFamily, uint16_t nTag);

  // Skips the rest of a record whose tag was just read and whose entity was not
  // made: the record's length, its bytes, then its closing tag (the tag plus one).
  // 7, or -4 when the record carries no length, is truncated or ends in another tag.
  static int SkipChunk(CZIStream& stream, uint16_t nTag);

  // Creation by class id: null for an id outside the family's table (or whose
  // class has not registered).
  CZObject* CreateObject(int32_t nClassID);
  CZProperty* CreateProperty(int32_t nClassID);
  CZDataMap* CreateDataMap(int32_t nClassID);
  CZProcessor* CreateProcessor(int32_t nClassID);
  CZAction* CreateAction(int32_t nClassID);
  CZSensor* CreateSensor(int32_t nClassID);
  CZBehavior* CreateBehavior();

  // Creation by chunk tag: 7 with the new entity; -81 and null for an unknown
  // tag. The tags accepted without an entity answer 7 with null.
  int CreateObjectByTag(uint16_t nTag, CZObject** ppObject);
  int CreatePropertyByTag(uint16_t nTag, CZProperty** ppProperty);
  int CreateDataMapByTag(uint16_t nTag, CZDataMap** ppDataMap);
  int CreateProcessorByTag(uint16_t nTag, CZProcessor** ppProcessor);
  int CreateActionByTag(uint16_t nTag, CZAction** ppAction);
  int CreateSensorByTag(uint16_t nTag, CZSensor** ppSensor);

  // Any family by class id; null when the class has not registered.
  CZEntity* CreateEntity(int32_t nClassID);

  // Destroys an entity it made through its virtual destructor; null is ignored.
  void DestroyObject(CZObject* pObject);
  void DestroyProperty(CZProperty* pProperty);
  void DestroyDataMap(CZDataMap* pDataMap);
  void DestroyProcessor(CZProcessor* pProcessor);
  void DestroyAction(CZAction* pAction);
  void DestroySensor(CZSensor* pSensor);
  void DestroyBehavior(CZBehavior* pBehavior);
  void FreeEntity(CZEntity* pEntity);

  // Any family by chunk tag, with the answers of the typed forms above.
  int CreateByTag(EZFamily eFamily, uint16_t nTag, CZEntity** ppEntity);

 private:
  CZEntity* CreateInFamily(EZFamily eFamily, int32_t nClassID);
};
