// The interface persister of one framework: it reads and writes the world block
// of a stream (the universe clock, the worlds with all their entities, the
// current world, the viewer settings, the web parameters and the evaluation
// order), and resolves the stream addresses that tie entities together while a
// block is read.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZString.h"
#include "ZStreamAddress.h"

class CZBehavior;
class CZEntity;
class CZFramework;
class CZMatrix4;
class CZObject;
class CZSensor;
class CZVector3;
class IZDownloadRequester;
class CZIStream;
class CZOStream;
class CZWorld;

class CZInterfacePersister {
 public:
  // The stream address of the universe clock.
  static constexpr int32_t kUniverseClockAddress = kZUniverseClockAddress;

  // Loading modes.
  static constexpr int32_t kModeIdle = 0;
  static constexpr int32_t kModeReplace = 1;
  static constexpr int32_t kModeMerge = 2;
  static constexpr int32_t kModeSubstitution = 3;
  static constexpr int32_t kModeIntoObject = 4;

  // The ten loading lists, in their order.
  enum EZLoadList {
    kListDataMaps,
    kListProperties,
    kListObjects,
    kListProcessors,
    kListActions,
    kListSensors,
    kListBehaviors,
    kListExtraDataMaps,
    kListExtraProperties,
    kListExtraObjects,
    kListCount
  };

  CZInterfacePersister();
  virtual ~CZInterfacePersister();
  CZInterfacePersister(const CZInterfacePersister&) = delete;
  CZInterfacePersister& operator=(const CZInterfacePersister&) = delete;

  void Bind(CZFramework* pFramework) { m_pFramework = pFramework; }
  // Drops the loading lists and the binding.
  void Clear();

  // Addresses. The one-argument form is the framework's entry for references.
  CZEntity* ResolveAddress(int32_t nAddress) const { return ResolveStreamAddress(nAddress); }
  CZEntity* ResolveStreamAddress(int32_t nAddress) const;
  CZEntity* ResolveAddress(int32_t nWorld, int32_t nKind, int32_t nIndex) const;

  // Saving.
  int WriteWorld(CZOStream& stream);

  // Loading: the common parse, the Replace reaction, and what the reader uses.
  int ReadWorldBody(CZIStream& stream, bool bSkipClock, bool bClockFlag, int32_t* pCurrentWorldOffset);
  int ReadWorld(CZIStream& stream);
  // The other reactions. The skip-clock selector is 0 in the player: the
  // universe clock of a merged stream is always passed over. The object map is
  // the reader's and may be null.
  int MergeWorld(CZIStream& stream, int32_t nSkipClockSelector, bool bConnect, CZLongFArray* pObjectMap);
  int ReadForSubstitution(CZIStream& stream, CZLongFArray* pObjectMap);
  int ReadIntoObject(CZIStream& stream, int32_t nSkipClockSelector, IZDownloadRequester* pRequester,
                     CZLongFArray* pObjectMap);
  void ClearLoadLists();
  void RollBack();
  void BuildObjectMap(CZLongFArray* pObjectMap) const;

  int32_t GetLoadingMode() const { return m_nLoadingMode; }
  int32_t GetLoadingWorldIndex() const { return m_nLoadingWorldIndex; }
  CZWorld* GetLoadingWorld() const { return m_pLoadingWorld; }
  bool IsStreamFile() const { return m_bStreamFile; }
  int GetLoadListCount(EZLoadList eList) const { return m_LoadLists[eList].GetCount(); }
  // The entity at a place of a loading list, null when emptied or out of range.
  CZEntity* GetLoadListEntity(EZLoadList eList, int nIndex) const;
  // Whether the persister has asked for the scheduler's restoring-order mode.
  bool IsRestoringOrderRequested() const { return m_bRestoringOrder; }
  // What the last refused world block got wrong, where the parse knows it ("data map 3
  // (CZImage, chunk 20300): damaged or cut short"); empty after a block that loaded.
  const char* GetFailureNote() const { return m_FailureNote.GetText(); }

 private:
  // Writing.
  bool PassesWriteFilter(const CZEntity* pEntity) const;
  void ResetStreamAddresses();
  int WriteWorlds(CZOStream& stream);
  int WriteWorldContents(CZOStream& stream, CZWorld* pWorld);
  template <class T>
  int WriteList(CZOStream& stream, const CZPtrFArray<T>& list, int32_t nWorld, int32_t nKind,
                uint16_t nFlags);
  template <class T>
  int WriteSecondPass(CZOStream& stream, const CZPtrFArray<T>& list);
  int WriteDataMapsSecondPass(CZOStream& stream, CZWorld* pWorld);
  int WriteProcessorsSecondPass(CZOStream& stream, CZWorld* pWorld);
  int WriteEntity(CZOStream& stream, CZEntity* pEntity);

  // Reading.
  int SkipUniverseClock(CZIStream& stream);
  int ReadWorlds(CZIStream& stream);
  int ReadWorldContents(CZIStream& stream);
  int ReadWorldContentsOld(CZIStream& stream);
  int ReadCount(CZIStream& stream, int32_t* pCount);
  // A first pass: count, then per record the tag and a new entity reading its chunk.
  int ReadFirstPass(CZIStream& stream, EZLoadList eList, uint16_t nFlags, bool bCheckTag);
  // A second pass over a list; the processors' form also reads their enable flags.
  int ReadSecondPass(CZIStream& stream, EZLoadList eList, bool bEnableFlags);
  int ReadDataMapsSecondPass(CZIStream& stream);
  int ReadWorldChunk(CZIStream& stream);
  int ReadEntity(CZIStream& stream, CZEntity* pEntity);
  int CreateFromTag(EZLoadList eList, uint16_t nTag, CZEntity** ppEntity);
  int SkipRecord(CZIStream& stream, uint16_t nTag);
  int ConvertParticleSimulator(CZEntity* pSimulator);
  // The emitters of an old stream's particle simulators become pose constraints on their shapes.
  void ConvertParticleEmitters();
  void AppendLoaded(EZLoadList eList, CZEntity* pEntity);
  void FinishWorldContents();
  void FreeProcessorFlags();
  void DiscardList(EZLoadList eList);

  // The sections the viewer and web managers own.
  int WriteViewerSettings(CZOStream& stream);
  int ReadViewerSettings(CZIStream& stream);
  int WriteWebParameters(CZOStream& stream);
  int ReadWebParameters(CZIStream& stream);
  // The scheduler's evaluation order.
  void SetRestoringOrder(bool bOn);
  bool CanWriteEvaluationOrder(const CZOStream& stream) const;
  bool CanRestoreEvaluationOrder(const CZIStream& stream) const;
  int WriteEvaluationOrder(CZOStream& stream);
  int ReadEvaluationOrder(CZIStream& stream);

  // Replace passes.
  void AddDataMaps(int32_t nWorld);
  void AddProperties(int32_t nWorld);
  void AddObjects(int32_t nWorld);
  void AddProcessors(int32_t nWorld);
  void AddActions(int32_t nWorld);
  void AddSensors(int32_t nWorld);
  void AddBehaviors(int32_t nWorld);
  void AddExtraEntities(int32_t nWorld);
  void AssignDefaultBehavior(CZWorld* pWorld, CZBehavior* pBehavior);
  void FinishReplace();

  // The merge forms of the passes and what the merging reactions share.
  bool IsMerging() const { return m_nLoadingMode == kModeMerge || m_nLoadingMode == kModeIntoObject; }
  bool IsDroppedOnMerge(CZObject* pObject) const;
  bool MergeSensor(CZSensor* pSensor);
  void MergeTimeSensor(CZSensor* pRegistered, CZSensor* pLoaded);
  void MergeBrowserSensor(CZSensor* pRegistered, CZSensor* pLoaded);
  void MergeBehavior(CZBehavior* pLoaded, CZBehavior* pDefault);
  void AddMergePasses(int32_t nWorld);
  int ReadMergeBody(CZIStream& stream, CZLongFArray* pObjectMap);
  int FailMerge(int nResult, CZLongFArray* pObjectMap);
  // Answers how many members moved.
  int32_t MoveWorldIntoCurrent();
  void FreeLoadedWorld();
  void DiscardLoadedWorld();
  void ConnectByNames(int32_t nFirstNew);
  // The constraints that feed the old object's pose mixers, cloned onto the new one.
  void TransferPoseInputs(CZObject* pFrom, CZObject* pTo);
  static void PrefixNames(CZObject* pObject);
  void ReplaceTargetObject(CZObject* pTarget, CZObject* pRoot);
  static void TransformTree(CZObject* pObject, const CZMatrix4& matrix, const CZVector3& scale);

  CZFramework* m_pFramework;   // not owned
  uint8_t* m_pProcessorFlags;  // one per place of the processor list
  int32_t m_nProcessorFlagCount;
  bool m_bStreamFile;
  int32_t m_nLoadingMode;
  uint8_t m_nReserved;
  int32_t m_nLoadingWorldIndex;
  CZWorld* m_pLoadingWorld;
  CZEntityAddrPtrFArray m_LoadLists[kListCount];  // owned records
  bool m_bRestoringOrder;
  CZString m_FailureNote;
  // Notes the first failure of a parse: where, and what the result code says.
  int NoteFailure(int nResult, const char* szWhere, EZLoadList eList = kListCount, int32_t nIndex = -1,
                  uint16_t nTag = 0);
};
