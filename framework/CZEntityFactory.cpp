#include "CZEntityFactory.h"

#include <map>

#include "CZAction.h"
#include "CZDataMap.h"
#include "CZObject.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "ZResult.h"

namespace {
std::map<int32_t, ZEntityCreator>& Creators() {
  static std::map<int32_t, ZEntityCreator> creators;
  return creators;
}
std::map<uint16_t, int32_t>& Tags() {
  static std::map<uint16_t, int32_t> tags;
  return tags;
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

void CZEntityFactory::RegisterChunkTag(uint16_t nTag, int32_t nClassID) {
  if (nClassID >= 0) {
    Tags()[nTag] = nClassID;
  } else {
    Tags().erase(nTag);
  }
}

int32_t CZEntityFactory::FindClassForTag(uint16_t nTag) {
  auto it = Tags().find(nTag);
  return it == Tags().end() ? -1 : it->second;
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

CZAction* CZEntityFactory::CreateAction(int32_t nClassID) {
  CZEntity* pEntity = CreateEntity(nClassID);
  return KeepIfFamily<CZAction>(*this, pEntity, pEntity && pEntity->IsAction());
}

namespace {
template <class T>
int CreateByTag(CZEntityFactory& factory, uint16_t nTag, T** ppOut,
                T* (CZEntityFactory::*pfnCreate)(int32_t)) {
  int32_t nClassID = CZEntityFactory::FindClassForTag(nTag);
  if (nClassID == 0) return kZOk;
  T* pEntity = nClassID > 0 ? (factory.*pfnCreate)(nClassID) : nullptr;
  *ppOut = pEntity;
  return pEntity ? kZOk : kZUnknownTag;
}
}  // namespace

int CZEntityFactory::CreateObjectByTag(uint16_t nTag, CZObject** ppOut) {
  return CreateByTag(*this, nTag, ppOut, &CZEntityFactory::CreateObject);
}
int CZEntityFactory::CreatePropertyByTag(uint16_t nTag, CZProperty** ppOut) {
  return CreateByTag(*this, nTag, ppOut, &CZEntityFactory::CreateProperty);
}
int CZEntityFactory::CreateDataMapByTag(uint16_t nTag, CZDataMap** ppOut) {
  return CreateByTag(*this, nTag, ppOut, &CZEntityFactory::CreateDataMap);
}
int CZEntityFactory::CreateProcessorByTag(uint16_t nTag, CZProcessor** ppOut) {
  return CreateByTag(*this, nTag, ppOut, &CZEntityFactory::CreateProcessor);
}
int CZEntityFactory::CreateActionByTag(uint16_t nTag, CZAction** ppOut) {
  return CreateByTag(*this, nTag, ppOut, &CZEntityFactory::CreateAction);
}
int CZEntityFactory::CreateSensorByTag(uint16_t nTag, CZSensor** ppOut) {
  return CreateByTag(*this, nTag, ppOut, &CZEntityFactory::CreateSensor);
}

void CZEntityFactory::FreeEntity(CZEntity* pEntity) {
  delete pEntity;
}
