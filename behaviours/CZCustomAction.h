// A one-shot action whose effect is a script: when started it evaluates its
// script map and writes the result into one element of one parameter of its
// target, converted to the parameter's type.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "IZScriptMapOwner.h"

class CZScriptMap;

constexpr int32_t kZClassCustomAction = 197;
constexpr int kZChunkCustomAction = 40144;

class CZCustomAction : public CZAction, public IZScriptMapOwner {
  ZDECLARE_CLASS_ID(kZClassCustomAction, CZAction)

 public:
  CZCustomAction() {}
  bool IsReservedKind() const override { return false; }
  // Unlinks everything and leaves map and target unset.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkCustomAction; }
  int GetChunkVersion() const override { return kZChunkCustomAction + 1; }
  bool IsParamWritable(int32_t nParamID) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  void Start(float) override { Run(); }
  bool IsValid() override;
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) override;
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode != 2; }
  bool IsStartKindAllowed(int32_t nStartKind) override { return nStartKind == 1; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == kZStopKindNone; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return kZStopKindNone; }

  // IZScriptMapOwner: the script references are relinked around a tree change.
  void OnScriptTreeChanging(CZScriptMap*) override { BeginScriptChange(); }
  void OnScriptTreeChanged(CZScriptMap*) override { EndScriptChange(); }
  // The map goes: the action keeps its target and answers invalid.
  void OnScriptMapDeleted(CZScriptMap* pMap) override;
  void ReleaseShared(CZEntity* pShared) override;
  void BeginScriptChange() { UnlinkScriptRefs(); }
  void EndScriptChange() { LinkScriptRefs(); }

  // Evaluates the script and writes the result; silently nothing on failure.
  void Run();
  void Link();
  void Unlink();
  void LinkScriptRefs();
  void UnlinkScriptRefs();

  // Building in code: the map (joining its owner list) and the target, then Link.
  void SetScript(CZScriptMap* pMap, CZIOEntity* pTarget, int32_t nParamID, int32_t nIndex, int32_t nUnit);
  CZScriptMap* GetScript() const { return m_pScript; }
  CZIOEntity* GetTargetEntity() const { return m_pTarget; }
  int32_t GetParamID() const { return m_nParamID; }
  int32_t GetIndex() const { return m_nIndex; }
  int32_t GetUnit() const { return m_nUnit; }

 private:
  void LinkScriptRefs(bool bLink);

  CZScriptMap* m_pScript = nullptr;  // not owned; the action is in its owner list
  CZIOEntity* m_pTarget = nullptr;   // not owned; the action is its writer
  int32_t m_nParamID = -1;
  int32_t m_nIndex = 0;
  int32_t m_nUnit = 0;
};
