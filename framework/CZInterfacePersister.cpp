/*
 * Writes the worlds of a framework to a stream and reads them back, either as a new current world
 * or into the world that is already current. Most entity lists are stored twice: first the
 * entities' data in list order, later their references, given as world, kind and list index. While
 * reading, entities are collected in load lists whose positions are those indexes, and they are
 * filed with the framework after the body has been read. Each reading entry point sets the loading
 * mode first, because address resolution and the web parameters depend on it. A failure before the
 * filing goes through RollBack, which frees what was made.
 */
#include "CZInterfacePersister.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZBrowserSensor.h"
#include "CZClock.h"
#include "CZCompositeGeomBase.h"
#include "CZCompositeObject.h"
#include "CZDataMap.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZGeomModelingMgr.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZKinematicStateBase.h"
#include "CZMatrix4.h"
#include "CZMouseSensor.h"
#include "CZNullWebIntegrationMgr.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZOri.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSelectionSensorBase.h"
#include "CZSensor.h"
#include "CZTimeSensor.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZVector3.h"
#include "CZWorld.h"
#include "IZConstraint.h"
#include "IZDownloadRequester.h"
#include "IZViewerMgr.h"
#include "IZWebIntegrationMgr.h"
#include "SZEntityAddr.h"
#include "ZParticleConversion.h"
#include "ZResult.h"

namespace {
// These class numbers are passed to IsKindOf when an entity is tested and to the framework's
// Create calls when a conversion makes new ones.
constexpr int32_t kClassParticleSystem = 41;
constexpr int32_t kClassFullKS = 49;
constexpr int32_t kClassMaterial = 50;
constexpr int32_t kClassShape = 12;
constexpr int32_t kClassParticleSimulator = 118;
constexpr int32_t kClassPoseMixer = 120;
constexpr int32_t kClassScriptMap = 156;

// Tags below this name no stored class.
constexpr uint16_t kMinEntityTag = 100;
// The smallest chunk: tag, length, load-phase mask and closing tag.
constexpr int64_t kMinChunkBytes = 9;

// The two values are separate bits, so kFlagsBoth (1 | 2 = 3) asks for data and references in a
// single record. In the current order, properties and the world's own chunk are stored that way;
// the other lists are split so that a reference can name an entity whose data comes later in the
// stream.
constexpr uint16_t kFlagsData = 1;
constexpr uint16_t kFlagsReferences = 2;
constexpr uint16_t kFlagsBoth = 3;

// The world kinds of the loading lists an address may name.
int ListOfKind(int32_t nKind) {
  // A world address is not a list entry and would get -1 like an unknown kind; ResolveAddress
  // answers it before it asks here.
  switch (nKind) {
    case kZAddressKindObject:
      return CZInterfacePersister::kListObjects;
    case kZAddressKindProperty:
      return CZInterfacePersister::kListProperties;
    case kZAddressKindProcessor:
      return CZInterfacePersister::kListProcessors;
    case kZAddressKindDataMap:
      return CZInterfacePersister::kListDataMaps;
    case kZAddressKindBehavior:
      return CZInterfacePersister::kListBehaviors;
    case kZAddressKindAction:
      return CZInterfacePersister::kListActions;
    case kZAddressKindSensor:
      return CZInterfacePersister::kListSensors;
    default:
      return -1;
  }
}
}  // namespace

CZInterfacePersister::CZInterfacePersister()
    : m_pFramework(nullptr),
      m_pProcessorFlags(nullptr),
      m_nProcessorFlagCount(0),
      m_bStreamFile(false),
      m_nLoadingMode(kModeIdle),
      m_nReserved(0),
      m_nLoadingWorldIndex(kZAddressWorldNone),
      m_pLoadingWorld(nullptr),
      m_bRestoringOrder(false) {}

CZInterfacePersister::~CZInterfacePersister() {
  ClearLoadLists();
}

// Leaves the entities alone: the address records are deleted and the framework pointer is dropped,
// so a later read or write fails with kZFail until a framework is bound again.
void CZInterfacePersister::Clear() {
  ClearLoadLists();
  m_pFramework = nullptr;
}

// The index may come straight from a stream, so one outside the list gives null instead of a read
// past its end. Null inside the range means a place kept for a skipped record, or an entity that
// has gone since it was loaded.
CZEntity* CZInterfacePersister::GetLoadListEntity(EZLoadList eList, int nIndex) const {
  const CZEntityAddrPtrFArray& list = m_LoadLists[eList];
  if (nIndex < 0 || nIndex >= list.GetCount()) return nullptr;
  SZEntityAddr* pAddr = list.GetAt(nIndex);
  return pAddr ? pAddr->m_pEntity : nullptr;
}

// Addresses.

CZEntity* CZInterfacePersister::ResolveStreamAddress(int32_t nAddress) const {
  if (nAddress == kZStreamAddressNone) return nullptr;
  // The packed 32-bit address is split into world, kind and index here; the lookup itself is
  // shared with callers that already hold the three parts.
  return ResolveAddress(ZStreamAddressWorld(nAddress), ZStreamAddressKind(nAddress),
                        ZStreamAddressIndex(nAddress));
}

CZEntity* CZInterfacePersister::ResolveAddress(int32_t nWorld, int32_t nKind, int32_t nIndex) const {
  if (!m_pFramework) return nullptr;
  if (nKind == kZAddressKindWorld) {
    // Merged content goes into the current world, which its references then name.
    if (m_nLoadingMode == kModeMerge) return m_pFramework->GetCurrentWorld();
    // Outside a merge the world itself is the answer, but only under the index stored in front of
    // its contents. Its members are moved, with their driver references retargeted, when the
    // content goes into the current world.
    return nWorld == m_nLoadingWorldIndex ? m_pLoadingWorld : nullptr;
  }
  // The universe clock is addressed as processor 0 of a reserved world index. This test has to
  // come before the list lookup, which would reject the address: ReadWorlds refuses a loaded world
  // with an index from kZAddressWorldClock up.
  if (nKind == kZAddressKindProcessor && nWorld == kZAddressWorldClock)
    return nIndex == 0 ? m_pFramework->GetUniverseClockEntity() : nullptr;
  int nList = ListOfKind(nKind);
  // A stream can refer to entities of its own world only. An index that has not been loaded yet
  // resolves to null, which is why the order of the reading passes matters.
  if (nList < 0 || nWorld != m_nLoadingWorldIndex) return nullptr;
  return GetLoadListEntity(static_cast<EZLoadList>(nList), nIndex);
}

// Saving.

bool CZInterfacePersister::PassesWriteFilter(const CZEntity* pEntity) const {
  // Both writing passes ask this same question, and the reader pairs their records by position. An
  // entity must therefore pass in both or in neither, so nothing that changes the answer may
  // happen between the passes.
  if (!pEntity || !pEntity->IsPersistent()) return false;
  return !m_bStreamFile || (pEntity->GetSaveFlag() && pEntity->SupportsLoadPhase(1));
}

namespace {
// Gives each entity of one list the address that means none; empty places in the list are passed
// over.
template <class T>
void ResetAddresses(const CZPtrFArray<T>& list) {
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetAt(i)) list.GetAt(i)->SetStreamAddress(kZStreamAddressNone);
}
}  // namespace

// Goes through worlds that WriteWorlds skips as well, so a reference into a world that is not
// stored comes out as none instead of keeping an address from an earlier save.
void CZInterfacePersister::ResetStreamAddresses() {
  // An entity the filter skips keeps -1, so a reference to it never names
  // whichever entity took its old place.
  CZUniverse* pUniverse = m_pFramework->GetUniverse();
  for (int w = 0; w < pUniverse->GetWorldCount(); ++w) {
    CZWorld* pWorld = pUniverse->GetWorld(w);
    if (!pWorld) continue;
    pWorld->SetStreamAddress(kZStreamAddressNone);
    ResetAddresses(pWorld->GetDataMaps());
    ResetAddresses(pWorld->GetProcessors());
    ResetAddresses(pWorld->GetActions());
    ResetAddresses(pWorld->GetSensors());
    ResetAddresses(pWorld->GetBehaviors());
    ResetAddresses(pWorld->GetProperties());
    ResetAddresses(pWorld->GetObjects());
  }
}

// A stream file gets load phase 1 alone, the phase PassesWriteFilter asks about; other streams get
// the whole entity. ReadEntity makes the same choice on the way back, and the two must stay in
// step.
int CZInterfacePersister::WriteEntity(CZOStream& stream, CZEntity* pEntity) {
  return m_bStreamFile ? pEntity->WritePhase(stream, 1, 0, 0, nullptr) : pEntity->Write(stream);
}

// The sections follow each other without a directory: clock, worlds, current world index, viewer
// settings, web parameters, then the flag and the record of the evaluation order. ReadWorldBody
// and its callers consume them in exactly this order, so a section added or moved here has to
// change there too.
int CZInterfacePersister::WriteWorld(CZOStream& stream) {
  if (!m_pFramework || !m_pFramework->GetUniverse()) return kZFail;
  CZUniverse* pUniverse = m_pFramework->GetUniverse();
  m_bStreamFile = stream.GetStreamMode() == 2;
  // Must come before the first record is written, because a reference is stored as the address its
  // target holds at that moment.
  ResetStreamAddresses();
  int nResult = pUniverse->WriteClock(stream);
  if (nResult < 0) return nResult;
  nResult = WriteWorlds(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(pUniverse->GetCurrentWorldIndex());
  if (nResult < 0) return nResult;
  nResult = WriteViewerSettings(stream);
  if (nResult < 0) return nResult;
  nResult = WriteWebParameters(stream);
  if (nResult < 0) return nResult;
  // The flag tells the reader whether an order is stored, but the record after it is written in
  // either case. The restoring mode is on for just these two writes and goes off again when one of
  // them fails.
  bool bStore = CanWriteEvaluationOrder(stream);
  SetRestoringOrder(bStore);
  nResult = stream.WriteBool(bStore);
  if (nResult >= 0) nResult = WriteEvaluationOrder(stream);
  SetRestoringOrder(false);
  return nResult;
}

int CZInterfacePersister::WriteWorlds(CZOStream& stream) {
  CZUniverse* pUniverse = m_pFramework->GetUniverse();
  // The count is written before it is known how many worlds qualify, so its position is kept for a
  // correction afterwards. With two worlds of which one is not persistent, 2 is written first and
  // then replaced by 1.
  int32_t nCountPos = stream.GetPosition();
  int32_t nCount = pUniverse->GetWorldCount();
  int nResult = stream.WriteLong(nCount);
  if (nResult < 0) return nResult;
  int32_t nWritten = 0;
  for (int w = 0; w < nCount; ++w) {
    CZWorld* pWorld = pUniverse->GetWorld(w);
    if (!pWorld || !pWorld->IsPersistent()) continue;
    // The stored index is the world's place in the universe, not a running number. The addresses
    // of its contents carry the same index, and the reader compares them with it.
    nResult = stream.WriteLong(w);
    if (nResult < 0) return nResult;
    // Set before the contents go out, so that members and processors can already refer to their
    // world.
    pWorld->SetStreamAddress(ZMakeStreamAddress(w, kZAddressKindWorld, kZAddressWorldSelfIndex));
    nResult = WriteWorldContents(stream, pWorld);
    if (nResult < 0) return nResult;
    ++nWritten;
  }
  if (nWritten != nCount) return stream.WriteInt32At(nCountPos, nWritten);
  return kZOk;
}

// Writes the first record of each entity that passes the filter and hands out its stream address
// at the same moment. The count in front is corrected when entities were skipped, since the reader
// expects exactly that many records.
template <class T>
int CZInterfacePersister::WriteList(CZOStream& stream, const CZPtrFArray<T>& list, int32_t nWorld,
                                    int32_t nKind, uint16_t nFlags) {
  int32_t nCountPos = stream.GetPosition();
  int32_t nCount = list.GetCount();
  int nResult = stream.WriteLong(nCount);
  if (nResult < 0) return nResult;
  int32_t nWritten = 0;
  for (int i = 0; i < nCount; ++i) {
    T* pEntity = list.GetAt(i);
    if (!PassesWriteFilter(pEntity)) continue;
    // The index counts written entities, not list places. With the list A, a skipped one, B, the
    // addresses get indexes 0 and 1, which are the places A and B take in the reader's load list.
    pEntity->SetStreamAddress(ZMakeStreamAddress(nWorld, nKind, nWritten));
    // Set again before each record, so that none depends on what the previous entity left in the
    // stream.
    stream.SetOptionFlags(nFlags);
    nResult = WriteEntity(stream, pEntity);
    if (nResult < 0) return nResult;
    ++nWritten;
  }
  if (nWritten != nCount) return stream.WriteInt32At(nCountPos, nWritten);
  return kZOk;
}

// No count or index is stored here. The reader walks its load list and expects one record per
// entry, so this loop must use the same list, order and filter as WriteList.
template <class T>
int CZInterfacePersister::WriteSecondPass(CZOStream& stream, const CZPtrFArray<T>& list) {
  for (int i = 0; i < list.GetCount(); ++i) {
    T* pEntity = list.GetAt(i);
    if (!PassesWriteFilter(pEntity)) continue;
    stream.SetOptionFlags(kFlagsReferences);
    int nResult = WriteEntity(stream, pEntity);
    if (nResult < 0) return nResult;
  }
  return kZOk;
}

// Only script maps have references worth a second record. Each map that passes the filter writes a
// flag first, and the reader goes by this flag alone, without looking at the class of the map.
int CZInterfacePersister::WriteDataMapsSecondPass(CZOStream& stream, CZWorld* pWorld) {
  const CZDataMapPtrFArray& list = pWorld->GetDataMaps();
  for (int i = 0; i < list.GetCount(); ++i) {
    CZDataMap* pMap = list.GetAt(i);
    if (!PassesWriteFilter(pMap)) continue;
    bool bScript = pMap->IsKindOf(kClassScriptMap);
    int nResult = stream.WriteBool(bScript);
    if (nResult < 0) return nResult;
    if (!bScript) continue;
    stream.SetOptionFlags(kFlagsReferences);
    nResult = WriteEntity(stream, pMap);
    if (nResult < 0) return nResult;
  }
  return kZOk;
}

int CZInterfacePersister::WriteProcessorsSecondPass(CZOStream& stream, CZWorld* pWorld) {
  const CZProcessorPtrFArray& list = pWorld->GetProcessors();
  for (int i = 0; i < list.GetCount(); ++i) {
    CZProcessor* pProcessor = list.GetAt(i);
    if (!PassesWriteFilter(pProcessor)) continue;
    stream.SetOptionFlags(kFlagsReferences);
    int nResult = WriteEntity(stream, pProcessor);
    if (nResult < 0) return nResult;
    // The enabled state follows the processor's record instead of being part of it. The reader
    // keeps it aside until AddProcessors, so that a processor is not switched on before it has
    // been filed.
    nResult = stream.WriteBool(pProcessor->IsEnabled());
    if (nResult < 0) return nResult;
  }
  return kZOk;
}

// Fixes the order of the contents, which ReadWorldContents mirrors step by step. The first failure
// stops the chain: each later step is skipped once nResult is negative.
int CZInterfacePersister::WriteWorldContents(CZOStream& stream, CZWorld* pWorld) {
  int32_t w = pWorld->GetWorldIndex();
  int nResult = WriteList(stream, pWorld->GetDataMaps(), w, kZAddressKindDataMap, kFlagsData);
  if (nResult >= 0)
    nResult = WriteList(stream, pWorld->GetProcessors(), w, kZAddressKindProcessor, kFlagsData);
  if (nResult >= 0) nResult = WriteList(stream, pWorld->GetActions(), w, kZAddressKindAction, kFlagsData);
  if (nResult >= 0) nResult = WriteList(stream, pWorld->GetSensors(), w, kZAddressKindSensor, kFlagsData);
  if (nResult >= 0) nResult = WriteList(stream, pWorld->GetBehaviors(), w, kZAddressKindBehavior, kFlagsData);
  // Properties get a single record with data and references. They can therefore name the data
  // maps, processors, actions, sensors and behaviours listed before them, while objects have no
  // address yet at this point.
  if (nResult >= 0)
    nResult = WriteList(stream, pWorld->GetProperties(), w, kZAddressKindProperty, kFlagsBoth);
  if (nResult >= 0) nResult = WriteList(stream, pWorld->GetObjects(), w, kZAddressKindObject, kFlagsData);
  // The references of the objects come before the world's chunk, so that the objects are linked
  // among themselves when the world names its members.
  if (nResult >= 0) nResult = WriteSecondPass(stream, pWorld->GetObjects());
  if (nResult >= 0) {
    // The world is one record, not a list, and it is written when its members, state and geometry
    // already have addresses.
    stream.SetOptionFlags(kFlagsBoth);
    nResult = WriteEntity(stream, pWorld);
  }
  if (nResult >= 0) nResult = WriteDataMapsSecondPass(stream, pWorld);
  if (nResult >= 0) nResult = WriteProcessorsSecondPass(stream, pWorld);
  if (nResult >= 0) nResult = WriteSecondPass(stream, pWorld->GetActions());
  if (nResult >= 0) nResult = WriteSecondPass(stream, pWorld->GetSensors());
  if (nResult >= 0) nResult = WriteSecondPass(stream, pWorld->GetBehaviors());
  return nResult;
}

// The sections other managers own.

int CZInterfacePersister::WriteViewerSettings(CZOStream& stream) {
  IZViewerMgr* pViewers = m_pFramework ? m_pFramework->GetViewerMgr() : nullptr;
  // Without a viewer manager a plain settings block is written, so that the section still stands
  // in the stream and the reader finds the web parameters after it.
  return pViewers ? pViewers->WriteSettings(stream) : ZWriteViewerSettingsBlock(stream);
}

int CZInterfacePersister::ReadViewerSettings(CZIStream& stream) {
  IZViewerMgr* pViewers = m_pFramework ? m_pFramework->GetViewerMgr() : nullptr;
  return pViewers ? pViewers->ReadSettings(stream) : ZReadViewerSettingsBlock(stream);
}

// Without a web manager a temporary null one writes the section, which keeps the layout of the
// stream the same for both cases.
int CZInterfacePersister::WriteWebParameters(CZOStream& stream) {
  IZWebIntegrationMgr* pWeb = m_pFramework ? m_pFramework->GetWebIntegrationMgr() : nullptr;
  if (pWeb) return pWeb->WriteWebParameters(stream);
  CZNullWebIntegrationMgr none;
  return none.WriteWebParameters(stream);
}

int CZInterfacePersister::ReadWebParameters(CZIStream& stream) {
  IZWebIntegrationMgr* pWeb = m_pFramework ? m_pFramework->GetWebIntegrationMgr() : nullptr;
  if (pWeb) return pWeb->ReadWebParameters(stream, m_nLoadingMode);
  CZNullWebIntegrationMgr none;
  none.Bind(m_pFramework);
  return none.ReadWebParameters(stream, m_nLoadingMode);
}

// The evaluation order: the update scheduler's graph stores and restores it;
// without a scheduler the record is written without an order and skipped.

void CZInterfacePersister::SetRestoringOrder(bool bOn) {
  // The state is kept here and passed to the scheduler when there is one. Callers switch it off on
  // their failure paths too, or the next read would start with the mode still on.
  m_bRestoringOrder = bOn;
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr)
    pScheduler->SetRestoringOrder(bOn);
}

bool CZInterfacePersister::CanWriteEvaluationOrder(const CZOStream& stream) const {
  CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr;
  return pScheduler && pScheduler->CanWriteEvaluationOrder(stream.GetStreamMode());
}

bool CZInterfacePersister::CanRestoreEvaluationOrder(const CZIStream& stream) const {
  CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr;
  return pScheduler && pScheduler->CanRestoreEvaluationOrder(stream.GetStreamMode());
}

// Without a scheduler the record is a length and a false flag. The length is written as 0 and
// corrected afterwards; it leaves out its own four bytes. If the record starts at 100 and the flag
// takes one byte, the position is then 105 and the length becomes 105 - 100 - 4 = 1.
int CZInterfacePersister::WriteEvaluationOrder(CZOStream& stream) {
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr)
    return pScheduler->WriteEvaluationOrder(stream);
  int32_t nLengthPos = stream.GetPosition();
  int nResult = stream.WriteLong(0);
  if (nResult < 0) return nResult;
  nResult = stream.WriteBool(false);
  if (nResult < 0) return nResult;
  return stream.WriteInt32At(nLengthPos, stream.GetPosition() - nLengthPos - 4);
}

// Without a scheduler the record is passed over by its length, whatever it holds. The length is
// checked against the bytes left before the skip, so a damaged one ends as a read error.
int CZInterfacePersister::ReadEvaluationOrder(CZIStream& stream) {
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr)
    return pScheduler->ReadEvaluationOrder(stream);
  int32_t nLength = 0;
  int nResult = stream.ReadLong(nLength);
  if (nResult < 0) return nResult;
  if (nLength < 0 || nLength > stream.GetBytesLeft()) return kZReadError;
  return stream.Skip(nLength);
}

// Loading.

void CZInterfacePersister::FreeProcessorFlags() {
  delete[] m_pProcessorFlags;
  m_pProcessorFlags = nullptr;
  m_nProcessorFlagCount = 0;
}

// Deletes the address records, not the entities: those were filed with the framework, or freed by
// RollBack or DiscardList before. It also forgets the loading world without freeing it, so that
// world must have been added, freed or rolled back by now.
void CZInterfacePersister::ClearLoadLists() {
  for (int n = 0; n < kListCount; ++n) {
    CZEntityAddrPtrFArray& list = m_LoadLists[n];
    for (int i = 0; i < list.GetCount(); ++i) {
      SZEntityAddr* pAddr = list.GetAt(i);
      // An address record is linked to its entity, so it is cut loose before it is deleted;
      // otherwise the entity would keep a pointer to freed memory.
      pAddr->Unlink();
      delete pAddr;
    }
    list.FreeBuffer();
  }
  FreeProcessorFlags();
  m_nLoadingWorldIndex = kZAddressWorldNone;
  m_pLoadingWorld = nullptr;
}

// Frees the entities of one list but keeps the now empty records, so the positions stay valid for
// a BuildObjectMap that follows. The buffer itself goes in ClearLoadLists.
void CZInterfacePersister::DiscardList(EZLoadList eList) {
  CZEntityAddrPtrFArray& list = m_LoadLists[eList];
  for (int i = 0; i < list.GetCount(); ++i) {
    CZEntity* pEntity = list.GetAt(i)->m_pEntity;
    // An empty record is normal here: the place of a skipped tag, or an entity that was freed
    // through another list or deleted with the loaded world.
    if (!pEntity) continue;
    // The reset cuts the links that point at the entity, this list's record among them.
    pEntity->Reset();
    list.GetAt(i)->Unlink();
    m_pFramework->FreeEntity(pEntity);
  }
}

// For failures before the loaded entities are filed. After filing they belong to the worlds of the
// framework, and freeing them from the lists would leave those worlds with dangling members.
void CZInterfacePersister::RollBack() {
  // Without a loading world the lists hold no entities, because ReadWorlds sets it before the
  // first list is read. Clearing the records is then enough.
  if (m_pLoadingWorld && m_pFramework) {
    // The world holds its members, kinematic state and combined geometry, all
    // in the lists below: it lets go of them before they are freed, and goes last.
    CZWorld* pWorld = m_pLoadingWorld;
    pWorld->Reset();
    // Holders go before what they hold: behaviours before their sensors and actions, objects
    // before the properties that serve as their kinematic states.
    DiscardList(kListBehaviors);
    DiscardList(kListSensors);
    DiscardList(kListActions);
    DiscardList(kListProcessors);
    FreeProcessorFlags();
    DiscardList(kListObjects);
    DiscardList(kListProperties);
    DiscardList(kListDataMaps);
    DiscardList(kListExtraObjects);
    DiscardList(kListExtraProperties);
    DiscardList(kListExtraDataMaps);
    m_pFramework->FreeEntity(pWorld);
  }
  ClearLoadLists();
}

namespace {

// The lists for converted entities have no name of their own and come out as "record"; no failure
// is reported for them.
const char* ListName(CZInterfacePersister::EZLoadList eList) {
  switch (eList) {
    case CZInterfacePersister::kListDataMaps:
      return "data map";
    case CZInterfacePersister::kListProperties:
      return "property";
    case CZInterfacePersister::kListObjects:
      return "object";
    case CZInterfacePersister::kListProcessors:
      return "processor";
    case CZInterfacePersister::kListActions:
      return "action";
    case CZInterfacePersister::kListSensors:
      return "sensor";
    case CZInterfacePersister::kListBehaviors:
      return "behaviour";
    default:
      return "record";
  }
}

// Serves only the failure note, to look up a class name. CreateFromTag chooses the family itself,
// because there an unexpected list must be an error instead of falling into the behaviour family.
CZEntityFactory::EZFamily FamilyOf(CZInterfacePersister::EZLoadList eList) {
  switch (eList) {
    case CZInterfacePersister::kListDataMaps:
      return CZEntityFactory::kFamilyDataMap;
    case CZInterfacePersister::kListProperties:
      return CZEntityFactory::kFamilyProperty;
    case CZInterfacePersister::kListObjects:
      return CZEntityFactory::kFamilyObject;
    case CZInterfacePersister::kListProcessors:
      return CZEntityFactory::kFamilyProcessor;
    case CZInterfacePersister::kListActions:
      return CZEntityFactory::kFamilyAction;
    case CZInterfacePersister::kListSensors:
      return CZEntityFactory::kFamilySensor;
    default:
      return CZEntityFactory::kFamilyBehavior;
  }
}

const char* CauseOf(int nResult) {
  switch (nResult) {
    case kZReadError:
      return "damaged or cut short";
    case kZUnknownTag:
      return "a record tag this player does not know";
    default:
      return "refused";
  }
}

}  // namespace

// Builds a readable note and returns the result unchanged, so it can wrap a return value. An
// example for property 3 with tag 130 that has no factory row: "property 3 (chunk 130) references:
// damaged or cut short".
int CZInterfacePersister::NoteFailure(int nResult, const char* szWhere, EZLoadList eList, int32_t nIndex,
                                      uint16_t nTag) {
  // The first failure wins. The innermost reader notes the entity, and when ReadWorldBody then
  // notes "the world" for the same result, that is ignored because the note is already filled.
  // ReadWorldBody empties it at the start of a read.
  if (nResult >= 0 || !m_FailureNote.IsEmpty()) return nResult;
  CZString note;
  if (eList != kListCount) {
    note.AssignText(ListName(eList));
    if (nIndex >= 0) {
      note.AppendText(" ");
      note.AppendLong(nIndex);
    }
    if (nTag != 0) {
      // The row is looked up by tag, not taken from an entity, since the failure may be that no
      // entity could be made.
      const SZFactoryRow* pRow = CZEntityFactory::FindRowByTag(FamilyOf(eList), nTag);
      note.AppendText(" (");
      if (pRow && pRow->m_szClassName) {
        note.AppendText(pRow->m_szClassName);
        note.AppendText(", ");
      }
      note.AppendText("chunk ");
      note.AppendLong(nTag);
      note.AppendText(")");
    }
    if (szWhere && *szWhere) {
      note.AppendText(" ");
      note.AppendText(szWhere);
    }
  } else {
    // kListCount stands for no list: the failure belongs to a whole section and the text alone
    // names the place.
    note.AssignText(szWhere ? szWhere : "");
  }
  note.AppendText(": ");
  note.AppendText(CauseOf(nResult));
  m_FailureNote.AssignText(note.GetText());
  return nResult;
}

// Translates a map's index in the stream to its rank among the maps that are still there. For A,
// an empty place, B the result is 0, -1, 1. It reads the load lists, so it must run before
// ClearLoadLists and after the last step that can delete a data map.
void CZInterfacePersister::BuildObjectMap(CZLongFArray* pObjectMap) const {
  if (!pObjectMap) return;
  pObjectMap->FreeBuffer();
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListDataMaps];
  int32_t nEmpty = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    if (list.GetAt(i)->m_pEntity) {
      pObjectMap->Append(i - nEmpty);
    } else {
      pObjectMap->Append(-1);
      ++nEmpty;
    }
  }
}

// Appends a record even for a null entity. The empty record keeps the place, so the addresses of
// later entities still lead to the right ones.
void CZInterfacePersister::AppendLoaded(EZLoadList eList, CZEntity* pEntity) {
  SZEntityAddr* pAddr = new SZEntityAddr();
  if (pEntity) pAddr->InitForEntity(pEntity);
  m_LoadLists[eList].Append(pAddr);
}

// A negative count becomes a read error here, so callers can loop and reserve with it as it is.
int CZInterfacePersister::ReadCount(CZIStream& stream, int32_t* pCount) {
  int nResult = stream.ReadLong(*pCount);
  if (nResult < 0) return nResult;
  return *pCount < 0 ? kZReadError : nResult;
}

int CZInterfacePersister::ReadEntity(CZIStream& stream, CZEntity* pEntity) {
  return m_bStreamFile ? pEntity->ReadPhase(stream, 1, 0, 0) : pEntity->Read(stream);
}

// Success does not promise an entity: the factory may accept a tag and leave the pointer null, and
// ReadFirstPass then skips the record by its length.
int CZInterfacePersister::CreateFromTag(EZLoadList eList, uint16_t nTag, CZEntity** ppEntity) {
  *ppEntity = nullptr;
  // Behaviours come from the framework and not from a factory family, so their tag plays no part
  // in the choice.
  if (eList == kListBehaviors) {
    *ppEntity = m_pFramework->CreateBehavior();
    return *ppEntity ? kZOk : kZFail;
  }
  CZEntityFactory* pFactory = m_pFramework->GetEntityFactory();
  if (!pFactory) return kZFail;
  CZEntityFactory::EZFamily eFamily;
  switch (eList) {
    case kListDataMaps:
      eFamily = CZEntityFactory::kFamilyDataMap;
      break;
    case kListProperties:
      eFamily = CZEntityFactory::kFamilyProperty;
      break;
    case kListObjects:
      eFamily = CZEntityFactory::kFamilyObject;
      break;
    case kListProcessors:
      eFamily = CZEntityFactory::kFamilyProcessor;
      break;
    case kListActions:
      eFamily = CZEntityFactory::kFamilyAction;
      break;
    case kListSensors:
      eFamily = CZEntityFactory::kFamilySensor;
      break;
    default:
      return kZUnknownTag;
  }
  int nResult = pFactory->CreateByTag(eFamily, nTag, ppEntity);
  // An entity made by the factory does not come through the framework's own Create calls, so it
  // gets its universe manager here, before its record is read.
  if (*ppEntity) (*ppEntity)->SetUniverseMgr(m_pFramework);
  return nResult;
}

int CZInterfacePersister::SkipRecord(CZIStream& stream, uint16_t nTag) {
  // A record read into no entity is passed over by its length; its closing tag must follow.
  if (!stream.AreBlocksEnabled()) return kZReadError;
  int32_t nLength = 0;
  int nResult = stream.ReadLong(nLength);
  if (nResult < 0) return nResult;
  if (nLength < 0 || nLength > stream.GetBytesLeft()) return kZReadError;
  nResult = stream.Skip(nLength);
  if (nResult < 0) return nResult;
  uint16_t nClose = 0;
  nResult = stream.ReadWord(nClose);
  if (nResult < 0) return nResult;
  // The closing tag is the opening tag plus one, so tag 300 must end with 301. The check shows
  // that the length really led to the end of the record; the cast keeps the comparison within 16
  // bits.
  return nClose == static_cast<uint16_t>(nTag + 1) ? nResult : kZReadError;
}

// Creates and reads the entities of one list, each leaving exactly one entry in it. A failure is
// noted with the place where it happened, and the entities already in the list are left for
// RollBack to free.
int CZInterfacePersister::ReadFirstPass(CZIStream& stream, EZLoadList eList, uint16_t nFlags,
                                        bool bCheckTag) {
  int32_t nCount = 0;
  int nResult = ReadCount(stream, &nCount);
  if (nResult < 0) return NoteFailure(nResult, "count", eList);
  // Room only for as many chunks as the bytes left can hold.
  int64_t nFits = stream.GetBytesLeft() / kMinChunkBytes;
  CZString overCount;
  // Too large a count is not refused at once. The text is kept for the note, and the loop fails by
  // itself at the record where the bytes run out, so the note names that place too.
  if (nCount > nFits) {
    overCount.AssignText("of ");
    overCount.AppendLong(nCount);
    overCount.AppendText(", more than the bytes left can hold");
  }
  // The room comes from what the stream can hold, not from the stored count. With 90 bytes left
  // there can be at most 90 / 9 = 10 chunks, so a count of a million reserves 10 places.
  m_LoadLists[eList].Reserve(static_cast<int>(std::min<int64_t>(nCount, nFits)));
  bool bProcessors = eList == kListProcessors;
  for (int32_t i = 0; i < nCount; ++i) {
    uint16_t nTag = 0;
    nResult = stream.ReadWord(nTag);
    if (nResult < 0) return NoteFailure(nResult, overCount.GetText(), eList, i);
    // Actions, sensors and behaviours are read without this check; CreateFromTag alone decides
    // about their tags.
    if (bCheckTag && nTag < kMinEntityTag) return NoteFailure(kZFail, "tag below 100", eList, i, nTag);
    CZEntity* pEntity = nullptr;
    nResult = CreateFromTag(eList, nTag, &pEntity);
    if (nResult < 0) return NoteFailure(nResult, overCount.GetText(), eList, i, nTag);
    if (!pEntity) {
      // A tag the factory accepts without an entity keeps its place, so later indices still match.
      nResult = SkipRecord(stream, nTag);
      if (nResult < 0) return NoteFailure(nResult, overCount.GetText(), eList, i, nTag);
      AppendLoaded(eList, nullptr);
      continue;
    }
    // The conversion runs between creation and reading, so an old simulator is already bound to
    // its new particle system when its own record is read.
    if (bProcessors && stream.IsVersionOlderThan(1, 0, 836) && pEntity->IsKindOf(kClassParticleSimulator)) {
      nResult = ConvertParticleSimulator(pEntity);
      if (nResult < 0) {
        pEntity->Reset();
        m_pFramework->FreeEntity(pEntity);
        return NoteFailure(nResult, "conversion", eList, i, nTag);
      }
    }
    // Set just before the read, because making or converting the entity may have used the stream's
    // settings no further than the tag.
    stream.SetOptionFlags(nFlags);
    nResult = ReadEntity(stream, pEntity);
    if (nResult < 0) {
      // The entity is not in the list yet, so RollBack would not find it; it has to be freed here.
      // What a conversion made for it is in the extra lists and goes with RollBack.
      pEntity->Reset();
      m_pFramework->FreeEntity(pEntity);
      return NoteFailure(nResult, overCount.GetText(), eList, i, nTag);
    }
    AppendLoaded(eList, pEntity);
  }
  return kZOk;
}

// Makes four entities and lets the conversion fill them. On success they are handed to the extra
// lists; on failure none of them remains, so the caller has just the simulator to free.
int CZInterfacePersister::ConvertParticleSimulator(CZEntity* pSimulator) {
  // Old streams kept a particle simulator's output inside the simulator: it
  // becomes a particle system shown by a shape of its own.
  CZDataMap* pSystem = m_pFramework->CreateDataMap(kClassParticleSystem);
  CZProperty* pState = m_pFramework->CreateProperty(kClassFullKS);
  CZProperty* pMaterial = m_pFramework->CreateProperty(kClassMaterial);
  CZObject* pShape = m_pFramework->CreateObject(kClassShape);
  if (!pSystem || !pState || !pMaterial || !pShape) {
    m_pFramework->FreeEntity(pSystem);
    m_pFramework->FreeEntity(pState);
    m_pFramework->FreeEntity(pMaterial);
    m_pFramework->FreeEntity(pShape);
    return kZFail;
  }
  // The shape is linked to its state before the conversion sees either of them, and the link is
  // undone before they are freed on failure.
  pShape->SetKinematicState(pState);
  const SZParticleConversion* pConversion = ZGetParticleConversion();
  // Without the processors' conversion the new entities stay as made, the simulator unbound.
  int nResult = pConversion && pConversion->pfnConvertSimulator
                    ? pConversion->pfnConvertSimulator(pSimulator, pSystem, pState, pMaterial, pShape)
                    : kZOk;
  if (nResult < 0) {
    pShape->SetKinematicState(nullptr);
    m_pFramework->FreeEntity(pShape);
    m_pFramework->FreeEntity(pMaterial);
    m_pFramework->FreeEntity(pState);
    m_pFramework->FreeEntity(pSystem);
    return nResult;
  }
  // The new entities have no index in the stream. Put in the ordinary lists they would shift the
  // places of everything after them and make stored addresses lead to the wrong entities, so they
  // get lists of their own.
  AppendLoaded(kListExtraDataMaps, pSystem);
  AppendLoaded(kListExtraProperties, pState);
  AppendLoaded(kListExtraProperties, pMaterial);
  AppendLoaded(kListExtraObjects, pShape);
  return kZOk;
}

// Runs after the loaded entities have been filed and the loaded world is current, because it looks
// for simulators among the processors of the current world.
void CZInterfacePersister::ConvertParticleEmitters() {
  const SZParticleConversion* pConversion = ZGetParticleConversion();
  CZWorld* pWorld = m_pFramework->GetCurrentWorld();
  if (!pConversion || !pConversion->pfnConvertEmitter || !pWorld) return;
  // A snapshot: the constraints made here join the same list.
  std::vector<CZProcessor*> simulators;
  const CZProcessorPtrFArray& processors = pWorld->GetProcessors();
  for (int i = 0; i < processors.GetCount(); ++i)
    if (processors.GetAt(i) && processors.GetAt(i)->IsKindOf(kClassParticleSimulator))
      simulators.push_back(processors.GetAt(i));
  for (CZProcessor* pSimulator : simulators) pConversion->pfnConvertEmitter(pSimulator, pWorld, m_pFramework);
}

// Reads one record per entry of the load list, so the first pass of the same list must be
// complete. With bEnableFlags a stored flag follows each record and is kept by list position for
// AddProcessors.
int CZInterfacePersister::ReadSecondPass(CZIStream& stream, EZLoadList eList, bool bEnableFlags) {
  int nCount = m_LoadLists[eList].GetCount();
  if (bEnableFlags) {
    FreeProcessorFlags();
    if (nCount > 0) {
      // The array starts zeroed, so a processor whose flag was not reached counts as disabled.
      m_pProcessorFlags = new uint8_t[nCount]();
      m_nProcessorFlagCount = nCount;
    }
  }
  for (int i = 0; i < nCount; ++i) {
    uint16_t nTag = 0;
    int nResult = stream.ReadWord(nTag);
    if (nResult < 0) return NoteFailure(nResult, "references", eList, i);
    if (nTag < kMinEntityTag) return NoteFailure(kZFail, "references, tag below 100", eList, i, nTag);
    CZEntity* pEntity = GetLoadListEntity(eList, i);
    stream.SetOptionFlags(kFlagsReferences);
    // A place without an entity still has a record in the stream, which must be consumed to keep
    // the following ones in step.
    nResult = pEntity ? ReadEntity(stream, pEntity) : SkipRecord(stream, nTag);
    if (nResult < 0) return NoteFailure(nResult, "references", eList, i, nTag);
    if (bEnableFlags) {
      bool bEnabled = false;
      nResult = stream.ReadBool(bEnabled);
      if (nResult < 0) return NoteFailure(nResult, "enable flag", eList, i, nTag);
      m_pProcessorFlags[i] = bEnabled ? 1 : 0;
    }
  }
  return kZOk;
}

// A flag in front of each entry tells whether a record follows. An entry without one takes up
// nothing but its flag, even if there is an entity in its place.
int CZInterfacePersister::ReadDataMapsSecondPass(CZIStream& stream) {
  int nCount = m_LoadLists[kListDataMaps].GetCount();
  for (int i = 0; i < nCount; ++i) {
    bool bPresent = false;
    int nResult = stream.ReadBool(bPresent);
    if (nResult < 0) return NoteFailure(nResult, "references", kListDataMaps, i);
    if (!bPresent) continue;
    uint16_t nTag = 0;
    nResult = stream.ReadWord(nTag);
    if (nResult < 0) return NoteFailure(nResult, "references", kListDataMaps, i);
    if (nTag < kMinEntityTag) return NoteFailure(kZFail, "references, tag below 100", kListDataMaps, i, nTag);
    CZEntity* pEntity = GetLoadListEntity(kListDataMaps, i);
    stream.SetOptionFlags(kFlagsReferences);
    nResult = pEntity ? ReadEntity(stream, pEntity) : SkipRecord(stream, nTag);
    if (nResult < 0) return NoteFailure(nResult, "references", kListDataMaps, i, nTag);
  }
  return kZOk;
}

int CZInterfacePersister::ReadWorldChunk(CZIStream& stream) {
  uint16_t nTag = 0;
  int nResult = stream.ReadWord(nTag);
  if (nResult < 0) return nResult;
  // The world has been created already, so its tag is compared instead of being used to create
  // something. Another tag means that the lists before it ended in the wrong place.
  if (nTag != static_cast<uint16_t>(m_pLoadingWorld->GetChunkTag()))
    return NoteFailure(kZFail, "the world's own chunk: another tag");
  stream.SetOptionFlags(kFlagsBoth);
  return NoteFailure(ReadEntity(stream, m_pLoadingWorld), "the world's own chunk");
}

// Needs the world linked with its members, so it comes after the last list has been read.
void CZInterfacePersister::FinishWorldContents() {
  m_pLoadingWorld->UpdateGeometryOffsets();
  m_pLoadingWorld->ClearInheritedTransparency();
}

// Mirrors WriteWorldContents. The data of the split lists comes first, so that the reference
// records further down find their targets in the load lists; the processors' second pass also
// collects the enable flags.
int CZInterfacePersister::ReadWorldContents(CZIStream& stream) {
  int nResult = ReadFirstPass(stream, kListDataMaps, kFlagsData, true);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListProcessors, kFlagsData, true);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListActions, kFlagsData, false);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListSensors, kFlagsData, false);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListBehaviors, kFlagsData, false);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListProperties, kFlagsBoth, true);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListObjects, kFlagsData, true);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListObjects, false);
  if (nResult >= 0) nResult = ReadWorldChunk(stream);
  if (nResult >= 0) nResult = ReadDataMapsSecondPass(stream);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListProcessors, true);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListActions, false);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListSensors, false);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListBehaviors, false);
  if (nResult < 0) return nResult;
  FinishWorldContents();
  return kZOk;
}

// The layout before 1.5.110: each kind is finished, data and references, before the next one
// begins, so a reference can resolve only to kinds that stand earlier. Behaviours are not stored,
// and ReadWorld makes a default one for such streams.
int CZInterfacePersister::ReadWorldContentsOld(CZIStream& stream) {
  int nResult = ReadFirstPass(stream, kListDataMaps, kFlagsData, true);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListProperties, kFlagsBoth, true);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListObjects, kFlagsData, true);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListObjects, false);
  if (nResult >= 0) nResult = ReadWorldChunk(stream);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListProcessors, kFlagsData, true);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListProcessors, true);
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListActions, kFlagsData, false);
  if (nResult >= 0) nResult = ReadSecondPass(stream, kListActions, false);
  // Sensors are the last kind in this layout, so the actions they refer to are already loaded and
  // one record with both parts is enough.
  if (nResult >= 0) nResult = ReadFirstPass(stream, kListSensors, kFlagsBoth, false);
  // Up to 1.0.811 the references of data maps are not in the stream, so reading them would take
  // the bytes of the next section.
  if (nResult >= 0 && stream.IsVersionNewerThan(1, 0, 811)) nResult = ReadDataMapsSecondPass(stream);
  if (nResult < 0) return nResult;
  FinishWorldContents();
  return kZOk;
}

// Creates the world before its contents, which need it as the target of their addresses. Once it
// is stored in m_pLoadingWorld a failure is left to RollBack.
int CZInterfacePersister::ReadWorlds(CZIStream& stream) {
  int32_t nCount = 0;
  int nResult = ReadCount(stream, &nCount);
  if (nResult < 0) return nResult;
  // The player's universe holds one world: its writer never stores another count.
  if (nCount != 1) return kZReadError;
  CZWorld* pWorld = ZKindCast<CZWorld>(m_pFramework->CreateObject(kZClassWorld));
  if (!pWorld) return kZFail;
  int32_t nIndex = 0;
  nResult = stream.ReadLong(nIndex);
  // The index is a 12-bit world index below the fixed ones.
  if (nResult >= 0 && (nIndex < 0 || nIndex >= kZAddressWorldClock)) nResult = kZReadError;
  // The world is not known as the loading world yet, so RollBack would miss it and it is freed on
  // the spot.
  if (nResult < 0) {
    m_pFramework->FreeEntity(pWorld);
    return nResult;
  }
  // Both are set before the contents are read, because ResolveAddress compares each address with
  // this index and hands out this world.
  m_nLoadingWorldIndex = nIndex;
  m_pLoadingWorld = pWorld;
  return stream.IsVersionOlderThan(1, 5, 110) ? ReadWorldContentsOld(stream) : ReadWorldContents(stream);
}

// Used when the stream's content joins a running universe: the clock there keeps its time. The
// block is a head value, a length, the body and a tail value, and the tail confirms that the
// length was right.
int CZInterfacePersister::SkipUniverseClock(CZIStream& stream) {
  stream.SetCheckValues(CZUniverse::kClockHeadValue, CZUniverse::kClockTailValue);
  int nResult = stream.CheckHeadValue();
  if (nResult < 0) return nResult;
  int32_t nLength = 0;
  nResult = stream.ReadLong(nLength);
  if (nResult < 0) return nResult;
  if (nLength < 0 || nLength > stream.GetBytesLeft()) return kZReadError;
  nResult = stream.Skip(nLength);
  if (nResult < 0) return nResult;
  stream.SetCheckValues(CZUniverse::kClockHeadValue, CZUniverse::kClockTailValue);
  return stream.CheckTailValue();
}

// The part that replacing and merging have in common, up to the web parameters. The entities stay
// in the load lists; what becomes of them, and the rollback after a failure, is the caller's part.
int CZInterfacePersister::ReadWorldBody(CZIStream& stream, bool bSkipClock, bool bClockFlag,
                                        int32_t* pCurrentWorldOffset) {
  if (!m_pFramework || !m_pFramework->GetUniverse()) return kZFail;
  // Lists a reader left filled belong to content already in the universe.
  ClearLoadLists();
  m_FailureNote.Empty();
  // ReadEntity looks at this flag, so it has to follow the mode of the present stream before the
  // first entity is read.
  m_bStreamFile = stream.GetStreamMode() == 2;
  int nResult =
      bSkipClock ? SkipUniverseClock(stream) : m_pFramework->GetUniverse()->ReadClock(stream, bClockFlag);
  if (nResult < 0) return NoteFailure(nResult, "the universe clock");
  nResult = ReadWorlds(stream);
  if (nResult < 0) return NoteFailure(nResult, "the world");
  int32_t nOffset = 0;
  nResult = stream.ReadLong(nOffset);
  if (nResult < 0) return NoteFailure(nResult, "the current world");
  // Merges pass null: the value is read to move on in the stream, but the current world does not
  // change for them.
  if (pCurrentWorldOffset) *pCurrentWorldOffset = nOffset;
  nResult = ReadViewerSettings(stream);
  if (nResult < 0) return NoteFailure(nResult, "the viewer settings");
  return NoteFailure(ReadWebParameters(stream), "the web parameters");
}

// Replace.

void CZInterfacePersister::AddDataMaps(int32_t nWorld) {
  // The casts in these filing methods rest on the load lists: CreateFromTag fills each list from
  // the factory family of its kind, so this one holds nothing but data maps.
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListDataMaps];
  if (CZWorld* pWorld = m_pFramework->GetUniverse()->GetWorld(nWorld))
    pWorld->GetDataMaps().Reserve(list.GetCount());
  for (int i = 0; i < list.GetCount(); ++i)
    if (CZEntity* p = list.GetAt(i)->m_pEntity) m_pFramework->AddDataMap(static_cast<CZDataMap*>(p), nWorld);
}

void CZInterfacePersister::AddProperties(int32_t nWorld) {
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListProperties];
  if (CZWorld* pWorld = m_pFramework->GetUniverse()->GetWorld(nWorld))
    pWorld->GetProperties().Reserve(list.GetCount());
  // Filing keeps the list order, and empty records are passed over. In a merge a property may be
  // deleted here instead of filed, and its record then no longer leads anywhere.
  for (int i = 0; i < list.GetCount(); ++i) {
    CZEntity* p = list.GetAt(i)->m_pEntity;
    if (!p) continue;
    // A merged material without a name cannot be told from the ones already there.
    if (IsMerging() && p->IsKindOf(kClassMaterial) && !p->HasPersistentName())
      m_pFramework->DeleteProperty(static_cast<CZProperty*>(p));
    else
      m_pFramework->AddProperty(static_cast<CZProperty*>(p), nWorld);
  }
}

// The new objects are filed in list order behind those already in the world. ConnectByNames relies
// on that: it takes the objects from the earlier count on as the new ones.
void CZInterfacePersister::AddObjects(int32_t nWorld) {
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListObjects];
  if (CZWorld* pWorld = m_pFramework->GetUniverse()->GetWorld(nWorld))
    pWorld->GetObjects().Reserve(list.GetCount());
  for (int i = 0; i < list.GetCount(); ++i) {
    CZObject* p = static_cast<CZObject*>(list.GetAt(i)->m_pEntity);
    if (!p) continue;
    if (IsMerging() && IsDroppedOnMerge(p))
      m_pFramework->DeleteObject(p, false);
    else
      m_pFramework->AddObject(p, nWorld);
  }
}

void CZInterfacePersister::AddProcessors(int32_t nWorld) {
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListProcessors];
  if (CZWorld* pWorld = m_pFramework->GetUniverse()->GetWorld(nWorld))
    pWorld->GetProcessors().Reserve(list.GetCount());
  // Pose mixers first, so that the constraints feeding them find them in place.
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (int i = 0; i < list.GetCount(); ++i) {
      CZEntity* p = list.GetAt(i)->m_pEntity;
      // The comparison lets mixers through in round 0 and the others in round 1, so each processor
      // is filed once.
      if (!p || p->IsKindOf(kClassPoseMixer) != (nRound == 0)) continue;
      // The flag is found by the place in the load list, not by the order of filing, so it is the
      // right one in both rounds. Without a flag the processor is filed disabled.
      bool bEnable = i < m_nProcessorFlagCount && m_pProcessorFlags[i] != 0;
      m_pFramework->AddProcessor(static_cast<CZProcessor*>(p), nWorld, bEnable);
    }
  }
  FreeProcessorFlags();
}

void CZInterfacePersister::AddActions(int32_t nWorld) {
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListActions];
  if (CZWorld* pWorld = m_pFramework->GetUniverse()->GetWorld(nWorld))
    pWorld->GetActions().Reserve(list.GetCount());
  for (int i = 0; i < list.GetCount(); ++i)
    if (CZEntity* p = list.GetAt(i)->m_pEntity) m_pFramework->AddAction(static_cast<CZAction*>(p), nWorld);
}

void CZInterfacePersister::AddSensors(int32_t nWorld) {
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListSensors];
  if (CZWorld* pWorld = m_pFramework->GetUniverse()->GetWorld(nWorld))
    pWorld->GetSensors().Reserve(list.GetCount());
  for (int i = 0; i < list.GetCount(); ++i) {
    CZSensor* p = static_cast<CZSensor*>(list.GetAt(i)->m_pEntity);
    if (!p) continue;
    // True means that the sensor has been deleted, so it must not be touched after this.
    if (IsMerging() && MergeSensor(p)) continue;
    m_pFramework->AddSensor(p, nWorld);
  }
}

void CZInterfacePersister::AddBehaviors(int32_t nWorld) {
  const CZEntityAddrPtrFArray& list = m_LoadLists[kListBehaviors];
  if (CZWorld* pWorld = m_pFramework->GetUniverse()->GetWorld(nWorld))
    pWorld->GetBehaviors().Reserve(list.GetCount());
  for (int i = 0; i < list.GetCount(); ++i) {
    CZBehavior* p = static_cast<CZBehavior*>(list.GetAt(i)->m_pEntity);
    if (!p) continue;
    // Two default behaviours would compete for the sensors and actions that have none. A loaded
    // default therefore passes what it holds to the existing one and is deleted; if there is no
    // default yet it is filed like the others.
    CZBehavior* pDefault = IsMerging() && p->IsDefault() ? m_pFramework->GetDefaultBehavior() : nullptr;
    if (pDefault && pDefault != p) {
      MergeBehavior(p, pDefault);
      m_pFramework->DeleteBehavior(p);
    } else {
      m_pFramework->AddBehavior(p, nWorld);
    }
  }
}

// Files what ConvertParticleSimulator made, data maps before the properties and the shape that
// show them. Only replacing does this; merges discard these lists instead.
void CZInterfacePersister::AddExtraEntities(int32_t nWorld) {
  const CZEntityAddrPtrFArray& maps = m_LoadLists[kListExtraDataMaps];
  for (int i = 0; i < maps.GetCount(); ++i)
    if (CZEntity* p = maps.GetAt(i)->m_pEntity) m_pFramework->AddDataMap(static_cast<CZDataMap*>(p), nWorld);
  const CZEntityAddrPtrFArray& properties = m_LoadLists[kListExtraProperties];
  for (int i = 0; i < properties.GetCount(); ++i)
    if (CZEntity* p = properties.GetAt(i)->m_pEntity)
      m_pFramework->AddProperty(static_cast<CZProperty*>(p), nWorld);
  const CZEntityAddrPtrFArray& objects = m_LoadLists[kListExtraObjects];
  for (int i = 0; i < objects.GetCount(); ++i)
    if (CZEntity* p = objects.GetAt(i)->m_pEntity) m_pFramework->AddObject(static_cast<CZObject*>(p), nWorld);
}

// Gives an owner to what has none. Sensors and actions that already belong to a behaviour are left
// there.
void CZInterfacePersister::AssignDefaultBehavior(CZWorld* pWorld, CZBehavior* pBehavior) {
  CZSensorPtrFArray& sensors = pWorld->GetSensors();
  for (int i = 0; i < sensors.GetCount(); ++i)
    if (!sensors.GetAt(i)->GetBehavior()) pBehavior->AddSensor(sensors.GetAt(i));
  CZActionPtrFArray& actions = pWorld->GetActions();
  for (int i = 0; i < actions.GetCount(); ++i) {
    CZAction* pAction = actions.GetAt(i);
    // An action inside a composite is passed over even if it has no behaviour, because
    // AddActionTree takes it along with the composite on top.
    if (pAction->GetBehaviors().GetCount() == 0 && pAction->GetCompositeCount() == 0)
      pBehavior->AddActionTree(pAction);
  }
}

// Runs when the loaded entities are filed and linked: geometries are rebuilt from what was read,
// then the scheduler is told to update everything that depends on them.
void CZInterfacePersister::FinishReplace() {
  if (!m_pFramework) return;
  if (CZGeomModelingMgr* pGeometries = m_pFramework->GetGeomModelingMgr()) {
    const CZPtrArray<CZDataMap>& list = pGeometries->GetGeometries();
    for (int i = 0; i < list.GetCount(); ++i) list.GetAt(i)->RegenerateAfterLoad();
  }
  if (CZUpdateScheduler* pScheduler = m_pFramework->GetScheduler()) pScheduler->ForceUpdate(true);
}

// Adds the loaded world beside those already there and makes it current; the older worlds are not
// removed here. Nothing is filed before the order flag has been read, so up to there a failure can
// be rolled back completely.
int CZInterfacePersister::ReadWorld(CZIStream& stream) {
  if (!m_pFramework || !m_pFramework->GetUniverse()) return kZFail;
  CZUniverse* pUniverse = m_pFramework->GetUniverse();
  m_nLoadingMode = kModeReplace;
  int32_t nWorldsBefore = pUniverse->GetWorldCount();
  int32_t nOffset = 0;
  int nResult = ReadWorldBody(stream, false, false, &nOffset);
  bool bStored = false;
  bool bOrderGate = stream.IsVersionNewerThan(3, 0, 3);
  if (nResult >= 0 && bOrderGate) nResult = stream.ReadBool(bStored);
  if (nResult < 0) {
    SetRestoringOrder(false);
    RollBack();
    m_nLoadingMode = kModeIdle;
    return nResult;
  }
  // An order is restored only if one was stored and the scheduler can use it for this kind of
  // stream. The mode must be on before the filing starts and stays on until the record has been
  // read.
  SetRestoringOrder(bStored && CanRestoreEvaluationOrder(stream));
  CZWorld* pWorld = m_pLoadingWorld;
  // The world goes in first, since the filing methods need the index it gets here.
  pUniverse->AddWorld(pWorld);
  // The loaded entities go into the loading world, even while an older world is still current.
  int32_t nWorld = pWorld->GetWorldIndex();
  AddDataMaps(nWorld);
  AddProperties(nWorld);
  AddObjects(nWorld);
  AddProcessors(nWorld);
  AddActions(nWorld);
  AddSensors(nWorld);
  AddBehaviors(nWorld);
  AddExtraEntities(pWorld->GetWorldIndex());
  // An offset outside the loaded worlds (always one) means the loaded world.
  constexpr int32_t kLoadedWorlds = 1;
  // With one loaded world the offset always ends as 0: a stored 0 stays, while -1 or 3 is
  // replaced. With two worlds before the load the current index becomes 2 + 0 = 2.
  if (nOffset < 0 || nOffset >= kLoadedWorlds) nOffset = 0;
  pUniverse->SetCurrentWorldIndex(nWorldsBefore + nOffset);
  // From here the content belongs to the universe, so a failure in the order record is returned to
  // the caller without a rollback.
  if (bOrderGate) nResult = ReadEvaluationOrder(stream);
  SetRestoringOrder(false);
  if (nResult >= 0 && stream.IsVersionOlderThan(1, 0, 836)) ConvertParticleEmitters();
  // These streams hold no behaviours, so one default behaviour is made and takes over the sensors
  // and actions of the current world, which is the loaded one by now.
  if (stream.IsVersionOlderThan(1, 5, 110)) {
    CZBehavior* pDefault = m_pFramework->CreateBehavior();
    pDefault->InitAsDefault(true);
    m_pFramework->AddBehaviorToCurrentWorld(pDefault);
    if (CZWorld* pCurrent = m_pFramework->GetCurrentWorld()) AssignDefaultBehavior(pCurrent, pDefault);
  }
  if (stream.IsVersionOlderThan(3, 0, 39)) m_pFramework->AddDefaultInteraction();
  FinishReplace();
  m_nLoadingMode = kModeIdle;
  return nResult;
}

// The merge forms.

bool CZInterfacePersister::IsDroppedOnMerge(CZObject* pObject) const {
  // The current world keeps its own cursor and selection.
  // NOT YET: cameras whose last stored flag is set and lights whose first
  // stored flag is set are dropped too once those classes show their flags.
  return pObject->Is3DCursor() || pObject->IsSelectionInfo();
}

// Decides whether a loaded sensor is filed or gives way to the one already registered. A time or
// browser sensor first hands its triggers over; it is filed normally if none is registered.
// Returns true if the sensor was deleted.
bool CZInterfacePersister::MergeSensor(CZSensor* pSensor) {
  CZInteractionMgr* pInteraction = m_pFramework->GetInteractionMgr();
  CZSensor* pRegistered = nullptr;
  bool bDrop = false;
  if (pSensor->IsKindOf(kZClassTimeSensor)) {
    pRegistered = pInteraction ? pInteraction->GetTimeSensor() : nullptr;
    if (pRegistered && pRegistered != pSensor) MergeTimeSensor(pRegistered, pSensor);
    bDrop = pRegistered && pRegistered != pSensor;
  } else if (pSensor->IsKindOf(kZClassBrowserSensor)) {
    pRegistered = pInteraction ? pInteraction->GetBrowserSensor() : nullptr;
    if (pRegistered && pRegistered != pSensor) MergeBrowserSensor(pRegistered, pSensor);
    bDrop = pRegistered && pRegistered != pSensor;
  } else if (pSensor->IsKindOf(kZClassSelectionSensor)) {
    // A second selection sensor is dropped without moving its triggers; the registered one stays
    // as it is.
    bDrop = pInteraction && pInteraction->GetSelectionSensor();
  } else if (CZMouseSensor* pMouse = ZKindCast<CZMouseSensor>(pSensor)) {
    // Global mouse sensors would answer for the whole merged-into scene.
    int32_t nKind = pMouse->GetScope();
    bDrop = nKind == 2 || nKind == 3;
  }
  // Comes after the merge calls above, which still read the triggers and settings of the loaded
  // sensor.
  if (bDrop) m_pFramework->DeleteSensor(pSensor);
  return bDrop;
}

namespace {
// Binds every action triggered from the loaded sensor's port to the registered
// sensor's port, keeping the trigger's settings.
void MovePortTriggers(CZSensor* pRegistered, int nToPort, CZSensor* pLoaded, int nFromPort) {
  for (int k = 0; k < pLoaded->GetTriggerCount(nFromPort); ++k) {
    CZAction* pAction = pLoaded->GetTriggerAction(k, nFromPort);
    if (!pAction) continue;
    // The action joins the behaviour of the registered sensor before it is bound, so that trigger
    // and action belong to the same behaviour. The trigger on the loaded sensor stays and goes
    // when that sensor is deleted.
    if (CZBehavior* pBehavior = pRegistered->GetBehavior()) pBehavior->AddActionTree(pAction);
    if (nToPort < 0) continue;
    CZActionTrigger* pNew = pRegistered->BindAction(pAction, nToPort);
    CZActionTrigger* pOld = pLoaded->GetTrigger(k, nFromPort);
    if (pNew && pOld) pNew->CopySettings(*pOld);
  }
}

// Null and empty count as the same missing name: two unnamed ports match, an unnamed and a named
// one do not.
bool SamePortName(const char* szA, const char* szB) {
  bool bNoA = !szA || !*szA;
  bool bNoB = !szB || !*szB;
  if (bNoA || bNoB) return bNoA && bNoB;
  return std::strcmp(szA, szB) == 0;
}
}  // namespace

void CZInterfacePersister::MergeTimeSensor(CZSensor* pRegistered, CZSensor* pLoaded) {
  CZTimeSensor* pTo = ZKindCast<CZTimeSensor>(pRegistered);
  CZTimeSensor* pFrom = ZKindCast<CZTimeSensor>(pLoaded);
  if (!pTo || !pFrom) return;
  for (int i = 0; i < pFrom->GetEventPortCount(); ++i) {
    // A port without a time (a stream's lists may differ) binds nothing.
    bool bTimed = i < pFrom->GetTimeCount();
    float fTime = pFrom->GetTime(i);
    for (int k = 0; k < pFrom->GetTriggerCount(i); ++k) {
      CZAction* pAction = pFrom->GetTriggerAction(k, i);
      if (!pAction) continue;
      if (CZBehavior* pBehavior = pTo->GetBehavior()) pBehavior->AddActionTree(pAction);
      // If the loaded sensor has three ports but two times, port 2 ends here: its actions have
      // joined the behaviour but are bound to nothing.
      if (!bTimed) continue;
      // Every merged action gets a port of its own at its time.
      CZActionTrigger* pNew = pTo->BindActionAtTime(pAction, fTime);
      CZActionTrigger* pOld = pFrom->GetTrigger(k, i);
      if (pNew && pOld) pNew->CopySettings(*pOld);
    }
  }
}

// Ports are compared at the same index only, up to the shorter port list. Where the names differ
// the triggers are not moved and are lost with the loaded sensor.
void CZInterfacePersister::MergeBrowserSensor(CZSensor* pRegistered, CZSensor* pLoaded) {
  int nCount = std::min(pLoaded->GetEventPortCount(), pRegistered->GetEventPortCount());
  for (int i = 0; i < nCount; ++i)
    if (SamePortName(pLoaded->GetEventPortName(i), pRegistered->GetEventPortName(i)))
      MovePortTriggers(pRegistered, i, pLoaded, i);
}

void CZInterfacePersister::MergeBehavior(CZBehavior* pLoaded, CZBehavior* pDefault) {
  // A copy, because RemoveSensor takes entries out of the list being walked and every second one
  // would be missed.
  CZSensorPtrFArray sensors;
  for (int i = 0; i < pLoaded->GetSensors().GetCount(); ++i) sensors.Append(pLoaded->GetSensors().GetAt(i));
  for (int i = 0; i < sensors.GetCount(); ++i)
    if (pLoaded->RemoveSensor(sensors.GetAt(i))) pDefault->AddSensor(sensors.GetAt(i));
  CZActionPtrFArray actions;
  // Top-level actions are enough: the tree calls take the actions below them along. Each is added
  // to the default only if it could be removed from the loaded behaviour.
  pLoaded->CollectTopLevelActions(actions);
  for (int i = 0; i < actions.GetCount(); ++i)
    if (pLoaded->RemoveActionTree(actions.GetAt(i))) pDefault->AddActionTree(actions.GetAt(i));
}

// The filing order matters: entities come after those they rest on, and behaviours last, when
// their sensors and actions are in the world. In a merge some of them are deleted on the way
// instead of filed.
void CZInterfacePersister::AddMergePasses(int32_t nWorld) {
  AddDataMaps(nWorld);
  AddProperties(nWorld);
  AddObjects(nWorld);
  AddProcessors(nWorld);
  AddActions(nWorld);
  AddSensors(nWorld);
  AddBehaviors(nWorld);
  // What an old simulator's conversion made is not merged: it would otherwise
  // stay in no world and never be freed.
  DiscardList(kListExtraObjects);
  DiscardList(kListExtraProperties);
  DiscardList(kListExtraDataMaps);
}

// The common way out of a merge that failed before anything was filed. The caller's map is
// emptied, so it cannot be taken for the result of this read, and the mode returns to idle.
int CZInterfacePersister::FailMerge(int nResult, CZLongFArray* pObjectMap) {
  SetRestoringOrder(false);
  if (pObjectMap) pObjectMap->FreeBuffer();
  RollBack();
  m_nLoadingMode = kModeIdle;
  return nResult;
}

// Reads the content without the stream's clock. The caller must have set the loading mode; on
// failure everything is already undone, so the caller just returns the result.
int CZInterfacePersister::ReadMergeBody(CZIStream& stream, CZLongFArray* pObjectMap) {
  int nResult = ReadWorldBody(stream, true, false, nullptr);
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 3)) {
    // The stored order belongs to the stream's own world, never to a merged one.
    bool bIgnored = false;
    nResult = stream.ReadBool(bIgnored);
  }
  if (nResult < 0) return FailMerge(nResult, pObjectMap);
  SetRestoringOrder(false);
  return nResult;
}

namespace {
// Every composite member below the object, each once: a stream may name a
// member twice or build a cycle.
void CollectTree(CZObject* pRoot, CZObjectPtrFArray& out) {
  out.Append(pRoot);
  // The list is its own work queue: members appended below are visited later in this same loop,
  // which ends when no new ones turn up. The root is in the list from the start, so a cycle back
  // to it adds nothing.
  for (int n = 0; n < out.GetCount(); ++n) {
    CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(out.GetAt(n));
    if (!pComposite) continue;
    for (int i = 0; i < pComposite->GetMemberCount(); ++i) {
      CZObject* pMember = pComposite->GetMemberAt(i);
      if (pMember && out.Find(pMember) < 0) out.Append(pMember);
    }
  }
}
}  // namespace

// Moves the top-level members over and frees the emptied world. The loaded entities must have been
// filed before, since freeing the world also deletes its state and geometry. Returns the number of
// members moved.
int32_t CZInterfacePersister::MoveWorldIntoCurrent() {
  CZWorld* pLoaded = m_pLoadingWorld;
  if (!pLoaded) return 0;
  CZWorld* pCurrent = m_pFramework->GetCurrentWorld();
  int32_t nMoved = 0;
  while (pLoaded->GetMemberCount() > 0) {
    // Members are taken from the end, so A, B, C are added as C, B, A. ReadIntoObject depends on
    // this when it takes the last member of the current world as the loaded root.
    int n = pLoaded->GetMemberCount() - 1;
    CZObject* pMember = pLoaded->GetMemberAt(n);
    pLoaded->RemoveMemberAt(n);
    if (!pMember || !pCurrent) continue;
    // Done before the member joins its new parent, so that drivers which referred to the loaded
    // world refer to the current one when that world is freed.
    m_pFramework->RetargetDriverReferences(pMember, pCurrent);
    pCurrent->AddMember(pMember);
    ++nMoved;
  }
  FreeLoadedWorld();
  return nMoved;
}

// The world was not added to the universe, so it is freed directly. Its kinematic state and
// combined geometry came with it from the load lists and have no use without it, so they are
// deleted as well.
void CZInterfacePersister::FreeLoadedWorld() {
  CZWorld* pLoaded = m_pLoadingWorld;
  if (!pLoaded) return;
  // Noted as address records: resetting the world cuts its own links.
  SZEntityAddr stateAddr;
  SZEntityAddr geometryAddr;
  stateAddr.InitForEntity(pLoaded->GetKinematicState());
  geometryAddr.InitForEntity(pLoaded->GetCombinedGeometry());
  pLoaded->Reset();
  m_pFramework->FreeObject(pLoaded);
  m_pLoadingWorld = nullptr;
  // If the reset or the freeing already took the state away, its record is empty and nothing is
  // deleted twice. The same goes for the geometry below.
  if (CZEntity* pState = stateAddr.m_pEntity) {
    stateAddr.Unlink();
    m_pFramework->DeleteProperty(static_cast<CZProperty*>(pState));
  }
  if (CZEntity* pGeometry = geometryAddr.m_pEntity) {
    geometryAddr.Unlink();
    m_pFramework->DeleteDataMap(static_cast<CZDataMap*>(pGeometry));
  }
}

// For substitution, where no member moves on: the members are detached from the end, then the
// world is freed with its state and geometry.
void CZInterfacePersister::DiscardLoadedWorld() {
  CZWorld* pLoaded = m_pLoadingWorld;
  if (!pLoaded) return;
  while (pLoaded->GetMemberCount() > 0) pLoaded->RemoveMemberAt(pLoaded->GetMemberCount() - 1);
  FreeLoadedWorld();
}

// Puts an underscore in front of the name of the object and of each member below it, so "Door"
// becomes "_Door". CollectTree lists each object once, so a shared member gets one underscore and
// not two.
void CZInterfacePersister::PrefixNames(CZObject* pObject) {
  CZObjectPtrFArray tree;
  CollectTree(pObject, tree);
  for (int i = 0; i < tree.GetCount(); ++i) {
    CZObject* p = tree.GetAt(i);
    CZString name("_");
    name.AppendText(p->GetName().GetText());
    p->SetName(name.GetText());
  }
}

namespace {
// The length is tested as well, because two objects with empty names would otherwise count as a
// match.
bool HasUsableName(const CZObject* pObject) {
  return pObject->HasPersistentName() && pObject->GetName().GetLength() > 0;
}
}  // namespace

void CZInterfacePersister::TransferPoseInputs(CZObject* pFrom, CZObject* pTo) {
  CZKinematicStateBase* pFromState = pFrom ? pFrom->GetKinematicState() : nullptr;
  CZKinematicStateBase* pToState = pTo ? pTo->GetKinematicState() : nullptr;
  // With a shared state the constraints already drive both objects, and cloning would add them a
  // second time.
  if (!pFromState || !pToState || pFromState == pToState) return;
  // Copies of the lists: cloning adds processors and may create mixers.
  CZProcessorPtrFArray mixers, constraints;
  const CZProcessorPtrFArray& readers = pFromState->GetReaderProcessors();
  for (int i = 0; i < readers.GetCount(); ++i)
    if (readers.GetAt(i) && readers.GetAt(i)->IsKindOf(kClassPoseMixer)) mixers.Append(readers.GetAt(i));
  // The way leads from the old state to the pose mixers among its readers, and from these to the
  // constraints that write into them. Each constraint is then cloned onto the new state; the old
  // object keeps its own.
  for (int m = 0; m < mixers.GetCount(); ++m) {
    const CZProcessorPtrFArray& inputs = mixers.GetAt(m)->GetWriterProcessors();
    for (int i = 0; i < inputs.GetCount(); ++i)
      if (inputs.GetAt(i) && inputs.GetAt(i)->IsConstraint()) constraints.Append(inputs.GetAt(i));
  }
  // A curve constraint answers for its own mode (only the single mode clones).
  for (int i = 0; i < constraints.GetCount(); ++i)
    if (IZConstraint* pCns = ZKindCast<IZConstraint>(constraints.GetAt(i))) pCns->CloneTo(pToState);
}

// Puts merged objects in the place of older ones with the same name: a match takes over the old
// object's values, parent and constraints, while the old object itself stays in the world.
void CZInterfacePersister::ConnectByNames(int32_t nFirstNew) {
  CZWorld* pCurrent = m_pFramework->GetCurrentWorld();
  if (!pCurrent) return;
  const CZObjectPtrFArray& objects = pCurrent->GetObjects();
  // Splits the list into old and new objects. With 10 objects before the merge and 14 after it, q
  // runs over 10 to 13 and s over 0 to 9, so new objects are not matched with each other.
  int32_t nOld = std::min(nFirstNew, static_cast<int32_t>(objects.GetCount()));
  for (int q = nOld; q < objects.GetCount(); ++q) {
    CZObject* pNew = objects.GetAt(q);
    // Only objects directly below a world and nowhere else are candidates; a member of a loaded
    // composite stays in its composite.
    if (!pNew || pNew->GetParentCount() != 1 || !pNew->GetParentAt(0)->IsWorld() || !HasUsableName(pNew))
      continue;
    CZObject* pOld = nullptr;
    for (int s = 0; s < nOld && !pOld; ++s) {
      CZObject* p = objects.GetAt(s);
      if (p && HasUsableName(p) && std::strcmp(p->GetName().GetText(), pNew->GetName().GetText()) == 0)
        pOld = p;
    }
    if (!pOld) continue;
    if (pNew->GetKinematicState() && pOld->GetKinematicState())
      pNew->GetKinematicState()->CopyValuesFrom(*pOld->GetKinematicState());
    CZCompositeObject* pParent = pOld->GetParentAt(0);
    // If the old object stands directly in the world the new one is in the right place already,
    // since MoveWorldIntoCurrent put it there.
    if (pParent && !pParent->IsWorld()) {
      m_pFramework->RetargetDriverReferences(pNew, pParent);
      pParent->AddMember(pNew);
    }
    TransferPoseInputs(pOld, pNew);
    // Renamed last, when the name has done its work; afterwards a search for the plain name finds
    // the old object and not the merged one.
    PrefixNames(pNew);
  }
}

int CZInterfacePersister::MergeWorld(CZIStream& stream, int32_t /*nSkipClockSelector*/, bool bConnect,
                                     CZLongFArray* pObjectMap) {
  if (!m_pFramework || !m_pFramework->GetUniverse()) return kZFail;
  CZWorld* pCurrent = m_pFramework->GetCurrentWorld();
  // Merging needs a world to merge into.
  if (!pCurrent) return kZFail;
  // Taken before the read, while the list holds nothing but old objects; ConnectByNames needs it
  // to tell the new ones apart.
  int32_t nFirstNew = pCurrent->GetObjects().GetCount();
  m_nLoadingMode = kModeMerge;
  int nResult = ReadMergeBody(stream, pObjectMap);
  if (nResult < 0) return nResult;
  AddMergePasses(m_pFramework->GetUniverse()->GetCurrentWorldIndex());
  MoveWorldIntoCurrent();
  // With the restoring-order mode off the graph passes over the record.
  if (stream.IsVersionNewerThan(3, 0, 3)) nResult = ReadEvaluationOrder(stream);
  // Must stand between the move and the clearing: the move may delete the loaded world's combined
  // geometry, whose entry then becomes -1, and the clearing removes the list the map is built
  // from.
  BuildObjectMap(pObjectMap);
  ClearLoadLists();
  if (bConnect) ConnectByNames(nFirstNew);
  m_nLoadingMode = kModeIdle;
  return nResult;
}

// Takes just the data maps of a stream into the current world, for a caller that puts them in the
// place of others by means of the object map.
int CZInterfacePersister::ReadForSubstitution(CZIStream& stream, CZLongFArray* pObjectMap) {
  if (!m_pFramework || !m_pFramework->GetUniverse()) return kZFail;
  // As a merge: the data maps have no world to go into, so nothing is read.
  if (!m_pFramework->GetCurrentWorld()) return kZFail;
  m_nLoadingMode = kModeSubstitution;
  int nResult = ReadMergeBody(stream, pObjectMap);
  if (nResult < 0) return nResult;
  // The data maps are filed before the rest is discarded, so they belong to the current world when
  // the objects that used them go.
  AddDataMaps(m_pFramework->GetUniverse()->GetCurrentWorldIndex());
  if (stream.IsVersionNewerThan(3, 0, 3)) nResult = ReadEvaluationOrder(stream);
  // Only the data maps stay; the rest is dropped without ever having been filed.
  // NOT YET: shapes are detached from their geometries first once shapes exist;
  // until then the reset of an object releases what it holds.
  DiscardList(kListBehaviors);
  DiscardList(kListSensors);
  DiscardList(kListActions);
  DiscardList(kListProcessors);
  FreeProcessorFlags();
  DiscardList(kListObjects);
  DiscardList(kListExtraObjects);
  // Stands between the objects and the properties because the world's kinematic state is itself
  // one of the loaded properties: it is deleted with the world, and the list of properties then
  // finds its record empty.
  DiscardLoadedWorld();
  DiscardList(kListProperties);
  DiscardList(kListExtraProperties);
  DiscardList(kListExtraDataMaps);
  BuildObjectMap(pObjectMap);
  ClearLoadLists();
  m_nLoadingMode = kModeIdle;
  return nResult;
}

void CZInterfacePersister::TransformTree(CZObject* pObject, const CZMatrix4& matrix, const CZVector3& scale) {
  CZObjectPtrFArray tree;
  CollectTree(pObject, tree);
  // Each state below the object gets the same matrix and scale, each once; a member reached along
  // two paths would otherwise be moved twice.
  for (int i = 0; i < tree.GetCount(); ++i)
    if (CZKinematicStateBase* pState = tree.GetAt(i)->GetKinematicState())
      pState->ApplyTransform(matrix, &scale);
  pObject->GetBBox();
}

// Puts the root where the target is, with its placement, parent and constraints, and then deletes
// the target. Without a state on both sides the placement is left as it is.
void CZInterfacePersister::ReplaceTargetObject(CZObject* pTarget, CZObject* pRoot) {
  CZKinematicStateBase* pRootState = pRoot->GetKinematicState();
  CZKinematicStateBase* pTargetState = pTarget->GetKinematicState();
  if (pRootState && pTargetState) {
    CZMatrix4 matrix;
    pRootState->GetInverseMatrix(matrix);
    CZOri rotation;
    pTargetState->GetRotation(rotation);
    CZMatrix4 target;
    target.SetTRS(pTargetState->GetPosition(), rotation, pTargetState->GetScale());
    // The inverse takes the root's own placement away and the target's is put in its stead, so
    // that the root ends where the target stands.
    matrix.Multiply(target);
    const CZVector3& rootScale = pRootState->GetScale();
    const CZVector3& targetScale = pTargetState->GetScale();
    // The scales are multiplied per axis: a root scale of 2 and a target scale of 3 on x give 6.
    CZVector3 scale(rootScale.m_fXYZ[0] * targetScale.m_fXYZ[0], rootScale.m_fXYZ[1] * targetScale.m_fXYZ[1],
                    rootScale.m_fXYZ[2] * targetScale.m_fXYZ[2]);
    TransformTree(pRoot, matrix, scale);
  }
  CZCompositeObject* pParent = pTarget->GetParentAt(0);
  if (pParent && !pParent->IsWorld()) {
    m_pFramework->RetargetDriverReferences(pRoot, pParent);
    pParent->AddMember(pRoot);
  }
  // NOT YET: the target's named material passes to the root's shapes without
  // one, once shapes exist.
  TransferPoseInputs(pTarget, pRoot);
  // Comes last, because the target's state, parent and constraints are read in the steps above.
  m_pFramework->DeleteObject(pTarget, true);
}

// Loads content meant to replace one object. The requester names the target and is told the loaded
// root; without a requester the stream is read to its end and everything is thrown away.
int CZInterfacePersister::ReadIntoObject(CZIStream& stream, int32_t /*nSkipClockSelector*/,
                                         IZDownloadRequester* pRequester, CZLongFArray* pObjectMap) {
  if (!m_pFramework || !m_pFramework->GetUniverse()) return kZFail;
  // The root goes into the current world: without one there is nowhere to put it.
  if (pRequester && !m_pFramework->GetCurrentWorld()) return kZFail;
  m_nLoadingMode = kModeIntoObject;
  int nResult = ReadMergeBody(stream, pObjectMap);
  if (nResult < 0) return nResult;
  int32_t nMoved = 0;
  if (pRequester) {
    AddMergePasses(m_pFramework->GetUniverse()->GetCurrentWorldIndex());
    nMoved = MoveWorldIntoCurrent();
  }
  if (stream.IsVersionNewerThan(3, 0, 3)) nResult = ReadEvaluationOrder(stream);
  // Nothing has been filed on this path, so RollBack still owns the loaded entities and can free
  // them. The result still tells whether the stream could be read.
  if (!pRequester) {
    if (pObjectMap) pObjectMap->FreeBuffer();
    RollBack();
    m_nLoadingMode = kModeIdle;
    return nResult;
  }
  BuildObjectMap(pObjectMap);
  ClearLoadLists();
  // The loaded world's first top-level member arrived last.
  CZWorld* pCurrent = m_pFramework->GetCurrentWorld();
  // Null if the loaded world had no members; the requester is told that as well, and the target
  // then stays untouched.
  CZObject* pRoot = nMoved > 0 ? pCurrent->GetMemberAt(pCurrent->GetMemberCount() - 1) : nullptr;
  SZEntityAddr target;
  pRequester->GetTargetObject(&target);
  pRequester->SetLoadedObject(pRoot);
  // Read only now: the record follows the target should the requester delete it.
  CZEntity* pTarget = target.m_pEntity;
  // The checks cover a target that is gone, one that is the new root itself, and one that is not
  // an object, which the cast below could not take.
  if (pRoot && pTarget && pTarget != pRoot && pTarget->IsKindOf(kZClassObject))
    ReplaceTargetObject(static_cast<CZObject*>(pTarget), pRoot);
  // The record is a local variable, so it is cut from an entity that may outlive it.
  target.Unlink();
  m_nLoadingMode = kModeIdle;
  return nResult;
}
