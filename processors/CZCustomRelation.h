// A processor whose result is a script: each evaluation runs its script map
// and writes the value into one parameter of an entity, or adds it with the
// mix weight to one channel of a pose mixer. The script's world references
// are its inputs; it evaluates at level 8000, after every constraint.
#pragma once

#include <cstdint>

#include "CZMixableProcessor.h"
#include "IZScriptMapOwner.h"

class CZPoseMixer;
class CZScriptMap;

constexpr int32_t kZClassCustomRelation = 62;

class CZCustomRelation : public CZMixableProcessor, public IZScriptMapOwner {
  ZDECLARE_CLASS_ID(kZClassCustomRelation, CZMixableProcessor)

 public:
  CZCustomRelation() {}

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10102; }
  int GetChunkVersion() const override { return 10103; }
  bool IsParamWritable(int32_t nParamID) override;
  // The mix weight; a non-finite one is a read error.
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  void ReleaseShared(CZEntity* pShared) override;

  // Processor.
  bool IsValid() override;
  int GetNbInputs() override;
  int GetNbOutputs() override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 8000; }
  int GetInputPriority(int i) override { return GetInputLevel(i); }
  bool IsOutput(CZEntity* pEntity, int32_t nParamID) override;
  bool IsInput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override { return false; }
  void RemoveOutput(CZEntity* pEntity, int32_t nParamID) override { DropScriptReading(pEntity, nParamID); }
  void RemoveInput(CZEntity* pEntity, int32_t nParamID) override { DropScriptReading(pEntity, nParamID); }
  bool IsTimeDependent() override { return ReadsClock(); }
  void OnActivate() override;
  int Evaluate() override { return EvaluateRelation(); }

  // IZScriptMapOwner.
  void OnScriptTreeChanging(CZScriptMap*) override { BeginScriptChange(); }
  void OnScriptTreeChanged(CZScriptMap*) override { EndScriptChange(); }
  void OnScriptMapDeleted(CZScriptMap* pMap) override;

  int EvaluateRelation();
  int GetInputLevel(int i);
  bool ReadsClock();
  void BeginScriptChange();
  void EndScriptChange();
  void LinkScriptRefs();
  void UnlinkScriptRefs();
  void LinkOutput();
  void UnlinkOutput();
  void LinkAll();
  void UnlinkAll();

  // Building in code: the map (joining its owner list), the target (a mixer
  // channel, or an entity's parameter element) and the unit code, then LinkAll.
  void SetScript(CZScriptMap* pMap);
  void SetMixerTarget(CZPoseMixer* pMixer, int32_t nChannel);
  void SetEntityTarget(CZIOEntity* pEntity, int32_t nParamID, int32_t nIndex);
  // 0..9; other codes store 0.
  void SetUnitCode(int32_t nUnit);

  CZScriptMap* GetScript() const { return m_pScript; }
  CZPoseMixer* GetOutputMixer() const { return m_pMixer; }
  CZIOEntity* GetOutputEntity() const { return m_pEntity; }
  int32_t GetOutputParamID() const { return m_nParamID; }
  int32_t GetOutputIndex() const { return m_nIndex; }
  int32_t GetUnitCode() const { return m_nUnit; }

 private:
  // The removed (entity, parameter) is one the script reads or writes: the
  // script loses its tree and the relation stops producing values.
  void DropScriptReading(CZEntity* pEntity, int32_t nParamID);
  void LinkScriptRefs(bool bLink);
  CZEntity* GetTarget() const;
  void LeaveScript();

  CZScriptMap* m_pScript = nullptr;  // not owned; the relation is in its owner list
  CZPoseMixer* m_pMixer = nullptr;   // not owned; joined as a writer
  CZIOEntity* m_pEntity = nullptr;   // not owned; joined as a writer
  int32_t m_nParamID = -1;
  int32_t m_nIndex = 0;
  int32_t m_nUnit = 0;
  bool m_bClockNeed = false;
};

// Registers the relation's class with the script maps' owner hooks.
void ZRegisterCustomRelationOwner();
