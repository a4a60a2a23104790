// Keeps the box of the world's selection up to date: it reads the selected
// groups as a whole and the selected shapes through their states and
// geometries, and writes the selection's box parameters, so that the update
// graph runs it after whatever moves or reshapes a selected object. Its
// inputs follow the selection lazily: an evaluation that finds them stale
// rebuilds them and tells the framework.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZSelectionBBoxUpdaterBase.h"

class CZDataMap;
class CZKinematicStateBase;
class CZObject;
class CZSelectionInfo;

constexpr uint16_t kZChunkSelectionBBoxUpdater = 10414;

class CZSelectionBBoxUpdater : public CZSelectionBBoxUpdaterBase {
  ZDECLARE_CLASS_ID(kZClassSelectionBBoxUpdater, CZSelectionBBoxUpdaterBase)

 public:
  static constexpr int kLevel = 11000;

  CZSelectionBBoxUpdater();
  ~CZSelectionBBoxUpdater() override;
  CZSelectionBBoxUpdater(const CZSelectionBBoxUpdater&) = delete;
  CZSelectionBBoxUpdater& operator=(const CZSelectionBBoxUpdater&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkSelectionBBoxUpdater; }
  int GetChunkVersion() const override { return kZChunkSelectionBBoxUpdater + 1; }
  // Its reader needs the selection.
  bool IsPersistent() const override { return m_pSelection != nullptr; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  int GetNbInputs() override;
  int GetNbOutputs() override { return 3; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return kLevel; }
  int GetInputPriority(int /*i*/) override { return 1000000; }
  bool IsInput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveInput(CZEntity* pEntity, int32_t nParamID) override;
  int Evaluate() override;

  void Init(CZSelectionInfoBase* pSelection) override;
  void RebuildInputs();
  bool HasInputsChanged() const;
  CZSelectionInfo* GetSelection() const { return m_pSelection; }
  int GetGroupInputCount() const { return m_Groups.GetCount(); }
  int GetStateInputCount() const { return m_States.GetCount(); }

 private:
  void Bind(CZSelectionInfo* pSelection);
  void ClearInputs();

  CZSelectionInfo* m_pSelection;               // not owned
  CZPtrFArray<CZObject> m_Groups;              // selected groups, in selection order
  CZPtrFArray<CZKinematicStateBase> m_States;  // states of the selected shapes
  CZPtrFArray<CZDataMap> m_Geometries;         // their geometries, index for index
};
