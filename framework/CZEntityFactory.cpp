#include "CZEntityFactory.h"

#include <map>

#include "CZDataMap.h"
#include "CZObject.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"

namespace {
std::map<int32_t, ZEntityCreator>& Creators() {
  static std::map<int32_t, ZEntityCreator> creators;
  return creators;
}
}  // namespace

void CZEntityFactory::RegisterClass(int32_t nClassID, ZEntityCreator pfnCreate) {
  if (pfnCreate) {
    Creators()[nClassID] = pfnCreate;
  } else {
    Creators().erase(nClassID);
  }
}

ZEntityCreator CZEntityFactory::FindCreator(int32_t nClassID) {
  auto it = Creators().find(nClassID);
  return it == Creators().end() ? nullptr : it->second;
}

CZEntity* CZEntityFactory::CreateEntity(int32_t nClassID) {
  ZEntityCreator pfnCreate = FindCreator(nClassID);
  return pfnCreate ? pfnCreate() : nullptr;
}

namespace {
// Keeps the entity only when it is of the family asked for.
template <class T>
T* KeepIfFamily(CZEntityFactory& factory, CZEntity* pEntity, bool bOfFamily) {
  if (!pEntity) return nullptr;
  if (!bOfFamily) {
    factory.FreeEntity(pEntity);
    return nullptr;
  }
  return static_cast<T*>(pEntity);
}
}  // namespace

CZObject* CZEntityFactory::CreateObject(int32_t nClassID) {
  CZEntity* pEntity = CreateEntity(nClassID);
  return KeepIfFamily<CZObject>(*this, pEntity, pEntity && pEntity->IsObject());
}

CZProcessor* CZEntityFactory::CreateProcessor(int32_t nClassID) {
  CZEntity* pEntity = CreateEntity(nClassID);
  return KeepIfFamily<CZProcessor>(*this, pEntity, pEntity && pEntity->IsProcessor());
}

CZProperty* CZEntityFactory::CreateProperty(int32_t nClassID) {
  CZEntity* pEntity = CreateEntity(nClassID);
  return KeepIfFamily<CZProperty>(*this, pEntity, pEntity && pEntity->IsProperty());
}

CZDataMap* CZEntityFactory::CreateDataMap(int32_t nClassID) {
  CZEntity* pEntity = CreateEntity(nClassID);
  return KeepIfFamily<CZDataMap>(*this, pEntity, pEntity && pEntity->IsDataMap());
}

CZSensor* CZEntityFactory::CreateSensor(int32_t nClassID) {
  CZEntity* pEntity = CreateEntity(nClassID);
  return KeepIfFamily<CZSensor>(*this, pEntity, pEntity && pEntity->IsSensor());
}

void CZEntityFactory::FreeEntity(CZEntity* pEntity) {
  delete pEntity;
}
